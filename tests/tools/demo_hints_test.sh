#!/usr/bin/env bash
# Runs scripts/demo.sh on an existing build into a scratch folder, then every
# command it prints at its end ("To look further"): each must work as printed.
# Also: the build's output stays in its log, and a failed build shows the
# log's end.
#   demo_hints_test.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -uo pipefail
src=$1 build=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
fail() {
  echo "FAIL: $*"
  exit 1
}

TES_BUILD_DIR=$build TES_DEMO_DIR=$work/demo bash "$src/scripts/demo.sh" >"$work/demo.out" 2>"$work/demo.err"
status=$?
[ "$status" -eq 0 ] || fail "demo.sh ended with $status: $(cat "$work/demo.out" "$work/demo.err")"
grep -qF "OK      Tessary" "$work/demo.out" || fail "no HotSync in the demo's output: $(cat "$work/demo.out")"
if grep -qE '^\[[0-9]+/[0-9]+\]|^-- |ninja:' "$work/demo.out" "$work/demo.err"; then
  fail "the build's output reached the terminal: $(cat "$work/demo.out" "$work/demo.err")"
fi

# The hints: the indented lines after "To look further".
mapfile -t hints < <(sed -n '/^To look further/,$p' "$work/demo.out" | grep '^  ')
[ "${#hints[@]}" -ge 3 ] || fail "expected at least 3 commands at the end: $(cat "$work/demo.out")"
for hint in "${hints[@]}"; do
  (cd "$src" && bash -c "$hint") >"$work/hint.out" 2>"$work/hint.err"
  status=$?
  [ "$status" -eq 0 ] || fail "'$hint' ended with $status: $(cat "$work/hint.err")"
  [ -s "$work/hint.out" ] || fail "'$hint' printed nothing"
  echo "ok   $hint"
done
# The first hint lists the handheld after the HotSync: the desktop's new item is in it.
(cd "$src" && bash -c "${hints[0]}") | grep -qF 'caption "Call the printer"' ||
  fail "'${hints[0]}' does not show the item the desktop added"

# A build that fails: the end of its log is shown, and no HotSync runs.
mkdir -p "$work/broken"
echo "not a cache" >"$work/broken/CMakeCache.txt"
TES_BUILD_DIR=$work/broken TES_DEMO_DIR=$work/demo2 bash "$src/scripts/demo.sh" >"$work/broken.out" 2>"$work/broken.err"
status=$?
[ "$status" -ne 0 ] || fail "demo.sh succeeded on a broken build"
grep -qF "demo: the build failed; the end of $work/broken/demo-build.log:" "$work/broken.err" ||
  fail "no log tail for a failed build: $(cat "$work/broken.out" "$work/broken.err")"
[ ! -e "$work/demo2" ] || fail "the demo ran after a failed build"
echo "demo.sh and its ${#hints[@]} commands work"

#!/usr/bin/env bash
# The format check's own test, on a scratch git tree with the project's
# .clang-format: a formatted file passes; the same file changed by hand fails,
# named with the command that fixes it; --fix makes it pass again; an untracked
# file and one under build/ are not checked.
#   check_format_selftest.sh CHECK_SCRIPT CLANG_FORMAT_FILE
set -uo pipefail
export LC_ALL=C
check=$(realpath "$1") style=$(realpath "$2")
failures=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# run EXPECTED_STATUS ARGS...: runs the check, keeping its output in $out.
run() {
  local expected=$1 status
  shift
  out=$("$check" "$@" "$scratch" 2>&1)
  status=$?
  if [ $status -ne "$expected" ]; then
    fail "check $* gave exit code $status instead of $expected: $out"
  fi
}

cd "$scratch" || exit 1
git init -q .
cp "$style" .clang-format
mkdir -p src build
printf '%s\n' '#include <string>' '' 'int Twice(int value) { return 2 * value; }' >src/formatted.cpp
printf '%s\n' 'int   Sloppy( int value ){return value;}' >untracked.cpp
printf '%s\n' 'int   Sloppy( int value ){return value;}' >build/generated.cpp
git add .clang-format src/formatted.cpp
git add -f build/generated.cpp
formatted=$(cat src/formatted.cpp)

run 0
grep -qF "1 files, all formatted" <<<"$out" || fail "a formatted tree was not reported as such: $out"

# A hand edit: two spaces and a brace on its own line.
printf '%s\n' '#include <string>' '' 'int Twice(int value)' '{  return 2 * value; }' >src/formatted.cpp
run 1
grep -qF "src/formatted.cpp: not formatted; fix: ${CLANG_FORMAT:-clang-format} -i src/formatted.cpp" <<<"$out" ||
  fail "the changed file and its fix were not named: $out"
grep -qF "1 of 1 files differ" <<<"$out" || fail "no count of the files that differ: $out"
grep -q "untracked\|generated" <<<"$out" && fail "an untracked or build file was checked: $out"

run 0 --fix
grep -qF "formatted src/formatted.cpp" <<<"$out" || fail "--fix did not name what it formatted: $out"
[ "$(cat src/formatted.cpp)" = "$formatted" ] || fail "--fix did not restore the formatted text"
run 0

if [ $failures -gt 0 ]; then
  exit 1
fi
echo "check-format self-test: a hand edit fails and is named, a formatted file passes"

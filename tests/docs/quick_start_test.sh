#!/usr/bin/env bash
# Every command of the README's quick start (the ```sh blocks under
# "## Quick start"), from the source folder as a reader would type it:
#   - run for real where that is cheap on a built tree: scripts/demo.sh, the
#     native configure and build (nothing to do once built), and each
#     `ctest --preset native -R ...`, which must find tests and pass;
#   - checked, not run, where the command builds or tests everything (the
#     Windows build, cpack, the whole native suite, scripts/test.sh): its
#     preset must exist and CI must run the same step, so that what the
#     README shows is what scripts/test.sh proves.
# A command of any other shape fails the test until it is taught here.
#   quick_start_test.sh SOURCE_DIR WORK_DIR
set -uo pipefail
src=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$src" || exit 1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The commands: the lines of the sh blocks of the section, split at "&&".
mapfile -t lines < <(awk '
  /^## / { in_section = ($0 == "## Quick start") }
  in_section && /^```sh$/ { in_block = 1; next }
  in_block && /^```/ { in_block = 0 }
  in_block && NF { print }' README.md)
commands=()
for line in "${lines[@]}"; do
  rest=$line
  while [[ "$rest" == *"&&"* ]]; do
    commands+=("${rest%%&&*}")
    rest=${rest#*&&}
  done
  commands+=("$rest")
done
[ "${#commands[@]}" -ge 5 ] || fail "the quick start of README.md shows ${#commands[@]} commands"

test_script=$(cat scripts/test.sh)
ci_script=$(cat .ci/run)

# run LOG COMMAND...: runs it from the source folder; false (with its output) when it fails.
run() {
  local log=$work/$1
  shift
  if ! "$@" >"$log" 2>&1 </dev/null; then
    echo "  its output ends:"
    tail -n 20 "$log" | sed 's/^/    /'
    return 1
  fi
}

# has_preset KIND NAME: whether `cmake --list-presets`, `cmake --build
# --list-presets`, `ctest --list-presets` or `cpack --list-presets` names it.
has_preset() {
  local kind=$1 name=$2 listing
  case $kind in
    configure) listing=$(cmake --list-presets 2>&1) ;;
    build) listing=$(cmake --build --list-presets 2>&1) ;;
    test) listing=$(ctest --list-presets 2>&1) ;;
    package) listing=$(cpack --list-presets 2>&1) ;;
  esac
  grep -qF "\"$name\"" <<<"$listing"
}

number=0
for command in "${commands[@]}"; do
  command=${command%%#*}  # a comment after the command
  # The words as the shell would split them (quotes honoured, nothing run).
  mapfile -t words < <(xargs -n 1 printf '%s\n' <<<"$command")
  [ "${#words[@]}" -gt 0 ] || continue
  number=$((number + 1))
  shown="${words[*]}"
  preset=
  for ((i = 0; i < ${#words[@]} - 1; i++)); do
    [ "${words[i]}" = "--preset" ] && preset=${words[i + 1]}
  done
  case "${words[0]} ${words[1]:-}" in
    "scripts/demo.sh "*)
      if run "$number.log" "${words[@]}"; then
        grep -qF "OK      Tessary" "$work/$number.log" || fail "$shown: no HotSync in its output"
      else
        fail "$shown did not succeed"
      fi
      ;;
    "cmake --preset")
      if [ "$preset" = native ]; then
        run "$number.log" "${words[@]}" || fail "$shown did not succeed"
      else
        has_preset configure "$preset" || fail "$shown: no configure preset \"$preset\""
        grep -qF "build $preset" <<<"$test_script" || fail "$shown: scripts/test.sh builds no \"$preset\""
        grep -qF 'cmake --preset "$1"' <<<"$test_script" || fail "$shown: scripts/test.sh does not configure that way"
      fi
      ;;
    "cmake --build")
      if [ "$preset" = native ]; then
        run "$number.log" "${words[@]}" || fail "$shown did not succeed"
      else
        has_preset build "$preset" || fail "$shown: no build preset \"$preset\""
        grep -qF "build $preset" <<<"$test_script" || fail "$shown: scripts/test.sh builds no \"$preset\""
        grep -qF 'cmake --build --preset "$1"' <<<"$test_script" || fail "$shown: scripts/test.sh does not build that way"
      fi
      ;;
    "ctest "*)
      if [[ " ${words[*]} " == *" -R "* ]]; then
        if [[ "$shown" == *readme_quick_start* || "$shown" == *quick_start* ]]; then
          fail "$shown would run this test itself"
        elif ! run "$number.log" "${words[@]}" --no-tests=error; then
          fail "$shown did not succeed"
        elif grep -q "No tests were found" "$work/$number.log"; then
          fail "$shown finds no tests"
        fi
      else
        # The whole suite: the one running this test. It must list tests,
        # and scripts/test.sh must run it.
        [ -n "$preset" ] || fail "$shown: without a preset, ctest in the source folder finds no tests"
        has_preset test "$preset" || fail "$shown: no test preset \"$preset\""
        listed=$(ctest --preset "$preset" -N 2>/dev/null | sed -n 's/^Total Tests: //p')
        [ "${listed:-0}" -gt 0 ] || fail "$shown lists no tests"
        grep -qF "ctest --preset $preset" <<<"$test_script" || fail "$shown: scripts/test.sh does not run it"
      fi
      ;;
    "cpack --preset")
      has_preset package "$preset" || fail "$shown: no package preset \"$preset\""
      # The setup program's test makes the package of the build itself.
      grep -qE '^[^#]*cpack ' packaging/setup_wine_test.sh || fail "$shown: setup_wine_test runs no cpack"
      ;;
    "scripts/test.sh ")
      [ -x scripts/test.sh ] || fail "$shown: scripts/test.sh is not executable"
      grep -qxF "scripts/test.sh" <<<"$ci_script" || fail "$shown: .ci/run does not run it"
      ;;
    *)
      fail "\"$shown\": a quick-start command this test does not know how to check"
      continue
      ;;
  esac
  echo "checked: $shown"
done

[ "$failures" -eq 0 ] || exit 1
echo "the quick start's $number commands work"

#!/usr/bin/env bash
# The XP import check's own test: it must pass a library that imports only
# what XP has and name each function newer than XP that another one imports.
#   check_xp_imports_selftest.sh OBJDUMP CC REVIEWED GOOD.dll NEWER.dll
set -uo pipefail
export LC_ALL=C
check="$(dirname "${BASH_SOURCE[0]}")/check_xp_imports.sh"
objdump=$1 cc=$2 reviewed=$3 good=$4 newer=$5
failures=0

if ! out=$(bash "$check" "$objdump" "$cc" "$reviewed" "$good"); then
  echo "FAIL: the library with XP's imports only was rejected:"
  echo "$out"
  failures=$((failures + 1))
fi

out=$(bash "$check" "$objdump" "$cc" "$reviewed" "$good" "$newer")
status=$?
if [ $status -ne 1 ]; then
  echo "FAIL: the library with newer imports gave exit code $status instead of 1"
  failures=$((failures + 1))
fi
name=$(basename "$newer")
for expected in \
  "$name: imports GetTickCount64 from KERNEL32.dll, which the headers for Windows XP do not declare" \
  "$name: imports strcpy_s from msvcrt.dll: the secure CRT functions came with Windows Vista"; do
  if ! grep -qF -- "$expected" <<<"$out"; then
    echo "FAIL: no report \"$expected\"; the check said:"
    echo "$out"
    failures=$((failures + 1))
  fi
done
if [ "$(grep -c . <<<"$out")" -ne 2 ]; then
  echo "FAIL: expected exactly the two reports; the check said:"
  echo "$out"
  failures=$((failures + 1))
fi

if [ $failures -gt 0 ]; then
  exit 1
fi
echo "check_xp_imports self-test: 2 passed, 0 failed"

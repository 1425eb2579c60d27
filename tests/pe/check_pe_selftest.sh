#!/usr/bin/env bash
# The PE check's own test: it must pass a library shaped like the conduit and
# name every fault of a misshapen one.
#   check_pe_selftest.sh OBJDUMP GOOD.dll BAD.dll
set -uo pipefail
export LC_ALL=C
check="$(dirname "${BASH_SOURCE[0]}")/check_pe.sh"
objdump=$1 good=$2 bad=$3
failures=0

if ! out=$("$check" "$objdump" conduit "$good"); then
  echo "FAIL: the well-shaped library was rejected:"
  echo "$out"
  failures=$((failures + 1))
fi

out=$("$check" "$objdump" conduit "$bad")
status=$?
if [ $status -ne 1 ]; then
  echo "FAIL: the misshapen library gave exit code $status instead of 1"
  failures=$((failures + 1))
fi
for expected in \
  "exports Extra, which it must not" \
  "has 6 export slots for 5 exports" \
  "imports SyncRegister from SYNC20.dll by name" \
  "imports SYNC20.dll ordinals [], expected [22 23 26 27 28 32 36 41]" \
  "imports NOTSYSTEM.dll, which is neither a system DLL nor a Palm library it may use" \
  "does not import name InitPdcmn5DLL from PDCMN21.dll" \
  "has the OSystem version 4.0 in its PE header, expected 5.1 (Windows XP)" \
  "has the Subsystem version 4.0 in its PE header, expected 5.1 (Windows XP)"; do
  if ! grep -qF -- "$expected" <<<"$out"; then
    echo "FAIL: no report \"$expected\" for the misshapen library; it said:"
    echo "$out"
    failures=$((failures + 1))
  fi
done

if [ $failures -gt 0 ]; then
  exit 1
fi
echo "check_pe self-test: 2 passed, 0 failed"

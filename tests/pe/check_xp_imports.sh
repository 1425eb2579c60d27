#!/usr/bin/env bash
# Fails when a Windows program or library imports a function that Windows XP
# SP3 does not have (the loader then refuses it: a DLL does not load, an EXE
# does not start):
#   check_xp_imports.sh OBJDUMP CC REVIEWED FILE...
# For every function imported by name from a Windows DLL, a probe compiled
# with the MinGW headers (CC) for Windows XP (_WIN32_WINNT and WINVER 0x0501)
# takes its address; the headers leave out what came later, so the probe of
# such a function does not compile. REVIEWED lists, one "DLL NAME" a line,
# the few names the headers do not declare although XP has them (runtime
# entry points of msvcrt.dll). Further rules:
#  - msvcrt.dll's secure functions (*_s) came with Windows Vista, although
#    the headers declare them;
#  - a Windows DLL's function imported by ordinal cannot be checked;
#  - the Palm libraries (SYNC20, HSLOG20, PDCMN21, UserData) are not part of
#    Windows and not checked here (check_pe.sh checks what comes from them).
# Prints one line per problem and exits 1 if there is any.
set -uo pipefail
export LC_ALL=C

if [ $# -lt 4 ]; then
  echo "usage: check_xp_imports.sh OBJDUMP CC REVIEWED FILE..." >&2
  exit 2
fi
objdump=$1 cc=$2 reviewed=$3
shift 3
[ -r "$reviewed" ] || {
  echo "check_xp_imports: cannot read the reviewed list $reviewed" >&2
  exit 2
}
work=$(mktemp -d -t tes_xp_imports.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The headers the imported functions are declared in.
headers="windows.h commctrl.h shellapi.h shlobj.h objbase.h
  stdio.h stdlib.h string.h wchar.h time.h locale.h setjmp.h signal.h process.h io.h
  errno.h ctype.h math.h mbstring.h mbctype.h direct.h fcntl.h malloc.h float.h conio.h"
cflags=(-fsyntax-only -fmax-errors=0 -w -D_WIN32_WINNT=0x0501 -DWINVER=0x0501)

for h in $headers; do echo "#include <$h>"; done >"$work/headers.c"
header_lines=$(wc -l <"$work/headers.c")

# Reviewed "DLL NAME" pairs, DLL lower-case; comments and blank lines skipped.
reviewed_pairs=$(sed 's/#.*//' "$reviewed" | awk 'NF >= 2 { print tolower($1), $2 }')

problems=0
report() {
  echo "check_xp_imports: $*"
  problems=$((problems + 1))
}

# "FILE DLL NAME" for every function that needs a probe; the rules that need
# none report at once.
: >"$work/wanted"
for file in "$@"; do
  name=$(basename "$file")
  if ! dump=$("$objdump" -p "$file" 2>&1); then
    report "$name: objdump failed: $dump"
    continue
  fi
  # "DLL NAME" per function imported by name, "DLL <ordinal>" per ordinal.
  imports=$(printf '%s\n' "$dump" | tr -d '\r' | awk '
    /^\tDLL Name: / { dll = $3; next }
    dll && /^[ \t]*$/ { dll = ""; next }
    dll && /^\t[0-9a-fA-F]+\t/ { print dll, ($3 == "<none>" ? "<ordinal>" : $3) }')
  while read -r dll fn; do
    [ -n "$dll" ] || continue
    dll_lower=$(printf '%s' "$dll" | tr '[:upper:]' '[:lower:]')
    case "$dll_lower" in
      sync20.dll | hslog20.dll | pdcmn21.dll | userdata.dll) continue ;;
    esac
    if [ "$fn" = "<ordinal>" ]; then
      report "$name: imports a function of $dll by ordinal, which cannot be checked"
    elif ! [[ $fn =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]]; then
      report "$name: imports '$fn' from $dll, which is not a C name"
    elif grep -qxF "$dll_lower $fn" <<<"$reviewed_pairs"; then
      :
    elif [ "$dll_lower" = msvcrt.dll ] && [[ $fn == *_s ]]; then
      report "$name: imports $fn from $dll: the secure CRT functions came with Windows Vista"
    else
      echo "$name $dll $fn" >>"$work/wanted"
    fi
  done <<<"$imports"
done

# One compile for all: each function's probe on its own line after the
# headers, so that an error's line names the function.
mapfile -t probes < <(awk '{ print $3 }' "$work/wanted" | sort -u)
cp "$work/headers.c" "$work/probe.c"
for fn in "${probes[@]}"; do
  echo "void *const tes_probe_$fn = (void *)&$fn;"
done >>"$work/probe.c"
"$cc" "${cflags[@]}" "$work/probe.c" >"$work/probe.out" 2>&1
failed_lines=$(grep -oE 'probe\.c:[0-9]+:[0-9]+: (fatal )?error' "$work/probe.out" |
  cut -d: -f2 | sort -un)
for line in $failed_lines; do
  index=$((line - header_lines - 1))
  if [ "$index" -lt 0 ]; then
    report "the probe headers do not compile with $cc:"
    cat "$work/probe.out"
    exit 1
  fi
  fn=${probes[$index]}
  awk -v f="$fn" '$3 == f' "$work/wanted" | while read -r name dll _; do
    echo "check_xp_imports: $name: imports $fn from $dll, which the headers for Windows XP do not declare (newer than XP)"
  done
  problems=$((problems + 1))
done
if [ -z "$failed_lines" ] && grep -q 'error' "$work/probe.out"; then
  report "the probe compile failed:"
  cat "$work/probe.out"
fi

if [ "$problems" -gt 0 ]; then
  exit 1
fi
echo "check_xp_imports: $(printf '%s ' "${@##*/}")import only what Windows XP SP3 has"

#!/usr/bin/env bash
# Checks the exports and imports of a built Windows deliverable, as the
# HotSync Manager and a user's PC will see them (objdump -p):
#   check_pe.sh OBJDUMP conduit|notifier|program FILE
# conduit   exactly the five conduit functions, undecorated; imports only
#           system DLLs, SYNC20.dll (its ordinal calls by ordinal), HSLOG20.dll
#           ordinal 52 and PDCMN21.dll InitPdcmn5DLL
# notifier  exactly GetNotifierVersion @1 and HS_Notify @2; imports only system
#           DLLs and UserData.dll ordinals 104 and 105
# program   imports only system DLLs
# Every kind: the PE header names Windows XP (5.1), the oldest Windows we
# support, as its OS and subsystem version.
# Prints one line per problem and exits 1 if there is any.
set -uo pipefail
export LC_ALL=C

if [ $# -ne 3 ]; then
  echo "usage: check_pe.sh OBJDUMP conduit|notifier|program FILE" >&2
  exit 2
fi
objdump=$1 kind=$2 file=$3
name=$(basename "$file")
problems=0
problem() {
  echo "check_pe: $name: $*"
  problems=$((problems + 1))
}

if ! dump=$("$objdump" -p "$file" 2>&1); then
  echo "check_pe: $name: objdump failed: $dump"
  exit 1
fi
dump=$(printf '%s\n' "$dump" | tr -d '\r')

for field in OSystem Subsystem; do
  version=$(printf '%s\n' "$dump" | awk -v f="$field" '
    $1 == "Major" f "Version" { major = $2 } $1 == "Minor" f "Version" { minor = $2 }
    END { print major "." minor }')
  if [ "$version" != 5.1 ]; then
    problem "has the $field version $version in its PE header, expected 5.1 (Windows XP)"
  fi
done

# "ORDINAL NAME" per named export.
exports=$(printf '%s\n' "$dump" | awk '
  /^Export Address Table -- Ordinal Base/ { base = $NF; next }
  /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
  names && /^[ \t]*$/ { names = 0; next }
  names && /^\t\[/ { gsub(/[\[\]]/, " "); print base + $1, $2 }')
# Entries of the export address table: ordinal-only exports count here too.
export_slots=$(printf '%s\n' "$dump" | awk '
  /^Export Address Table -- Ordinal Base/ { table = 1; next }
  table && /^[ \t]*$/ { table = 0; next }
  table && /Export RVA|Forwarder RVA/ { n++ }
  END { print n + 0 }')
# "DLL ord:N" or "DLL name:SYMBOL" per imported function.
# An import by ordinal shows its thunk (ordinal flag | ordinal) first; the
# ordinal column itself is decimal for 32-bit and hex for 64-bit files, so
# the ordinal is taken from the thunk's low 16 bits.
imports=$(printf '%s\n' "$dump" | awk '
  function hex(s,   i, n) {
    n = 0
    for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", tolower(substr(s, i, 1))) - 1
    return n
  }
  /^\tDLL Name: / { dll = $3; next }
  dll && /^[ \t]*$/ { dll = ""; next }
  dll && /^\t[0-9a-fA-F]+\t/ {
    if ($3 == "<none>") print dll, "ord:" hex(substr($1, length($1) - 3)); else print dll, "name:" $3 }')
import_dlls=$(printf '%s\n' "$dump" | awk '/^\tDLL Name: / { print $3 }')

lower() { tr '[:upper:]' '[:lower:]'; }
is_system_dll() {
  case "$(printf '%s' "$1" | lower)" in
    kernel32.dll | user32.dll | gdi32.dll | advapi32.dll | shell32.dll | comctl32.dll | msvcrt.dll | \
      version.dll)
      return 0 ;;
  esac
  return 1
}

# check_dlls ALLOWED_PALM_DLL...: every imported DLL is a system DLL or one of these.
check_dlls() {
  local dll allowed ok
  for dll in $import_dlls; do
    is_system_dll "$dll" && continue
    ok=0
    for allowed in "$@"; do
      [ "$(printf '%s' "$dll" | lower)" = "$(printf '%s' "$allowed" | lower)" ] && ok=1
    done
    [ $ok = 1 ] && continue
    case "$(printf '%s' "$dll" | lower)" in
      libstdc++* | libgcc* | libwinpthread*)
        problem "imports the compiler runtime $dll (link it statically)" ;;
      *) problem "imports $dll, which is neither a system DLL nor a Palm library it may use" ;;
    esac
  done
}

# imports_of DLL: the "ord:N"/"name:X" entries imported from DLL, sorted.
imports_of() {
  printf '%s\n' "$imports" | awk -v d="$(printf '%s' "$1" | lower)" \
    'tolower($1) == d { print $2 }' | sort
}

# check_exports "ORDINAL NAME"... (ordinal "-" for any): exactly these named exports.
check_exports() {
  local want expected_names got_names
  expected_names=$(for want in "$@"; do echo "${want#* }"; done | sort)
  got_names=$(printf '%s\n' "$exports" | awk 'NF { print $2 }' | sort)
  for n in $(comm -13 <(echo "$expected_names") <(echo "$got_names")); do
    problem "exports $n, which it must not"
  done
  for n in $(comm -23 <(echo "$expected_names") <(echo "$got_names")); do
    problem "does not export $n (undecorated)"
  done
  for want in "$@"; do
    local ordinal=${want%% *} sym=${want#* } got
    [ "$ordinal" = - ] && continue
    got=$(printf '%s\n' "$exports" | awk -v s="$sym" '$2 == s { print $1 }')
    if [ -n "$got" ] && [ "$got" != "$ordinal" ]; then
      problem "exports $sym at ordinal $got instead of $ordinal"
    fi
  done
  if [ "$export_slots" -ne "$#" ]; then
    problem "has $export_slots export slots for $# exports (ordinal-only exports?)"
  fi
}

# check_exact_imports DLL ENTRY...: exactly these entries from DLL.
check_exact_imports() {
  local dll=$1
  shift
  local want got
  want=$(printf '%s\n' "$@" | sort)
  got=$(imports_of "$dll")
  for e in $(comm -13 <(echo "$want") <(echo "$got")); do
    problem "imports ${e/:/ } from $dll, expected only: $*"
  done
  for e in $(comm -23 <(echo "$want") <(echo "$got")); do
    problem "does not import ${e/:/ } from $dll"
  done
}

case "$kind" in
  conduit)
    check_exports "- OpenConduit" "- GetConduitName" "- GetConduitVersion" \
                  "- GetConduitInfo" "- ConfigureConduit"
    check_dlls SYNC20.dll HSLOG20.dll PDCMN21.dll
    # SYNC20: the calls with an ordinal by ordinal (all of them), the others by name.
    sync_ordinals=$(imports_of SYNC20.dll | grep '^ord:' | sed 's/^ord://' | sort -n | tr '\n' ' ')
    if [ "$sync_ordinals" != "22 23 26 27 28 32 36 41 " ]; then
      problem "imports SYNC20.dll ordinals [${sync_ordinals% }], expected [22 23 26 27 28 32 36 41]"
    fi
    for e in $(imports_of SYNC20.dll | grep '^name:' | sed 's/^name://'); do
      case "$e" in
        SyncGetDBRecordCount | SyncCallRemoteModule | SyncHHToHostWord | SyncHostToHHWord | \
          SyncHHToHostDWord | SyncHostToHHDWord) ;;
        *) problem "imports $e from SYNC20.dll by name" ;;
      esac
    done
    check_exact_imports HSLOG20.dll ord:52
    check_exact_imports PDCMN21.dll name:InitPdcmn5DLL
    ;;
  notifier)
    check_exports "1 GetNotifierVersion" "2 HS_Notify"
    check_dlls UserData.dll
    check_exact_imports UserData.dll ord:104 ord:105
    ;;
  program)
    check_dlls
    ;;
  *)
    echo "check_pe.sh: unknown kind $kind" >&2
    exit 2
    ;;
esac

if [ "$problems" -gt 0 ]; then
  exit 1
fi
echo "check_pe: $name: exports and imports as expected"

#!/usr/bin/env bash
# Reads the application manifest of a built Windows program back (windres) and
# checks what Windows will make of it:
#   check_manifest.sh WINDRES program|setup FILE
# both     exactly one manifest resource (type 24), with the name 1 that the
#          loader reads; well-formed XML; exactly one requestedExecutionLevel,
#          "asInvoker" (no elevation prompt, no installer detection, no
#          redirection of writes), inside trustInfo/security/requestedPrivileges,
#          without uiAccess="true"
# program  also the supportedOS entries of Vista, 7, 8, 8.1 and 10/11 exactly
# Prints one line per problem and exits 1 if there is any.
set -uo pipefail
export LC_ALL=C

if [ $# -ne 3 ]; then
  echo "usage: check_manifest.sh WINDRES program|setup FILE" >&2
  exit 2
fi
windres=$1 kind=$2 file=$3
case "$kind" in program | setup) ;; *) echo "check_manifest.sh: unknown kind $kind" >&2; exit 2 ;; esac
name=$(basename "$file")
problems=0
problem() {
  echo "check_manifest: $name: $*"
  problems=$((problems + 1))
}
command -v xmllint >/dev/null || { echo "check_manifest: xmllint (libxml2-utils) is missing"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! out=$("$windres" -i "$file" -J coff -O res -o "$work/all.res" 2>&1); then
  case "$out" in
    *"no resource section"*) echo "check_manifest: $name: no manifest resource (type 24)" ;;
    *) echo "check_manifest: $name: windres failed: $out" ;;
  esac
  exit 1
fi
# The resources of the .res file, one line each: TYPE NAME OFFSET SIZE, TYPE
# and NAME as numbers or quoted names. Each entry: data size and header size
# (32-bit), type and name (0xFFFF and a 16-bit number, or a NUL-ended UTF-16
# text), padding to 4, fixed fields; the data follows, padded to 4.
resources=$(od -An -v -tu1 -w1 "$work/all.res" | awk '
  function u16(p) { return b[p] + 256 * b[p + 1] }
  function u32(p) { return u16(p) + 65536 * u16(p + 2) }
  function id(p,   s) {
    if (u16(p) == 65535) { after = p + 4; return u16(p + 2) }
    s = ""
    for (; p + 1 < n && u16(p) != 0; p += 2) s = s sprintf("%c", u16(p) < 128 ? u16(p) : 63)
    after = p + 2
    return "\"" s "\""
  }
  { b[n++] = $1 }
  END {
    for (at = 0; at + 32 <= n; at += size + header + (size % 4 ? 4 - size % 4 : 0)) {
      size = u32(at); header = u32(at + 4)
      if (header < 32) break
      type = id(at + 8); name = id(after)
      if (size > 0) print type, name, at + header, size
    }
  }')
manifests=$(printf '%s\n' "$resources" | awk '$1 == 24')
count=$(printf '%s' "$manifests" | grep -c . || true)
if [ "$count" -eq 0 ]; then
  echo "check_manifest: $name: no manifest resource (type 24)"
  exit 1
fi
[ "$count" -eq 1 ] || problem "has $count manifest resources, expected one"
read -r _ res_name offset size <<<"$(printf '%s\n' "$manifests" | head -n 1)"
[ "$res_name" = 1 ] || problem "the manifest resource is named $res_name, expected 1"
tail -c +$((offset + 1)) "$work/all.res" | head -c "$size" >"$work/manifest.xml"

if ! out=$(xmllint --noout "$work/manifest.xml" 2>&1); then
  problem "the manifest is not well-formed XML: $(printf '%s' "$out" | head -n 1)"
else
  # xpath EXPRESSION: the text of each match, one line each.
  xpath() { xmllint --xpath "$1" "$work/manifest.xml" 2>/dev/null | tr -d '\r' | sed 's/^ *//'; }
  level='//*[local-name()="requestedExecutionLevel"]'
  placed='/*[local-name()="assembly"]/*[local-name()="trustInfo"]/*[local-name()="security"]'
  placed+='/*[local-name()="requestedPrivileges"]/*[local-name()="requestedExecutionLevel"]'
  levels=$(xpath "count($level)")
  if [ "$levels" != 1 ]; then
    problem "has $levels requestedExecutionLevel elements, expected one"
  else
    got=$(xpath "string($level/@level)")
    [ "$got" = asInvoker ] || problem "requestedExecutionLevel is '$got', expected 'asInvoker'"
    [ "$(xpath "count($placed)")" = 1 ] ||
      problem "requestedExecutionLevel is not inside assembly/trustInfo/security/requestedPrivileges"
    [ "$(xpath "string($level/@uiAccess)")" != true ] || problem "asks for uiAccess"
  fi
  if [ "$kind" = program ]; then
    # Vista, 7, 8, 8.1, 10 (and 11).
    expected="{1f676c76-80e1-4239-95bb-83d0f6d0da78} {35138b9a-5d96-4fbd-8e2d-a2440225f93a} "
    expected+="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38} {8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a} "
    expected+="{e2011457-1546-43c5-a5fe-008deee3d3f0} "
    ids='//*[local-name()="compatibility"]/*[local-name()="application"]/*[local-name()="supportedOS"]/@Id'
    got=$(xmllint --xpath "$ids" "$work/manifest.xml" 2>/dev/null |
      sed -n 's/^ *Id="\(.*\)"$/\1/p' | tr '[:upper:]' '[:lower:]' | sort | tr '\n' ' ')
    [ "$got" = "$expected" ] || problem "supportedOS entries are [${got% }], expected [${expected% }]"
  fi
fi

if [ $problems -gt 0 ]; then
  exit 1
fi
echo "check_manifest: $name: runs as the invoking user$([ "$kind" = program ] && echo ', supports Vista to 11')"

#!/usr/bin/env bash
# A build signed with a throwaway code-signing certificate (made here with
# openssl, under a throwaway certificate authority; no key is kept) carries a
# valid signature, checked with osslsigncode verify -CAfile, on
#  1. the setup program, and each program and library in the zip;
#  2. each deliverable the setup installs (under 32-bit Wine), and the
#     uninstall.exe it writes;
# and a changed byte breaks the signature (the check can fail).
#   signed_package.sh SOURCE WORK TY.EXE CONDMGR.DLL HSAPI.DLL
# WORK holds the signed build (build/) and is emptied first. TES_JOBS: build
# jobs (default 2).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/scripts/wine-env.sh"
if ! tes_can_run_32bit; then
  exec "$root/scripts/wine32.sh" run bash "$0" "$@"
fi
[ $# -ge 5 ] || {
  echo "usage: signed_package.sh SOURCE WORK TY.EXE CONDMGR.DLL HSAPI.DLL" >&2
  exit 2
}
source_dir=$1 out=$2 ty=$3 condmgr=$4 hsapi=$5
jobs=${TES_JOBS:-2}
# The Start menu entries the setup makes stay out of the Linux desktop's menus.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-};winemenubuilder.exe=d"
wine32=$(tes_wine32)
wine64=$(tes_wine64)
test_name=release_signed
source "$root/packaging/setup_test_support.sh"

rm -rf "$out"
mkdir -p "$out/keys"
chmod 700 "$out/keys"
keys=$out/keys

# ---- a throwaway certificate authority and code-signing certificate ----
# Valid from 2020 on: the signatures carry the commit's time, which lies
# before today.
openssl rand -hex 24 >"$keys/password"
cat >"$keys/ca.cnf" <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = Throwaway test authority of release_signed
[ca]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
[signer]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
CNF
make_keys() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$keys/ca.key" -out "$keys/ca.pem" \
    -days 36500 -config "$keys/ca.cnf" -extensions ca
  openssl req -new -newkey rsa:2048 -nodes -keyout "$keys/signer.key" -out "$keys/signer.csr" \
    -subj "/CN=Throwaway signer of release_signed"
  openssl x509 -req -in "$keys/signer.csr" -CA "$keys/ca.pem" -CAkey "$keys/ca.key" \
    -CAcreateserial -days 36500 -extfile "$keys/ca.cnf" -extensions signer -out "$keys/signer.pem"
  openssl pkcs12 -export -inkey "$keys/signer.key" -in "$keys/signer.pem" -certfile "$keys/ca.pem" \
    -passout "file:$keys/password" -out "$keys/signer.p12"
}
export -f make_keys
export keys
faketime "2020-01-01 00:00:00" bash -c make_keys >"$keys/openssl.log" 2>&1 ||
  fail "making the throwaway certificate failed: $(cat "$keys/openssl.log")"
rm -f "$keys/ca.key" "$keys/signer.key" "$keys/signer.csr"

# ---- the signed build ----
build=$out/build
(
  cd "$source_dir"
  cmake --preset windows -B "$build" -DTES_SIGN_PKCS12="$keys/signer.p12" \
    -DTES_SIGN_PASSWORD_FILE="$keys/password" >"$out/configure.log" 2>&1
) || fail "configuring the signed build failed: $(tail -n 30 "$out/configure.log")"
cmake --build "$build" -j "$jobs" --target tes_deliverables >"$out/build.log" 2>&1 ||
  fail "the signed build failed: $(tail -n 30 "$out/build.log")"
(cd "$build" && cpack --config CPackConfig.cmake) >"$out/package.log" 2>&1 ||
  fail "packaging the signed build failed: $(tail -n 30 "$out/package.log")"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
setup=$build/package/Tessary-Conduit-$version-setup.exe
zip=$build/package/Tessary-Conduit-$version.zip
[ -f "$setup" ] && [ -f "$zip" ] || fail "the signed build made no setup program and zip"

# signed FILE: FILE's signature is valid, made by the throwaway signer.
signed() {
  local output
  output=$(osslsigncode verify -CAfile "$keys/ca.pem" -in "$1" 2>&1) ||
    fail "$1: the signature does not verify: $output"
  grep -q "Throwaway signer of release_signed" <<<"$output" ||
    fail "$1: not signed by the throwaway signer: $output"
  grep -q "Signature verification: ok" <<<"$output" || fail "$1: $output"
  echo "signed: ${1#"$out"/}"
}

# ---- 1. the setup program and the zip's programs and libraries ----
signed "$setup"
mkdir -p "$out/zip"
(cd "$out/zip" && python3 -m zipfile -e "$zip" .)
count=0
while IFS= read -r -d '' file; do
  signed "$file"
  count=$((count + 1))
done < <(find "$out/zip" -type f \( -name '*.exe' -o -name '*.dll' \) -print0)
[ "$count" -ge 4 ] || fail "the zip holds $count programs and libraries, not the four deliverables"
# A changed byte (in the first section) breaks the signature.
cp "$setup" "$out/changed.exe"
printf 'X' | dd of="$out/changed.exe" bs=1 seek=1100 conv=notrunc 2>/dev/null
if osslsigncode verify -CAfile "$keys/ca.pem" -in "$out/changed.exe" >/dev/null 2>&1; then
  fail "a changed setup program still verifies"
fi

# ---- 2. installed under Wine: the deliverables and uninstall.exe ----
work=$(mktemp -d -t tes_release_signed.XXXXXX)
folder_win='C:\TessarySigned\Conduit'
folder=$(wine_text winepath -u "$folder_win") || exit 1
[ -n "$folder" ] || fail "winepath found no Linux path for $folder_win"
sibling_text="installation of release_signed"
claim_prefix 'tes_release_signed\.' "$(dirname "$folder")" "$folder/owner.txt" "a folder"
cleanup() {
  delete_test_keys
  reg delete "$uninstall_key" /f >/dev/null || true
  rm -rf "$(dirname "$folder")" "$work"
}
trap cleanup EXIT
mkdir -p "$work/palm" "$work/state" "$folder"
echo "$sibling_text" >"$folder/owner.txt"
cp "$condmgr" "$work/palm/condmgr.dll"
cp "$hsapi" "$work/palm/hsapi.dll"
export TES_SIM_STATE_DIR
TES_SIM_STATE_DIR=$(winpath "$work/state")
printf '%s\n' 'tes-hotsync-manager 1' >"$work/state/hotsync_manager.state"
reg add 'HKCU\Software\U.S. Robotics\Pilot Desktop\Core' /v DesktopPath \
  /d "$(winpath "$work/palm")" /f >/dev/null
reg add 'HKCU\Software\Lark Field\Tessary\General' /v ExeFileName /d "$(winpath "$ty")" /f >/dev/null
cp "$setup" "$work/setup.exe"
status=0
timeout 150 "$wine32" "$(winpath "$work/setup.exe")" /S "/D=$folder_win" \
  </dev/null >"$work/setup.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "silent install of the signed setup: exit code $status: $(cat "$work/setup.out")"
for file in tessync.dll teswatch.dll tesinstall.exe tesremove.exe tesreport.exe uninstall.exe; do
  [ -f "$folder/$file" ] || fail "the install wrote no $file: $(ls "$folder")"
done
# Every program and library the setup wrote, whatever their number.
while IFS= read -r -d '' file; do
  signed "$file"
done < <(find "$folder" -maxdepth 1 -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
status=0
timeout 150 "$wine32" "$folder_win\\uninstall.exe" /S "_?=$folder_win" \
  </dev/null >"$work/uninstall.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "silent uninstall: exit code $status: $(cat "$work/uninstall.out")"
echo "release_signed: the setup program, the deliverables in the zip and the setup, and the uninstaller are signed"

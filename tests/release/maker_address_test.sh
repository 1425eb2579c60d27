#!/usr/bin/env bash
# The maker's address check (cmake/TesMakerAddress.cmake), one row per case:
# a release build refuses the placeholder, an ordinary build warns and goes
# on, a real address passes both, a text that is no web address fails both.
#   maker_address_test.sh CMAKE MODULE
set -uo pipefail
cmake=$1 module=$2
placeholder=https://www.example.com
failures=0
# address | TES_RELEASE | expected exit (0 or 1) | text expected in the output
while IFS='|' read -r address release expected text; do
  output=$("$cmake" "-DTES_MAKER_WEB_ADDRESS=$address" "-DTES_MAKER_WEB_ADDRESS_PLACEHOLDER=$placeholder" \
    "-DTES_RELEASE=$release" -P "$module" 2>&1)
  status=$?
  [ "$status" -eq 0 ] || status=1
  if [ "$status" -ne "$expected" ] || ! grep -qF -- "$text" <<<"$output"; then
    echo "FAIL: address '$address', TES_RELEASE=$release: exit $status (expected $expected)," \
      "no '$text' in: $output"
    failures=$((failures + 1))
  else
    echo "ok: address '$address', TES_RELEASE=$release"
  fi
done <<TABLE
$placeholder|ON|1|TES_RELEASE is ON, but TES_MAKER_WEB_ADDRESS is still the placeholder
$placeholder|OFF|0|TES_MAKER_WEB_ADDRESS is still the placeholder
https://maker.example.org/tessary|ON|0|
https://maker.example.org/tessary|OFF|0|
ftp://maker.example.org|ON|1|is not a web address
https://maker.example.org/"x|OFF|1|is not a web address
TABLE
[ "$failures" -eq 0 ]

# What the setup program's Wine tests share beyond the helpers of every shell
# Wine test (tests/support/wine_test_support.sh: fail, winpath, reg, has, the
# keys and their clean-up, helper processes, cmd runs) (sourced; bash). The
# caller sets test_name, wine64 and, before claim_prefix, work and
# sibling_text.
source "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/support/wine_test_support.sh"

# The stand-ins' state file writes each text percent-coded (space, '%').
coded() {
  local text=${1//%/%25}
  printf '%s' "${text// /%20}"
}
decoded() {
  local text=${1//%20/ }
  printf '%s' "${text//%25/%}"
}

uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessary-Conduit'

# claim_prefix PATTERN FOLDER SIBLING_FILE WHAT: takes away what a killed run
# of these tests left in the prefix (the keys holding a value that matches
# PATTERN, and the product's settings with them; FOLDER when SIBLING_FILE in
# it is one of $sibling_text, the list entry with it); anything else belongs
# to someone else: the test stops and leaves it.
claim_prefix() {
  local pattern=$1 folder=$2 sibling_file=$3 what=$4
  # In a subshell: its failure must not run the caller's clean-up, which
  # would delete what is left alone.
  (claim_test_keys "$pattern") || {
    rm -rf "$work"
    exit 1
  }
  if [ -e "$folder" ]; then
    if grep -qsF "$sibling_text" "$sibling_file"; then
      rm -rf "$folder"
      reg delete "$uninstall_key" /f >/dev/null || true
    else
      rm -rf "$work"
      fail "the prefix has $what of its own: $folder; left alone"
    fi
  fi
  if reg query "$uninstall_key" >/dev/null; then
    rm -rf "$work"
    fail "the prefix has its own entry $uninstall_key; left alone"
  fi
}

# sibling_library NAME FILE: a stand-in of a sibling conduit's library (the
# minimal conduit image of the reader's test corpus, which the tools accept as
# a conduit library) that says it is one of these tests' ($sibling_text).
sibling_library() {
  { cat "$root/fuzz/corpus/conduit_library/conduit.dll" && echo "$1 $sibling_text"; } >"$2"
}

# What the setup program's Wine tests share (sourced; bash). The caller sets
# test_name, wine64 and, before claim_prefix, work and sibling_text.

fail() {
  echo "$test_name: $*" >&2
  exit 1
}
winpath() { printf 'Z:%s' "${1//\//\\}"; }
# The stand-ins' state file writes each text percent-coded (space, '%').
coded() {
  local text=${1//%/%25}
  printf '%s' "${text// /%20}"
}
decoded() {
  local text=${1//%20/ }
  printf '%s' "${text//%25/%}"
}
reg() { "$wine64" reg "$@" </dev/null 2>/dev/null | tr -d '\r'; }

desktop_key='HKCU\Software\Lark Field'
palm_key='HKCU\Software\U.S. Robotics'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessary-Conduit'

# claim_prefix PATTERN FOLDER SIBLING_FILE WHAT: takes away what a killed run
# of these tests left in the shared prefix (keys whose values match PATTERN,
# FOLDER when SIBLING_FILE in it is one of $sibling_text, the list entry with
# it); anything else belongs to someone else: the test stops and leaves it.
claim_prefix() {
  local pattern=$1 folder=$2 sibling_file=$3 what=$4 key
  for key in "$desktop_key" "$palm_key"; do
    if reg query "$key" >/dev/null; then
      if [ "$(reg query "$key" /s | grep -c "$pattern")" -gt 0 ]; then
        reg delete "$key" /f >/dev/null
      else
        rm -rf "$work"
        fail "the prefix has settings of its own in $key; left alone"
      fi
    fi
  done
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

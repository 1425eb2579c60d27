#!/usr/bin/env bash
# Two builds of one commit give the same bytes: the commit is cloned twice,
# into folders of different names and depths, and each clone's windows preset
# builds its deliverables and packages them. The second build runs in another
# time zone, locale and umask, with the clock moved 400 days on (faketime).
# Every file of the two package folders (setup program, zip, SHA256SUMS, the
# symbol files) and each file in the zips must be equal byte for byte, and
# SHA256SUMS must hold the hashes of the setup program and the zip.
#   reproducible_build.sh REPO WORK [COMMIT]
# REPO: the repository (or one of its worktrees); COMMIT: what to build, its
# HEAD by default. WORK is emptied first. TES_JOBS: build jobs (default 2).
set -euo pipefail
repo=$1
work=$2
commit=${3:-HEAD}
jobs=${TES_JOBS:-2}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

command -v faketime >/dev/null || fail "faketime is not installed (Debian package faketime)"
full=$(git -C "$repo" rev-parse --verify "$commit^{commit}")
now=$(date +%s)
rm -rf "$work"
mkdir -p "$work"

# clone_and_build DIR: a clone of the commit in DIR, built and packaged.
clone_and_build() {
  local dir=$1
  git clone --quiet --no-checkout "$repo" "$dir"
  git -C "$dir" checkout --quiet --detach "$full"
  (
    cd "$dir"
    cmake --preset windows >configure.log 2>&1 || { tail -n 30 configure.log >&2; exit 1; }
    # Only what is packaged, where the tree names it (else everything).
    local targets=()
    if grep -q "^build tes_deliverables:" build/windows/build.ninja; then
      targets=(--target tes_deliverables)
    fi
    cmake --build --preset windows -j "$jobs" "${targets[@]}" >build.log 2>&1 ||
      { tail -n 30 build.log >&2; exit 1; }
    cpack --preset windows >package.log 2>&1 || { tail -n 30 package.log >&2; exit 1; }
  )
}

first=$work/one/tree
second=$work/another/deeper/folder-of-a-different-name
echo "first build: $first"
(umask 022 && TZ=UTC LC_ALL=C.UTF-8 clone_and_build "$first") ||
  fail "the first build failed"
echo "second build: $second (other time zone, locale, umask; clock 400 days on)"
(
  umask 077
  export TZ=Pacific/Kiritimati LC_ALL=POSIX LANG=POSIX
  export -f clone_and_build
  export repo full jobs now
  faketime -f "+400d" bash -c '
    set -euo pipefail
    [ "$(date +%s)" -gt "$((now + 300 * 86400))" ] ||
      { echo "faketime did not move the clock" >&2; exit 1; }
    clone_and_build "$0"' "$second"
) || fail "the second build failed"

# compare_folders A B: every file of either folder, in both and equal.
differences=0
compare_folders() {
  local a=$1 b=$2
  local names
  names=$( (cd "$a" && find . -path ./_CPack_Packages -prune -o -type f -print) \
    ; (cd "$b" && find . -path ./_CPack_Packages -prune -o -type f -print))
  for name in $(printf '%s\n' "$names" | sort -u); do
    if [ ! -f "$a/$name" ] || [ ! -f "$b/$name" ]; then
      echo "only in one build: $name"
      differences=$((differences + 1))
    elif ! cmp -s "$a/$name" "$b/$name"; then
      echo "differs: $name (first difference: $(cmp "$a/$name" "$b/$name" | sed 's/.*: //'))"
      differences=$((differences + 1))
    else
      echo "same: $name"
    fi
  done
}
compare_folders "$first/build/windows/package" "$second/build/windows/package"
# Each packaged file on its own too, so that a difference names the file.
for tree in "$first" "$second"; do
  mkdir -p "$tree.unzipped"
  (cd "$tree.unzipped" && python3 -m zipfile -e "$tree"/build/windows/package/*.zip .)
done
compare_folders "$first.unzipped" "$second.unzipped"

setup=$(ls "$first"/build/windows/package/*-setup.exe 2>/dev/null || true)
[ -n "$setup" ] || fail "the build made no setup program"
[ -f "$first/build/windows/package/SHA256SUMS" ] || fail "the build wrote no SHA256SUMS"
# SHA256SUMS names exactly the setup program and the zip, with their hashes.
sums=$(cut -d' ' -f3- "$first/build/windows/package/SHA256SUMS" | sort | tr '\n' ' ')
expected=$(cd "$first/build/windows/package" && ls -- *-setup.exe *.zip | sort | tr '\n' ' ')
[ "$sums" = "$expected" ] || fail "SHA256SUMS names '$sums', not '$expected'"
(cd "$first/build/windows/package" && sha256sum --quiet -c SHA256SUMS) ||
  fail "SHA256SUMS does not match the files"
[ "$differences" -eq 0 ] || fail "$differences files differ between the two builds of $full"
echo "PASS: two builds of $full give the same bytes"

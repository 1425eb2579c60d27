#!/usr/bin/env bash
# Builds the Windows deliverables and the setup program of an earlier commit
# of this repository, for the tests that run our earlier tools beside (or
# before) this version's: upgrades, downgrades, earlier and new tools side by
# side.
#   build_earlier_tree.sh REPO COMMIT DIR
# DIR/src is a detached git worktree of COMMIT, built in DIR/src/build/windows
# with its own windows preset and packaged with its own cpack preset. A
# finished build is reused (DIR/done names the commit). Fails, never skips,
# when the repository lacks COMMIT: a shallow clone must fetch its history.
set -euo pipefail
repo=$1
commit=$2
dir=$3
jobs=${TES_JOBS:-2}
src=$dir/src

die() {
  echo "build_earlier_tree.sh: $*" >&2
  exit 1
}

full=$(git -C "$repo" rev-parse --verify --quiet "$commit^{commit}") ||
  die "commit $commit is not in $repo (a shallow clone? run: git fetch --unshallow)"

if [ -f "$dir/done" ] && [ "$(cat "$dir/done")" = "$full" ] &&
  [ "$(git -C "$src" rev-parse HEAD 2>/dev/null)" = "$full" ]; then
  echo "earlier tree $full: already built in $src/build/windows"
  exit 0
fi

rm -f "$dir/done"
mkdir -p "$dir"
# A worktree left by a build folder that was deleted is forgotten first.
git -C "$repo" worktree prune
if [ "$(git -C "$src" rev-parse HEAD 2>/dev/null)" != "$full" ]; then
  if [ -e "$src" ]; then
    git -C "$repo" worktree remove --force "$src" 2>/dev/null || rm -rf "$src"
    git -C "$repo" worktree prune
  fi
  git -C "$repo" worktree add --detach --force "$src" "$full" >/dev/null
fi

cd "$src"
# The earlier tree's own presets, toolchain and packaging, unchanged.
cmake --preset windows >"$dir/configure.log" 2>&1 || {
  tail -n 40 "$dir/configure.log" >&2
  die "configuring the earlier tree failed (log: $dir/configure.log)"
}
cmake --build --preset windows -j "$jobs" >"$dir/build.log" 2>&1 || {
  tail -n 40 "$dir/build.log" >&2
  die "building the earlier tree failed (log: $dir/build.log)"
}
cpack --preset windows >"$dir/package.log" 2>&1 || {
  tail -n 40 "$dir/package.log" >&2
  die "packaging the earlier tree failed (log: $dir/package.log)"
}
for file in tesinstall.exe tesremove.exe tessync.dll teswatch.dll; do
  [ -f "$src/build/windows/bin/$file" ] || die "the earlier build made no $file"
done
ls "$src"/build/windows/package/*-setup.exe >/dev/null 2>&1 ||
  die "the earlier build made no setup program"
echo "$full" >"$dir/done"
echo "earlier tree $full: built in $src/build/windows"

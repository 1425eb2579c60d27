#!/usr/bin/env bash
# The tree's format check: every C and C++ file that git tracks must be as
# clang-format writes it under the root's .clang-format.
#   scripts/check-format.sh [--fix] [ROOT]
# Without --fix it changes nothing: it names each file that differs and the
# command that formats it, and exits 1. With --fix it formats those files in
# place. ROOT (default: this repository) is the git work tree to check.
# Environment: CLANG_FORMAT (the program, default clang-format).
# Exit codes: 0 all formatted (or fixed), 1 files differ, 2 the check could not
# run.
set -uo pipefail
export LC_ALL=C

fix=0
if [ "${1:-}" = "--fix" ]; then
  fix=1
  shift
fi
root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
clang_format=${CLANG_FORMAT:-clang-format}

if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "check-format: $clang_format is not installed (apt-get install clang-format)" >&2
  exit 2
fi
if ! cd "$root" 2>/dev/null || ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "check-format: $root is not a git work tree" >&2
  exit 2
fi
if [ ! -f .clang-format ]; then
  echo "check-format: $root has no .clang-format" >&2
  exit 2
fi

# Tracked files only, so that build trees and scratch files never count; the
# build folders are left out as well in case one was ever added by mistake.
files=()
while IFS= read -r -d '' file; do
  case $file in
    build/* | */build/* | dist/*) continue ;;
  esac
  [ -f "$file" ] && files+=("$file")
done < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp')

differ=()
for file in "${files[@]}"; do
  if ! "$clang_format" --dry-run -Werror "$file" >/dev/null 2>&1; then
    differ+=("$file")
  fi
done

if [ ${#differ[@]} -eq 0 ]; then
  echo "check-format: ${#files[@]} files, all formatted"
  exit 0
fi

if [ $fix -eq 1 ]; then
  status=0
  for file in "${differ[@]}"; do
    if "$clang_format" -i "$file"; then
      echo "formatted $file"
    else
      echo "check-format: $clang_format could not format $file" >&2
      status=2
    fi
  done
  exit $status
fi

for file in "${differ[@]}"; do
  echo "$file: not formatted; fix: $clang_format -i $file"
done
echo "check-format: ${#differ[@]} of ${#files[@]} files differ from .clang-format;" \
  "fix them all with scripts/check-format.sh --fix"
exit 1

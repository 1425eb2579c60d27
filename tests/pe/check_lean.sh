#!/usr/bin/env bash
# What ships is lean and names nothing of the machine that built it:
#   check_lean.sh OBJDUMP OBJCOPY FILE SYMBOLS_DIR VERSION SOURCE_DIR BINARY_DIR
# FILE has no debug sections and no symbol table; its .gnu_debuglink names
# <name>-<version>.<ext>.debug, which SYMBOLS_DIR holds with the debug
# information; FILE's bytes contain neither the source nor the build folder's
# path.
set -uo pipefail
objdump=$1 objcopy=$2 file=$3 symbols_dir=$4 version=$5 source_dir=$6 binary_dir=$7
name=$(basename "$file")
symbols="$symbols_dir/${name%.*}-$version.${name##*.}.debug"
problems=()

sections=$("$objdump" -h "$file") || { echo "check_lean: $objdump cannot read $file"; exit 1; }
grep -q ' \.debug_' <<<"$sections" && problems+=("debug sections: $(grep -o '\.debug_[a-z_]*' <<<"$sections" | tr '\n' ' ')")
symbol_table=$("$objdump" -t "$file" 2>/dev/null)
grep -q '^\[' <<<"$symbol_table" && problems+=("a symbol table")
grep -q ' \.gnu_debuglink ' <<<"$sections" || problems+=("no .gnu_debuglink")
scratch=$(mktemp -d)
"$objcopy" --dump-section ".gnu_debuglink=$scratch/link" "$file" "$scratch/copy" 2>/dev/null
link=""
[ -f "$scratch/link" ] && link=$(tr '\0' '\n' <"$scratch/link" | head -n 1)
rm -rf "$scratch"
[ "$link" = "$(basename "$symbols")" ] || problems+=("its link names '$link', not $(basename "$symbols")")
if [ -f "$symbols" ]; then
  "$objdump" -h "$symbols" | grep -q ' \.debug_info ' || problems+=("$symbols holds no .debug_info")
else
  problems+=("no symbols file $symbols")
fi
for folder in "$source_dir" "$binary_dir"; do
  grep -qaF -- "$folder" "$file" && problems+=("it contains the path $folder")
done

if [ ${#problems[@]} -gt 0 ]; then
  for problem in "${problems[@]}"; do echo "check_lean: $name: $problem"; done
  exit 1
fi
echo "check_lean: $name: no debug sections, symbols in $(basename "$symbols"), no build paths"

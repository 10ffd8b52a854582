#!/bin/bash
# The tree keeps the house style of .clang-format: every C++ source and
# header formats to itself. Exit 77 (skipped) where clang-format is missing.
set -u
root="$1"
format=$(command -v clang-format-14 || command -v clang-format) || {
    echo "SKIP: no clang-format"
    exit 77
}
cd "$root" || exit 1
mapfile -d '' files < <(find bench formats intros platform tests tools viewer \( -name '*.cpp' -o -name '*.h' \) -print0)
[ "${#files[@]}" -gt 100 ] || { echo "the sources were not found under $root"; exit 1; }
if ! "$format" --dry-run -Werror "${files[@]}"; then
    echo "run: clang-format -i on the files named above"
    exit 1
fi

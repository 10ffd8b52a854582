#!/bin/bash
# fontgen on damaged fonts: a truncated, empty, foreign or missing console
# font, and a broken Amiga font, each end it with its message and no output
# (exit 1, not a crash); the intact copies give the tables.
#   fontgen_test.sh FONTGEN CONSOLEFONTS_DIR AMIGA_TTF VGA_8X8_TABLE
set -u
gen=$1 fonts=$2 ttf=$3 table=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

copy_fonts() {
    rm -rf "$work/fonts"
    mkdir "$work/fonts"
    cp "$fonts"/default8x16.psf.gz "$fonts"/*-VGA8.psf.gz "$fonts"/*-VGA14.psf.gz "$fonts"/*-VGA16.psf.gz "$work/fonts/"
}

# expect NAME WANTED_TEXT TTF [TABLE]: fontgen fails, says WANTED_TEXT, writes nothing.
expect_failure() {
    local out="$work/$1.cpp"
    "$gen" "$out" "$work/fonts" "$3" "${4:-$table}" >/dev/null 2>"$work/err"
    local rc=$?
    if [ "$rc" -ne 1 ] || ! grep -q -- "$2" "$work/err" || [ -e "$out" ]; then
        echo "FAIL $1: exit $rc, output $([ -e "$out" ] && echo written || echo none): $(cat "$work/err")"
        failed=1
    fi
}

copy_fonts
if ! "$gen" "$work/intact.cpp" "$work/fonts" "$ttf" "$table" >/dev/null || ! grep -q '"IBM VGA 866"' "$work/intact.cpp"; then
    echo "FAIL intact: no tables"
    failed=1
fi

victim=Uni2-VGA14.psf.gz
zcat "$fonts/$victim" | head -c 3000 | gzip >"$work/fonts/$victim"
expect_failure truncated_glyphs "truncated glyphs" "$ttf"

copy_fonts
size=$(zcat "$fonts/$victim" | wc -c)
zcat "$fonts/$victim" | head -c $((size - 7)) | gzip >"$work/fonts/$victim"
expect_failure truncated_table "truncated Unicode table" "$ttf"

copy_fonts
: | gzip >"$work/fonts/$victim"
expect_failure empty "not a PSF font" "$ttf"

copy_fonts
head -c 5000 "$ttf" | gzip >"$work/fonts/$victim"
expect_failure foreign "not a PSF font" "$ttf"

copy_fonts
rm "$work/fonts/$victim"
expect_failure missing "cannot open" "$ttf"

copy_fonts
head -c 2000 "$ttf" >"$work/broken.ttf"
expect_failure broken_ttf "cannot \(open\|render\)" "$work/broken.ttf"

copy_fonts
head -c 2047 "$table" >"$work/short.bin"
expect_failure short_table "not 256 glyphs" "$ttf" "$work/short.bin"

exit $failed

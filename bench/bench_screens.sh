#!/bin/sh
# Files of exact pixel sizes against as many PNGs at a DPI, through the headless command.
#
# Usage: bench/bench_screens.sh [TESVIRA] [OBJECTS]
#   TESVIRA  the headless command (default: build/tesvira)
#   OBJECTS  objects in the drawing of the sets (default: 3)
#
# Three runs with 2 programs at a time, each making 13 rendered PNGs per object:
#   sets   --preset android,ios,favicon on OBJECTS objects (the object's own size, 4 more Android
#          densities, 2 more iOS scales, 6 favicon squares: 13 renderings, 14 files);
#   sizes  --png --size with 13 sizes on OBJECTS objects;
#   dpi    --png on a drawing of 13 x OBJECTS objects of the same shapes, all at one DPI.
# Prints the wall time of each and the ratios to the last; the target is a set costing about what
# as many PNGs at a DPI cost.
set -eu

tesvira=${1:-build/tesvira}
objects=${2:-3}
inkscape=${INKSCAPE:-/usr/bin/inkscape}
work=$(mktemp -d "${TMPDIR:-/tmp}/tesvira-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# count objects of 48 x 24 with a thin line each, ten a row.
drawing() {
    count=$1
    rows=$(( (count + 9) / 10 ))
    printf '<svg xmlns="http://www.w3.org/2000/svg" width="600" height="%d">\n' $((rows * 40))
    i=1
    while [ "$i" -le "$count" ]; do
        x=$(( (i - 1) % 10 * 60 )); y=$(( (i - 1) / 10 * 40 ))
        printf '<g id="obj%d"><rect x="%d" y="%d" width="48" height="24" rx="6" fill="#%02x%02x%02x"/>' \
            "$i" "$x" "$y" $(( i * 53 % 200 + 30 )) $(( i * 97 % 200 + 30 )) $(( i * 151 % 200 + 30 ))
        printf '<path d="M%d %d h30" stroke="#ffffff" stroke-width="0.5"/></g>\n' $((x + 9)) $((y + 12))
        i=$((i + 1))
    done
    printf '</svg>\n'
}
drawing "$objects" > "$work/sets.svg"
drawing $((13 * objects)) > "$work/many.svg"

now() { date +%s.%N; }

# name, drawing, expected files, then the command's options.
timed() {
    name=$1; svg=$2; expected=$3; shift 3
    out="$work/$name"
    start=$(now)
    "$tesvira" "$svg" -p '^obj' -j 2 --inkscape "$inkscape" -o "$out" -q --no-manifest "$@" > /dev/null 2>&1 \
        || { echo "tesvira $name failed" >&2; exit 1; }
    end=$(now)
    made=$(find "$out" -type f | wc -l)
    [ "$made" -eq "$expected" ] || { echo "tesvira $name made $made files, not $expected" >&2; exit 1; }
    awk "BEGIN { print $end - $start }"
}

sets=$(timed sets "$work/sets.svg" $((14 * objects)) --preset android,ios,favicon)
sizes=$(timed sizes "$work/sets.svg" $((13 * objects)) --png --size 16,24,32,40,48,64,72,96,128,180,192,256,512)
dpi=$(timed dpi "$work/many.svg" $((13 * objects)) --png)

printf 'sets   %s s (%d objects, %d files)\n' "$sets" "$objects" $((14 * objects))
printf 'sizes  %s s (%d objects, %d files)\n' "$sizes" "$objects" $((13 * objects))
printf 'dpi    %s s (%d objects, %d files)\n' "$dpi" $((13 * objects)) $((13 * objects))
awk "BEGIN { printf \"sets / dpi %.2f, sizes / dpi %.2f\\n\", $sets / $dpi, $sizes / $dpi }"

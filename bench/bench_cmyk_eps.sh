#!/bin/sh
# Size and time of each CMYK EPS, made the earlier way (Ghostscript's EPS device reading Inkscape's
# PDF of the object) and by the headless command now (from Inkscape's EPS of the object, the box
# cut to its ink), with the pictures compared.
#
# Usage: bench/bench_cmyk_eps.sh [DRAWING [ID...]]
#   DRAWING  default: Inkscape's examples/gradient.svg, with a sample of its objects (linear and
#            radial gradients under an opacity, a group of two)
#   ID       the objects to convert (default for any other drawing: every id="..." of an element
#            that is not a gradient, a stop or the root)
#   TESVIRA  (environment) the headless command, default build/tesvira
#
# One line per object: bytes and seconds of one object's CMYK EPS before (Inkscape's PDF render and
# the conversion) and after (a whole "tesvira --render per-object --eps --colorspace cmyk" run of
# that object: Inkscape's PDF and EPS renders and the conversion), Ghostscript's own seconds of
# each, then how far apart the pictures are, rendered by Ghostscript at 72 dpi and compared from
# their lower left corner over the size they share, the two outermost pixels left out (normalised
# RMSE, 0 = equal): before against after, and each against Inkscape's RGB EPS. Then the totals.
set -eu

tesvira=${TESVIRA:-build/tesvira}
inkscape=${INKSCAPE:-/usr/bin/inkscape}
gs=${GHOSTSCRIPT:-/usr/bin/gs}
drawing=${1:-/usr/share/inkscape/examples/gradient.svg}
[ $# -gt 0 ] && shift
if [ $# -eq 0 ]; then
    if [ "$drawing" = /usr/share/inkscape/examples/gradient.svg ]; then
        set -- rect1191 rect836 rect1176 path913 path956 path1082 g1134
    else
        set -- $(grep -o '<[a-z]* [^>]*id="[^"]*"' "$drawing" | grep -v '^<\(svg\|linearGradient\|radialGradient\|stop\|defs\) ' |
                 sed 's/.*id="\([^"]*\)"/\1/')
    fi
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tesvira-cmyk-eps-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

now() { date +%s.%N; }
cmyk="-dSAFER -dBATCH -dNOPAUSE -dNOCACHE -sDEVICE=eps2write -sColorConversionStrategy=CMYK -dProcessColorModel=/DeviceCMYK"
render() { "$gs" -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=png16m -r72 -o "$2" "$1" > /dev/null 2>&1; }
# Text boxes were too large before, and Inkscape's box is whole points, which moves the object by
# part of a point: the shared part is compared, its outermost pixels left out.
distance() {
    w=$(identify -format '%w\n%h\n' "$1" "$2" | awk 'NR % 2 == 1 { if (!w || $1 < w) w = $1 } END { print w }')
    h=$(identify -format '%w\n%h\n' "$1" "$2" | awk 'NR % 2 == 0 { if (!h || $1 < h) h = $1 } END { print h }')
    convert "$1" -gravity SouthWest -crop "${w}x${h}+0+0" +repage -shave 2x2 "$work/a.png" 2> /dev/null
    convert "$2" -gravity SouthWest -crop "${w}x${h}+0+0" +repage -shave 2x2 "$work/b.png" 2> /dev/null
    compare -metric RMSE "$work/a.png" "$work/b.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/' || true
}

printf '%-10s %12s %6s %6s | %11s %6s %6s | %8s %8s %8s\n' object "bytes before" "s" "gs s" "bytes after" "s" \
    "gs s" "bef~aft" "bef~rgb" "aft~rgb"
total_before=0; total_after=0; time_before=0; time_after=0; gs_before=0; gs_after=0
add() { awk "BEGIN { print $1 + $2 }"; }
for id in "$@"; do
    start=$(now)
    "$inkscape" --export-id="$id" --export-id-only --export-dpi=96 --export-type=pdf \
        --export-filename="$work/$id.pdf" "$drawing" > /dev/null 2>&1
    middle=$(now)
    # shellcheck disable=SC2086
    "$gs" $cmyk -sOutputFile="$work/$id-before.eps" "$work/$id.pdf" > /dev/null 2>&1
    end=$(now)
    before=$(awk "BEGIN { print $end - $start }"); gs_old=$(awk "BEGIN { print $end - $middle }")

    start=$(now)
    "$tesvira" "$drawing" -p "^$id\$" --eps --colorspace cmyk --render per-object -j 1 -q -o "$work/out" \
        > /dev/null 2>&1 || { echo "tesvira failed on $id" >&2; exit 1; }
    end=$(now)
    after=$(awk "BEGIN { print $end - $start }")
    cp "$work/out/EPS-CMYK/$id-CMYK.eps" "$work/$id-after.eps"

    # Ghostscript's part of the conversion now, on Inkscape's EPS as the job renders it.
    "$inkscape" --export-id="$id" --export-id-only --export-dpi=96 --export-type=eps \
        --export-filename="$work/$id.eps" "$drawing" > /dev/null 2>&1
    start=$(now)
    # shellcheck disable=SC2086
    "$gs" $cmyk -dAutoRotatePages=/None -dEPSCrop -sOutputFile="$work/$id-gs.eps" "$work/$id.eps" > /dev/null 2>&1
    gs_new=$(awk "BEGIN { print $(now) - $start }")

    for made in before after; do render "$work/$id-$made.eps" "$work/$id-$made.png"; done
    render "$work/$id.eps" "$work/$id-rgb.png"
    size_before=$(stat -c %s "$work/$id-before.eps")
    size_after=$(stat -c %s "$work/$id-after.eps")
    printf '%-10s %12d %6.2f %6.2f | %11d %6.2f %6.2f | %8.4f %8.4f %8.4f\n' "$id" "$size_before" "$before" "$gs_old" \
        "$size_after" "$after" "$gs_new" "$(distance "$work/$id-before.png" "$work/$id-after.png")" \
        "$(distance "$work/$id-before.png" "$work/$id-rgb.png")" "$(distance "$work/$id-after.png" "$work/$id-rgb.png")"
    total_before=$((total_before + size_before)); total_after=$((total_after + size_after))
    time_before=$(add "$time_before" "$before"); time_after=$(add "$time_after" "$after")
    gs_before=$(add "$gs_before" "$gs_old"); gs_after=$(add "$gs_after" "$gs_new")
done
printf '%-10s %12d %6.2f %6.2f | %11d %6.2f %6.2f |\n' total "$total_before" "$time_before" "$gs_before" "$total_after" \
    "$time_after" "$gs_after"

#!/bin/sh
# Whole runs of the headless command on one drawing, batched and one process per file, against
# Inkscape's own batches for the same files.
#
# Usage: bench/bench_render.sh [TESVIRA] [OBJECTS]
#   TESVIRA  the headless command (default: build/tesvira)
#   OBJECTS  objects in the generated drawing (default: 100)
#
# Every object goes to PNG, PDF, EPS and plain SVG with 2 programs at a time. Prints the wall time
# of each run and the ratios; the targets are batched within 1.5 x Inkscape's own batches and at
# least 10 x faster than one process per file.
#
# Then a CMYK print set (JPG, PDF and EPS in CMYK plus the booklet), batched, against the Inkscape
# work it needs alone (PNG and PDF of every object), and where its time goes: the Ghostscript calls
# it makes (one CMYK PDF and one CMYK EPS per object, the booklet), timed on their own, and the rest
# (image conversion, copies, checks).
# TESVIRA_BENCH_ONLY=print skips the first comparison.
set -eu

tesvira=${1:-build/tesvira}
objects=${2:-100}
inkscape=${INKSCAPE:-/usr/bin/inkscape}
work=$(mktemp -d "${TMPDIR:-/tmp}/tesvira-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

drawing="$work/objects.svg"
{
    rows=$(( (objects + 9) / 10 ))
    printf '<svg xmlns="http://www.w3.org/2000/svg" width="1100" height="%d">\n' $((rows * 110))
    i=1
    while [ "$i" -le "$objects" ]; do
        x=$(( (i - 1) % 10 * 110 )); y=$(( (i - 1) / 10 * 110 ))
        printf '<g id="obj%d"><rect x="%d" y="%d" width="96" height="96" rx="12" fill="#%02x%02x%02x"/>' \
            "$i" "$x" "$y" $(( i * 53 % 200 + 30 )) $(( i * 97 % 200 + 30 )) $(( i * 151 % 200 + 30 ))
        printf '<circle cx="%d" cy="%d" r="14" fill="#ffffff" fill-opacity="0.6"/></g>\n' $((x + 48)) $((y + 60))
        i=$((i + 1))
    done
    printf '</svg>\n'
} > "$drawing"

now() { date +%s.%N; }
count() { find "$1" -type f \( -name '*.png' -o -name '*.pdf' -o -name '*.eps' -o -name '*.svg' \) | wc -l; }

tesvira_run() {
    out="$work/$1"
    start=$(now)
    "$tesvira" "$drawing" -p '^obj' --png --pdf --eps --svg -j 2 --inkscape "$inkscape" --render "$1" \
        -o "$out" -q > /dev/null 2>&1 || { echo "tesvira --render $1 failed" >&2; exit 1; }
    end=$(now)
    made=$(count "$out")
    [ "$made" -eq $((4 * objects)) ] || { echo "tesvira --render $1 made $made files" >&2; exit 1; }
    awk "BEGIN { print $end - $start }"
}

# One process per format with every object's export; plain SVG reopens the drawing per object,
# as its export prunes the open document.
own_batch() {
    type=$1; out="$work/inkscape"
    actions=""
    i=1
    while [ "$i" -le "$objects" ]; do
        step="export-id:obj$i;export-id-only;export-dpi:96;export-type:$type;export-filename:$out/obj$i.$type"
        if [ "$type" = svg ]; then
            step="file-open:$drawing;$step;export-plain-svg;export-do;file-close"
        else
            step="$step;export-do"
        fi
        actions="$actions$step;"
        i=$((i + 1))
    done
    env -u DISPLAY -u WAYLAND_DISPLAY "$inkscape" "--actions=$actions" "$drawing" > /dev/null 2>&1
}

inkscape_run() {
    mkdir -p "$work/inkscape"
    start=$(now)
    own_batch png & own_batch pdf & wait
    own_batch eps & own_batch svg & wait
    end=$(now)
    made=$(count "$work/inkscape")
    [ "$made" -eq $((4 * objects)) ] || { echo "Inkscape's own batches made $made files" >&2; exit 1; }
    awk "BEGIN { print $end - $start }"
}

print_run() {
    out="$work/print"
    start=$(now)
    "$tesvira" "$drawing" -p '^obj' --jpg --pdf --eps --booklet --colorspace cmyk -j 2 --inkscape "$inkscape" \
        -o "$out" -q > /dev/null 2>&1 || { echo "tesvira print set failed" >&2; exit 1; }
    end=$(now)
    made=$(find "$out" -type f | wc -l)
    [ "$made" -eq $((3 * objects + 1)) ] || { echo "tesvira print set made $made files" >&2; exit 1; }
    awk "BEGIN { print $end - $start }"
}

print_inkscape_run() {
    rm -rf "$work/inkscape"; mkdir -p "$work/inkscape"
    start=$(now)
    own_batch png & own_batch pdf & wait
    end=$(now)
    awk "BEGIN { print $end - $start }"
}

# The Ghostscript calls of the print set, with the arguments the job gives them, 2 at a time.
print_ghostscript_run() {
    gs=${GHOSTSCRIPT:-/usr/bin/gs}
    pdfs="$work/inkscape"; cmyk="$work/gs"; mkdir -p "$cmyk"
    start=$(now)
    ls "$pdfs"/*.pdf | xargs -P 2 -I{} sh -c '
        b=$(basename "{}" .pdf)
        "$0" -dSAFER -dBATCH -dNOPAUSE -dNOCACHE -dQUIET -sDEVICE=pdfwrite -dProcessColorModel=/DeviceCMYK \
            -sColorConversionStrategy=CMYK -sOutputFile="$1/$b-cmyk.pdf" "{}"
        "$0" -dSAFER -dBATCH -dNOPAUSE -dNOCACHE -dQUIET -sDEVICE=eps2write -dProcessColorModel=/DeviceCMYK \
            -sColorConversionStrategy=CMYK -sOutputFile="$1/$b-CMYK.eps" "{}"' "$gs" "$cmyk"
    "$gs" -dSAFER -dBATCH -dNOPAUSE -dQUIET -sDEVICE=pdfwrite -sOutputFile="$cmyk/booklet.pdf" "$cmyk"/*-cmyk.pdf
    end=$(now)
    awk "BEGIN { print $end - $start }"
}

print_report() {
    print=$(print_run)
    alone=$(print_inkscape_run)
    ghost=$(print_ghostscript_run)
    printf 'CMYK print set (JPG, PDF, EPS in CMYK and the booklet), batched: %8.2f s (%.2f x the Inkscape work alone)\n' \
        "$print" "$(awk "BEGIN { print $print / $alone }")"
    printf '  Inkscape work alone (PNG and PDF batches):  %8.2f s\n' "$alone"
    printf '  its Ghostscript calls alone, 2 at a time:   %8.2f s\n' "$ghost"
    printf '  the rest (conversions, copies, checks):     %8.2f s\n' "$(awk "BEGIN { r = $print - $alone - $ghost; print r < 0 ? 0 : r }")"
}

if [ "${TESVIRA_BENCH_ONLY:-}" = print ]; then
    printf 'objects: %d, 2 at a time\n' "$objects"
    print_report
    exit 0
fi

own=$(inkscape_run)
batch=$(tesvira_run batch)
single=$(tesvira_run per-object)

printf 'objects: %d (%d files per run), 2 at a time\n' "$objects" $((4 * objects))
printf 'Tesvira batched:           %8.2f s  (%.2f x Inkscape'"'"'s own batches)\n' "$batch" "$(awk "BEGIN { print $batch / $own }")"
printf 'Tesvira one per file:      %8.2f s  (%.1f x batched)\n' "$single" "$(awk "BEGIN { print $single / $batch }")"
printf 'Inkscape'"'"'s own batches:    %8.2f s\n' "$own"
print_report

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

own=$(inkscape_run)
batch=$(tesvira_run batch)
single=$(tesvira_run per-object)

printf 'objects: %d (%d files per run), 2 at a time\n' "$objects" $((4 * objects))
printf 'Tesvira batched:           %8.2f s  (%.2f x Inkscape'"'"'s own batches)\n' "$batch" "$(awk "BEGIN { print $batch / $own }")"
printf 'Tesvira one per file:      %8.2f s  (%.1f x batched)\n' "$single" "$(awk "BEGIN { print $single / $batch }")"
printf 'Inkscape'"'"'s own batches:    %8.2f s\n' "$own"

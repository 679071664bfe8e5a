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
# Then a CMYK print set (JPG, PDF and EPS in CMYK plus the booklet), batched and one process per
# file, against the Inkscape work it needs alone (PNG and PDF of every object), and where its time
# goes: the Ghostscript work timed on its own, in groups as the job runs it and one call per file,
# and the rest (image conversion, copies, checks).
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
    out="$work/print-$1"
    start=$(now)
    "$tesvira" "$drawing" -p '^obj' --jpg --pdf --eps --booklet --colorspace cmyk -j 2 --inkscape "$inkscape" \
        --render "$1" -o "$out" -q > /dev/null 2>&1 || { echo "tesvira print set ($1) failed" >&2; exit 1; }
    end=$(now)
    made=$(find "$out" -type f | wc -l)
    [ "$made" -eq $((3 * objects + 1)) ] || { echo "tesvira print set ($1) made $made files" >&2; exit 1; }
    awk "BEGIN { print $end - $start }"
}

print_inkscape_run() {
    rm -rf "$work/inkscape"; mkdir -p "$work/inkscape"
    start=$(now)
    own_batch png & own_batch pdf & wait
    end=$(now)
    awk "BEGIN { print $end - $start }"
}

gs=${GHOSTSCRIPT:-/usr/bin/gs}
cmyk_flags="-dSAFER -dBATCH -dNOPAUSE -dNOCACHE -dQUIET -dProcessColorModel=/DeviceCMYK -sColorConversionStrategy=CMYK"

# The Ghostscript work of the print set one call per file, 2 at a time: one CMYK PDF and one CMYK
# EPS per object, then the booklet.
print_ghostscript_single() {
    cmyk="$work/gs-single"; rm -rf "$cmyk"; mkdir -p "$cmyk"
    start=$(now)
    ls "$work/inkscape"/*.pdf | xargs -P 2 -I{} sh -c '
        b=$(basename "{}" .pdf)
        "$0" $2 -sDEVICE=pdfwrite -sOutputFile="$1/$b-cmyk.pdf" "{}"
        "$0" $2 -sDEVICE=eps2write -sOutputFile="$1/$b-CMYK.eps" "{}"' "$gs" "$cmyk" "$cmyk_flags"
    "$gs" -dSAFER -dBATCH -dNOPAUSE -dQUIET -sDEVICE=pdfwrite -sOutputFile="$cmyk/booklet.pdf" "$cmyk"/*-cmyk.pdf
    end=$(now)
    awk "BEGIN { print $end - $start }"
}

# One group as the job converts it: every CMYK PDF in one run (the output switched between inputs),
# then every CMYK EPS in one run (numbered output, one page per input).
ghostscript_group() {
    dir="$work/gs-batched/$1"; shift
    mkdir -p "$dir/eps"
    sources="$*"
    n=0
    # The loop's list is read once, so the arguments can be rebuilt inside it.
    for source; do
        n=$((n + 1))
        if [ "$n" -eq 1 ]; then
            set -- -sOutputFile="$dir/1.pdf" "$source"
        else
            set -- "$@" -c "<< /OutputFile ($dir/$n.pdf) >> setpagedevice" -f "$source"
        fi
    done
    # shellcheck disable=SC2086
    "$gs" $cmyk_flags "--permit-file-write=$dir/" -sDEVICE=pdfwrite "$@"
    # shellcheck disable=SC2086
    "$gs" $cmyk_flags -sDEVICE=eps2write -dLastPage=1 -sOutputFile="$dir/eps/%06d.eps" $sources
}

print_ghostscript_batched() {
    rm -rf "$work/gs-batched"
    start=$(now)
    group=$(( (objects + 1) / 2 )); [ "$group" -gt 25 ] && group=25
    groups=$(ls "$work/inkscape"/*.pdf | awk -v g="$group" '{ printf "%s%s", (NR % g == 1 || g == 1) ? (NR > 1 ? "\n" : "") : " ", $0 } END { print "" }')
    g=0
    echo "$groups" | while read -r sources; do
        g=$((g + 1))
        # shellcheck disable=SC2086
        ghostscript_group "$g" $sources &
        [ $((g % 2)) -eq 0 ] && wait
    done
    wait
    "$gs" -dSAFER -dBATCH -dNOPAUSE -dQUIET -sDEVICE=pdfwrite -sOutputFile="$work/gs-batched/booklet.pdf" \
        $(find "$work/gs-batched" -name '*.pdf' ! -name booklet.pdf | sort)
    end=$(now)
    made=$(find "$work/gs-batched" -name '*.eps' | wc -l)
    [ "$made" -eq "$objects" ] || { echo "the Ghostscript groups made $made EPS files" >&2; exit 1; }
    awk "BEGIN { print $end - $start }"
}

print_report() {
    batched=$(print_run batch)
    single=$(print_run per-object)
    alone=$(print_inkscape_run)
    ghost_batched=$(print_ghostscript_batched)
    ghost_single=$(print_ghostscript_single)
    printf 'CMYK print set (JPG, PDF, EPS in CMYK and the booklet)\n'
    printf '  Tesvira batched:                            %8.2f s  (%.2f x the Inkscape work alone)\n' \
        "$batched" "$(awk "BEGIN { print $batched / $alone }")"
    printf '  Tesvira one process per file:               %8.2f s  (%.1f x batched)\n' \
        "$single" "$(awk "BEGIN { print $single / $batched }")"
    printf 'where the batched time goes:\n'
    printf '  Inkscape work alone (PNG and PDF batches):  %8.2f s\n' "$alone"
    printf '  Ghostscript work, grouped as the job does:  %8.2f s  (one call per file: %.2f s)\n' \
        "$ghost_batched" "$ghost_single"
    # Measured apart, each with both cores to itself: in the run they overlap a little.
    printf '  the rest (JPG conversion, copies, checks):  %8.2f s  (negative: the parts overlap in the run)\n' \
        "$(awk "BEGIN { print $batched - $alone - $ghost_batched }")"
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

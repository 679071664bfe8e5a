#!/bin/sh
# Time and bytes of 100 objects' CMYK PDFs made the usual way (Ghostscript converts Inkscape's PDFs)
# and print-ready (--pdfx: the PDFs rewritten through the output profile, no Ghostscript pass), with
# the images each route put in its files and how far each looks from the RGB PDFs.
#
# Usage: bench/bench_pdfx.sh [COUNT]
#   COUNT    objects in the drawing (default 100): cards of a cream ground, a translucent gradient,
#            black and grey text
#   TESVIRA  (environment) the headless command, default build/tesvira
#   THREADS  (environment) outside programs side by side, default 2
#
# One line per route: seconds of the whole run, bytes of all PDFs, images in them (pdfimages -list),
# and the mean difference of the first card rendered by Ghostscript at 300 dpi against its RGB PDF
# (ImageMagick's normalised mean absolute error, 0 = equal). The print-ready files each embed the
# output profile (Ghostscript's default CMYK profile is 187 KB, about 140 KB compressed): most of
# their bytes.
set -eu

tesvira=${TESVIRA:-build/tesvira}
threads=${THREADS:-2}
count=${1:-100}
work=$(mktemp -d "${TMPDIR:-/tmp}/tesvira-pdfx-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

drawing="$work/cards.svg"
{
    echo '<svg xmlns="http://www.w3.org/2000/svg" width="1000mm" height="1000mm" viewBox="0 0 1000 1000">'
    echo '<defs><linearGradient id="fade"><stop offset="0" stop-color="#1e90ff" stop-opacity="0.9"/>'
    echo '<stop offset="1" stop-color="#ff8c00" stop-opacity="0.2"/></linearGradient></defs>'
    i=0
    while [ $i -lt "$count" ]; do
        x=$(( (i % 10) * 100 )); y=$(( (i / 10) * 70 ))
        echo "<g id=\"card$i\"><rect x=\"$x\" y=\"$y\" width=\"91\" height=\"61\" fill=\"#f4efe0\"/>"
        echo "<rect x=\"$((x + 3))\" y=\"$((y + 35))\" width=\"85\" height=\"23\" fill=\"url(#fade)\"/>"
        echo "<text x=\"$((x + 9))\" y=\"$((y + 19))\" font-family=\"DejaVu Sans\" font-size=\"7\">Card $i</text>"
        echo "<text x=\"$((x + 9))\" y=\"$((y + 28))\" font-family=\"DejaVu Sans\" font-size=\"4\" fill=\"#808080\">Analyst</text></g>"
        i=$((i + 1))
    done
    echo '</svg>'
} > "$drawing"

now() { date +%s.%N; }
"$tesvira" "$drawing" -p '^card\d+$' --pdf -j "$threads" -q -o "$work/rgb"
gs -q -dBATCH -dNOPAUSE -sDEVICE=png16m -r300 -o "$work/rgb.png" "$work/rgb/PDF/card0.pdf"

printf '%-12s %8s %10s %7s %10s\n' route seconds bytes images "0~rgb"
for route in cmyk pdfx; do
    extra=""
    [ "$route" = pdfx ] && extra="--pdfx"
    start=$(now)
    # shellcheck disable=SC2086
    "$tesvira" "$drawing" -p '^card\d+$' --pdf --colorspace cmyk $extra -j "$threads" -q -o "$work/$route"
    seconds=$(awk "BEGIN { printf \"%.1f\", $(now) - $start }")
    bytes=$(cat "$work/$route"/PDF-CMYK/*.pdf | wc -c)
    images=0
    for pdf in "$work/$route"/PDF-CMYK/*.pdf; do
        images=$((images + $(pdfimages -list "$pdf" | tail -n +3 | wc -l)))
    done
    gs -q -dBATCH -dNOPAUSE -sDEVICE=png16m -r300 -o "$work/$route.png" "$work/$route/PDF-CMYK/card0-CMYK.pdf"
    difference=$(compare -metric MAE "$work/rgb.png" "$work/$route.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/' || true)
    printf '%-12s %8s %10s %7s %10s\n' "$route" "$seconds" "$bytes" "$images" "$difference"
done

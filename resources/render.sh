#!/usr/bin/env bash
# Renders the window's images from their vector sources into src/window/imgs/, at the pixel sizes
# the layouts are drawn for. Run after changing a drawing; the PNGs are committed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../src/window/imgs"
mkdir -p "$out"

# name  width  height  [export area x0:y0:x1:y1 in drawing units]
images=(
  "tesvira-qt 128 128"
  "ic_Add 100 100"
  "ic_extension 75 75"
  "ic_Export 100 100"
  "ic_Cancel 100 100"
  "ic_Remove 50 50"
  "ui_arrowDown 16 16"
  "ui_arrowUp 16 16"
  "img-bg-sections 481 135"
)

for entry in "${images[@]}"; do
  read -r name width height <<<"$entry"
  inkscape "$here/imgs/$name.svg" --export-type=png --export-width="$width" --export-height="$height" \
    --export-filename="$out/$name.png" 2>/dev/null
done

# The progress dialog's header shows a 400 x 42 strip of the main header's bands.
inkscape "$here/imgs/img-bg-sections.svg" --export-type=png --export-area=40:40:440:82 \
  --export-width=400 --export-height=42 --export-filename="$out/img-bg-sections_progressBar.png" 2>/dev/null

for png in "$out"/*.png; do
  identify -format '%f %wx%h\n' "$png"
done

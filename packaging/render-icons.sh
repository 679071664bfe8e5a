#!/usr/bin/env bash
# Renders the application icon's PNG sizes from resources/imgs/tesvira-qt.svg into packaging/icons/,
# named <size>.png. Run after changing the drawing; the PNGs are committed so that a build needs no
# Inkscape. The window's own icon (src/window/imgs/tesvira-qt.png) comes from the same drawing
# through resources/render.sh.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
svg="$here/../resources/imgs/tesvira-qt.svg"
out="$here/icons"
mkdir -p "$out"

for size in 48 128 256; do
  staged="$out/.$size.part.png"
  inkscape "$svg" --export-type=png --export-width="$size" --export-height="$size" \
    --export-filename="$staged" 2>/dev/null
  mv -f "$staged" "$out/$size.png"
done

for png in "$out"/*.png; do
  identify -format '%f %wx%h\n' "$png"
done

#!/usr/bin/env bash
# Installs what is missing, builds Tesvira and starts it on the example drawing.
# With a display: the window, tesvira-qt; extra arguments go to it (they replace the example's
# pre-fill when given). Without one: the headless command, tesvira, exports the example's icons
# to PNG and PDF into ./tesvira-export; extra arguments then go to tesvira instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TESVIRA_BUILD_DIR:-$root/build}"
"$root/scripts/bootstrap.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  "$root/scripts/build.sh" tesvira-qt tesvira
  example=0
  if [ $# -eq 0 ]; then
    example=1
    set -- "$root/examples/icons.svg" -p '^icon\d+$' -o "$PWD/tesvira-export" --png --pdf
  fi
  echo "No display found: exporting with the headless command instead of opening the window." >&2
  status=0
  "$build/tesvira" "$@" || status=$?
  if [ "$example" -eq 1 ] && [ "$status" -le 1 ]; then
    echo "Files are in $PWD/tesvira-export (see: ls -R tesvira-export)." >&2
    echo "To see the window, run it under a virtual display:" >&2
    echo "  xvfb-run -a -s '-screen 0 1280x800x24' $build/tesvira-qt $root/examples/icons.svg" >&2
  fi
  exit "$status"
fi
"$root/scripts/build.sh" tesvira-qt
if [ $# -eq 0 ]; then
  set -- "$root/examples/icons.svg" -p '^icon\d+$' -o "$HOME/tesvira-export/" --png --pdf
fi
exec "$build/tesvira-qt" "$@"

#!/usr/bin/env bash
# Installs what is missing, builds Tesvira and starts it on the example drawing.
# Extra arguments go to tesvira-qt (they replace the example's pre-fill when given).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TESVIRA_BUILD_DIR:-$root/build}"
"$root/scripts/bootstrap.sh"
"$root/scripts/build.sh" tesvira-qt
if [ $# -eq 0 ]; then
  set -- "$root/examples/icons.svg" -p '^icon\d+$' -o "$HOME/tesvira-export/" --png --pdf
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: Tesvira is a desktop program and needs one." >&2
  echo "Run it under a virtual display instead:" >&2
  echo "  xvfb-run -a -s '-screen 0 1280x800x24' $build/tesvira-qt $root/examples/icons.svg" >&2
  exit 1
fi
exec "$build/tesvira-qt" "$@"

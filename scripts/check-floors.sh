#!/usr/bin/env bash
# Fails when a source includes a room on a higher floor than its own, or when a front end reaches
# into the renderers or owns a run folder. The floors, from the bottom:
#   1 request, error, productinfo, buildconfig
#   2 process, selection, files, watch (the saves of a drawing)
#   3 documents, render, incremental
#   4 run (the run, the job and its stages, the watch session's rounds)
#   5 options, settings, update
#   6 the front ends: window, cli (they include nothing from render and create no run folder)
set -euo pipefail
cd "$(dirname "$0")/.."

floor_of() {
  case "$1" in
    request | error.h | error.cpp | productinfo.h | productinfo.cpp | buildconfig.h) echo 1 ;;
    process | selection | files | watch) echo 2 ;;
    documents | render | incremental) echo 3 ;;
    run) echo 4 ;;
    options | settings | update) echo 5 ;;
    *) echo 0 ;;
  esac
}

status=0
while IFS= read -r file; do
  room="${file#src/engine/}"
  room="${room%%/*}"
  own=$(floor_of "$room")
  if [ "$own" = 0 ]; then
    echo "check-floors: $file is in a room no floor names" >&2
    status=1
    continue
  fi
  while IFS= read -r included; do
    target="${included#engine/}"
    target="${target%%/*}"
    floor=$(floor_of "$target")
    if [ "$floor" = 0 ] || [ "$floor" -gt "$own" ]; then
      echo "check-floors: $file (floor $own) includes $included (floor $floor)" >&2
      status=1
    fi
  done < <(sed -n 's/^#include "\(engine\/[^"]*\)".*/\1/p' "$file")
done < <(git ls-files 'src/engine/*.h' 'src/engine/*.cpp')

if git grep -n '#include "engine/render/' -- src/window src/cli >&2; then
  echo "check-floors: a front end includes a renderer" >&2
  status=1
fi
if git grep -n 'RunFolder' -- src/window src/cli >&2; then
  echo "check-floors: a front end owns a run folder" >&2
  status=1
fi
exit $status

#!/usr/bin/env bash
# Lays out every tracked C and C++ source as .clang-format says.
#
#   scripts/format.sh            # rewrites the files in place
#   scripts/format.sh --check    # changes nothing; shows each place that would change and fails
#
# clang-format 16 is preferred; Debian 12's default clang-format (14) reads the same options.
# CLANG_FORMAT names another one.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
formatter="${CLANG_FORMAT:-$(command -v clang-format-16 || command -v clang-format || true)}"
if [ -z "$formatter" ]; then
  echo "format.sh: clang-format is not installed (apt-get install clang-format)" >&2
  exit 2
fi
mode=(-i)
if [ "${1:-}" = --check ]; then mode=(--dry-run --Werror); fi
cd "$root"
git ls-files -z -- '*.cpp' '*.h' '*.c' | xargs -0 "$formatter" --style=file "${mode[@]}" || exit 1

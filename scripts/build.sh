#!/usr/bin/env bash
# Configures and builds Tesvira into build/ (or $TESVIRA_BUILD_DIR). Arguments name the targets to
# build (default: everything, tests and benchmarks included).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TESVIRA_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"

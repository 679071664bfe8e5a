#!/usr/bin/env bash
# Installs what is missing, builds Tesvira and runs the whole test suite.
#
#   scripts/test.sh [CTEST ARGUMENTS]
#   TESVIRA_SANITIZE=address,undefined scripts/test.sh     # into build-asan/
#   TESVIRA_SANITIZE=thread scripts/test.sh                # into build-tsan/
#
# With TESVIRA_SANITIZE the whole project is built with those sanitizers into its own folder
# (benchmarks left out) and the suite runs with every report ending its program with a failure;
# leaks and races that lie wholly in third-party libraries are named in tools/sanitizers/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
sanitize="${TESVIRA_SANITIZE:-}"
if [ -z "$sanitize" ]; then
  build="${TESVIRA_BUILD_DIR:-$root/build}"
else
  case "$sanitize" in
    *address*) folder=build-asan ;;
    *thread*) folder=build-tsan ;;
    *) folder="build-san-${sanitize//,/-}" ;;
  esac
  build="${TESVIRA_BUILD_DIR:-$root/$folder}"
  export TESVIRA_BUILD_DIR="$build"
  # build.sh configures again without these; the cache keeps them.
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESVIRA_SANITIZE="$sanitize" \
    -DTESVIRA_BUILD_BENCH=OFF >/dev/null
  # CTest lists each program's cases by running it before the tests; that run needs the same
  # options as the tests get from their ENVIRONMENT property (tests/CMakeLists.txt).
  supp="$root/tools/sanitizers"
  export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1"
  export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp"
fi
"$root/scripts/bootstrap.sh"
"$root/scripts/build.sh"
cd "$build"
ctest --output-on-failure -j"$(nproc)" "$@"

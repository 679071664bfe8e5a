#!/usr/bin/env bash
# Builds the libFuzzer targets under fuzz/ with clang into build-fuzz/, replays every file of
# fuzz/corpus/, then fuzzes each target in turn for SECONDS (default 60; 0 replays the corpora only,
# as CI does).
#
#   scripts/fuzz.sh [SECONDS]
#
# Exits non-zero on any crash, sanitizer report (address, undefined behaviour), leak or timeout,
# leaving the input that caused it under build-fuzz/artifacts/<target>/. Keep such an input in
# fuzz/corpus/<target>/ once it is fixed, so the replay guards against its return.
# TESVIRA_FUZZ_BUILD names another build folder; TESVIRA_FUZZ_TARGETS a subset of the targets.
set -euo pipefail

SECONDS_PER_TARGET="${1:-60}"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TESVIRA_FUZZ_BUILD:-$ROOT/build-fuzz}"
TARGETS=(${TESVIRA_FUZZ_TARGETS:-selection configs options updatereply})

# The compiler and its fuzzing runtime are needed here only, not by the build or the test suite.
packages=(clang-16 libfuzzer-16-dev libclang-rt-16-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "fuzz: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
"$ROOT/scripts/bootstrap.sh" >/dev/null

# The engine and everything it is built from carry the sanitizers and the fuzzer's coverage
# counters; the targets add the fuzzer's main at link time (fuzz/CMakeLists.txt).
sanitize="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DTESVIRA_BUILD_FUZZ=ON -DTESVIRA_BUILD_TESTS=OFF -DTESVIRA_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j2 --target "${TARGETS[@]/#/fuzz_}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$ROOT/fuzz/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
# Reports name functions and lines only with a symbolizer at hand.
symbolizer="$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)"
[ -z "$symbolizer" ] || export ASAN_SYMBOLIZER_PATH="$symbolizer"

# Longest input per target: a small drawing with its pattern, a settings file, a command line and
# a server reply are all far below these.
max_len() {
  case "$1" in
    selection) echo 8192 ;;
    configs) echo 4096 ;;
    options) echo 1024 ;;
    updatereply) echo 4096 ;;
  esac
}

# The leak check names an allocation by the stack taken when it was made. The quick unwinder
# follows frame pointers and stops in Qt, which has none, so a suppression naming a Qt function
# (fuzz/lsan.supp) cannot match; the update reply target, whose leak report comes from Qt's JSON
# reader, takes the full unwinder at the cost of speed.
asan_options() {
  case "$1" in
    updatereply) echo "fast_unwind_on_malloc=0:$ASAN_OPTIONS" ;;
    *) echo "$ASAN_OPTIONS" ;;
  esac
}

status=0
summary=()
for target in "${TARGETS[@]}"; do
  binary="$BUILD/fuzz/fuzz_$target"
  seeds="$ROOT/fuzz/corpus/$target"
  work="$BUILD/corpus/$target"
  artifacts="$BUILD/artifacts/$target/"
  log="$BUILD/fuzz_$target.log"
  mkdir -p "$work" "$artifacts"

  echo "fuzz: $target: replaying $(find "$seeds" -type f | wc -l) corpus files"
  if ! ASAN_OPTIONS="$(asan_options "$target")" nice -n 10 "$binary" -timeout=25 -artifact_prefix="$artifacts" $(find "$seeds" -type f | sort) \
      >"$BUILD/replay_$target.log" 2>&1; then
    echo "fuzz: $target: a corpus file fails, see $BUILD/replay_$target.log" >&2
    tail -n 30 "$BUILD/replay_$target.log" >&2
    status=1
    continue
  fi

  if [ "$SECONDS_PER_TARGET" -eq 0 ]; then
    summary+=("$target: corpus replayed, ok")
    continue
  fi

  echo "fuzz: $target: fuzzing for ${SECONDS_PER_TARGET}s"
  # New inputs go to the work folder; the checked-in seeds are read only. One process, one core:
  # the targets run one after the other (-jobs would fork workers that log to the working folder).
  if ASAN_OPTIONS="$(asan_options "$target")" nice -n 10 "$binary" -max_total_time="$SECONDS_PER_TARGET" -max_len="$(max_len "$target")" \
      -timeout=25 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$artifacts" \
      "$work" "$seeds" >"$log" 2>&1; then
    result="ok"
  else
    result="FAILED (see $log and $artifacts)"
    tail -n 40 "$log" >&2
    status=1
  fi
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  summary+=("$target: ${SECONDS_PER_TARGET}s, ${execs:-?} executions, $result")
done

printf 'fuzz: %s\n' "${summary[@]}"
exit $status

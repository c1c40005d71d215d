#!/usr/bin/env bash
# Installs what is missing, builds Padloom warning-clean and runs every test: the sanitizer
# build (address + undefined) over the whole suite, the thread-sanitizer build over the
# concurrency tests, a short libFuzzer run of every fuzz harness (clang), then the normal
# build's full suite, whose summary closes the output.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi

configure() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" "${generator[@]}" -DPADLOOM_WERROR=ON "$@" >/dev/null
}

echo "== address + undefined sanitizers"
configure build/asan -DCMAKE_BUILD_TYPE=Debug -DPADLOOM_SANITIZE=address,undefined
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -j "$jobs" --output-on-failure --timeout 300 -LE "nosanitize"

echo "== thread sanitizer (concurrency tests)"
configure build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPADLOOM_SANITIZE=thread -DPADLOOM_WITH_QT=OFF
cmake --build build/tsan -j "$jobs" --target concurrency_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan -j "$jobs" --output-on-failure -L concurrency

echo "== fuzzing (clang, libFuzzer + address sanitizer)"
# Every fuzz_* program in build/fuzz/fuzz runs for a bounded time; new inputs go to a corpus
# in the build folder, seeded from fuzz/corpus/<thing> when that exists. Warnings are policed
# by the gcc builds above; clang's extra ones must not stop the fuzzing.
CC=clang CXX=clang++ configure build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPADLOOM_FUZZ=ON \
  -DPADLOOM_WITH_QT=OFF -DPADLOOM_BUILD_BENCH=OFF -DPADLOOM_WERROR=OFF
cmake --build build/fuzz -j "$jobs" --target fuzz
fuzz_seconds=${PADLOOM_FUZZ_SECONDS:-12}
for harness in build/fuzz/fuzz/fuzz_*; do
  [ -x "$harness" ] || continue
  thing=${harness##*/fuzz_}
  corpus=build/fuzz/corpus/$thing
  mkdir -p "$corpus"
  seeds=()
  if [ -d "fuzz/corpus/$thing" ]; then seeds=("fuzz/corpus/$thing"); fi
  log=build/fuzz/fuzz_$thing.log
  echo "-- fuzz_$thing for ${fuzz_seconds} s"
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 "$harness" -max_total_time="$fuzz_seconds" \
      -print_final_stats=1 -artifact_prefix=build/fuzz/ "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || tail -n 3 "$log"
  else
    cat "$log"
    echo "fuzz_$thing failed; the failing input is saved under build/fuzz/"
    exit 1
  fi
done

echo "== release build, full suite"
configure build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$jobs"
ctest --test-dir build/release -j "$jobs" --output-on-failure --timeout 300

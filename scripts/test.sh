#!/usr/bin/env bash
# Installs what is missing, builds Padloom warning-clean and runs every test: the sanitizer
# build (address + undefined) over the whole suite, the thread-sanitizer build over the
# concurrency tests, a short libFuzzer run of every fuzz harness (clang), then the normal
# build's full suite, whose summary closes the output.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

# A JACK server killed outright leaves its entry in JACK's shared memory registry, which holds
# eight servers and reclaims an entry only for a server of the same name: once eight stand, no
# test server starts. With no JACK server running at all nothing uses the registry, so what is
# left of it goes before the tests start their servers.
if ! pgrep -x jackd >/dev/null 2>&1; then
  find /dev/shm -maxdepth 1 -name 'jack*' -user "$(id -u)" -delete 2>/dev/null || true
fi

jobs=$(nproc)
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi

configure() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" "${generator[@]}" -DPADLOOM_WERROR=ON -DPADLOOM_BUILD_TESTS=ON -DPADLOOM_BUILD_BENCH=ON "$@" >/dev/null
}

# The tests that play through the private JACK server run in real time with the server in
# synchronous mode, where a client slowed down many times by the sanitizers can stall the
# whole graph for the tests after it; they run in the normal build below, and so do the tests
# that run the whole program in a window (Xvfb, the Wayland compositor): slowed down many
# times and starved by a busy machine, the program's first JACK client sometimes crashed in
# libjack, whose message thread is taken for failed when it has not started within a second.
# Labels of the tests the sanitizer build leaves to the normal build (why: above); their
# suites are not even built there.
sanitizer_skips="nosanitize;jack;wayland;app_xvfb"

echo "== address + undefined sanitizers"
# No benchmarks here: nothing runs them under the sanitizers, and building them costs minutes
# on a small machine.
# Built at -O1, which keeps the sanitizers' reports exact and runs the drawing-heavy tests about
# 2.5 times faster than -O0; GCC's "may be used uninitialized" guesses at -O1 misfire inside
# std::regex, so that one warning is left to the release build.
configure build/asan -DCMAKE_BUILD_TYPE=Debug -DPADLOOM_SANITIZE=address,undefined -DPADLOOM_BUILD_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" "-DCMAKE_C_FLAGS_DEBUG=-g -O1" -DCMAKE_CXX_FLAGS=-Wno-maybe-uninitialized \
  "-DPADLOOM_SKIP_TEST_LABELS=$sanitizer_skips"
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -j "$jobs" --output-on-failure --timeout 300 -LE "${sanitizer_skips//;/|}"

echo "== thread sanitizer (concurrency tests)"
configure build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPADLOOM_SANITIZE=thread -DPADLOOM_WITH_QT=OFF
cmake --build build/tsan -j "$jobs" --target concurrency_tests
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/support/tsan.supp" ctest --test-dir build/tsan -j "$jobs" --output-on-failure -L concurrency

echo "== fuzzing (clang, libFuzzer + address sanitizer)"
scripts/fuzz.sh "${PADLOOM_FUZZ_SECONDS:-12}"

echo "== release build"
configure build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$jobs"

# The tests that measure print their figures here, each run once, alone, so that the figures
# are not taken beside the rest of the suite; the full suite below leaves them out.
figure_tests="CallbackLoad|KeyToSound|WindowLoad"
figures_failed=0
figures() { # title, tests, the figure lines' pattern
  local log=build/release/figures.log
  echo "== $1"
  if ctest --test-dir build/release -R "$2" -V --output-on-failure >"$log" 2>&1; then
    grep -E "$3" "$log" || true
  else
    cat "$log"
    figures_failed=1
  fi
}
figures "audio callback load on the dummy JACK server (both decks playing)" CallbackLoad "Audio callback load"
# Key to sound on each sound server: from a key sent through XTest to the real window to the
# first sample above -40 dBFS where the program's sound leaves it; beside it, from a play
# command written in a test process to the first loud sample on the sink.
figures "key to sound" KeyToSound "Key to sound on|Play command to sound"
figures "window CPU load under Xvfb (idle, then both decks playing)" WindowLoad "Window CPU load"

echo "== release build, full suite"
ctest --test-dir build/release -j "$jobs" --output-on-failure --timeout 300 -E "$figure_tests"
if [ "$figures_failed" != 0 ]; then
  echo "A test that measures failed: see its output above."
  exit 1
fi

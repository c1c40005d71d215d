#!/usr/bin/env bash
# Fuzzes the track decoder for a bounded time: scripts/fuzz.sh [seconds, default 25].
# Builds with clang (libFuzzer + address sanitizer) in build/fuzz (warnings are gated by
# the gcc builds of scripts/test.sh, not here) and seeds the corpus with
# small files in every format the ffmpeg command can write here.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-25}

generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
CC=clang CXX=clang++ cmake -S . -B build/fuzz "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPADLOOM_FUZZ=ON -DPADLOOM_SANITIZE=address -DPADLOOM_WITH_QT=OFF -DPADLOOM_BUILD_BENCH=OFF \
  -DPADLOOM_WERROR=OFF >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target fuzz_decoder

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
make_seed() { # name, encoder arguments...
  local name=$1; shift
  ffmpeg -nostdin -v error -y -f lavfi -i "sine=f=440:d=0.05" -ac 2 "$@" "$work/corpus/$name" || true
}
make_seed s.wav -c:a pcm_s16le
make_seed f.wav -c:a pcm_f32le
make_seed a.aiff -c:a pcm_s16be
make_seed a.flac -c:a flac
make_seed a.mp3 -c:a libmp3lame -b:a 32k
make_seed a.m4a -c:a aac -b:a 32k
make_seed l.m4a -c:a alac
make_seed a.ogg -c:a libvorbis
make_seed a.opus -c:a libopus -b:a 16k

# Each input is decoded in memory; inputs are small, so the time limit per input is generous.
ASAN_OPTIONS=detect_leaks=1 build/fuzz/fuzz/fuzz_decoder "$work/corpus" \
  -max_total_time="$seconds" -max_len=16384 -timeout=20 -rss_limit_mb=2048 -print_final_stats=1

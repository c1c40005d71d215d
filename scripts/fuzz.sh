#!/usr/bin/env bash
# Runs every libFuzzer harness for a bounded time: scripts/fuzz.sh [seconds each, default 12].
# Builds them with clang (libFuzzer + address sanitizer) in build/fuzz; warnings are gated by
# the gcc builds of scripts/test.sh, not here. New inputs collect in build/fuzz/corpus/<thing>,
# seeded from fuzz/corpus/<thing>, and the decoder's seeds are small files in every format the
# ffmpeg command can write here.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-12}

generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
CC=clang CXX=clang++ cmake -S . -B build/fuzz "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPADLOOM_FUZZ=ON -DPADLOOM_WITH_QT=OFF -DPADLOOM_BUILD_BENCH=OFF -DPADLOOM_WERROR=OFF >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target fuzz

seeds=build/fuzz/seeds
mkdir -p "$seeds/decoder"
make_seed() { # name, encoder arguments...
  local name=$1; shift
  [ -s "$seeds/decoder/$name" ] && return 0
  ffmpeg -nostdin -v error -y -f lavfi -i "sine=f=440:d=0.05" -ac 2 "$@" "$seeds/decoder/$name" || true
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
# A float WavPack with ten NaN frames: the decoder hands them on, the loader must clean them.
[ -s "$seeds/decoder/nan.wv" ] || ffmpeg -nostdin -v error -y -f lavfi \
  -i "aevalsrc=exprs=if(between(n\\,100\\,109)\\,0/0\\,0.5*sin(440*2*PI*t)):d=0.05" -ac 2 \
  -c:a wavpack -sample_fmt fltp "$seeds/decoder/nan.wv" || true

for harness in build/fuzz/fuzz/fuzz_*; do
  [ -x "$harness" ] || continue
  thing=${harness##*/fuzz_}
  corpus=build/fuzz/corpus/$thing
  mkdir -p "$corpus"
  inputs=("$corpus")
  [ -d "fuzz/corpus/$thing" ] && inputs+=("fuzz/corpus/$thing")
  [ -d "$seeds/$thing" ] && inputs+=("$seeds/$thing")
  log=build/fuzz/fuzz_$thing.log
  echo "-- fuzz_$thing for ${seconds} s"
  # Inputs are small, so the time limit per input is generous.
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 "$harness" -max_total_time="$seconds" \
      -max_len=16384 -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix=build/fuzz/ "${inputs[@]}" >"$log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || tail -n 3 "$log"
  else
    cat "$log"
    echo "fuzz_$thing failed; the failing input is saved under build/fuzz/"
    exit 1
  fi
done

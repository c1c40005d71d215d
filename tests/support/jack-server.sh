#!/usr/bin/env bash
# Starts or stops the private JACK server (dummy driver, synchronous mode) that the audio and
# MIDI tests play into. Usage: jack-server.sh start|stop NAME STATE_DIR
set -euo pipefail
# The servers outlive this script: they must not keep the caller's pipes (a test's captured
# output) open, so every descriptor above standard error is closed first.
for fd in $(ls /proc/$$/fd); do
  if [ "$fd" -gt 2 ]; then eval "exec $fd>&-" 2>/dev/null || true; fi
done
action=$1 name=$2 state=$3
pidfile="$state/jackd-$name.pid"
export JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER="$name"

case "$action" in
start)
  mkdir -p "$state"
  if [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; then
    old=$(cat "$pidfile")
    kill "$old" || true
    gone=$((SECONDS + 30))
    while kill -0 "$old" 2>/dev/null && [ $SECONDS -lt $gone ]; do sleep 0.05; done
  fi
  # Real-time, as users run it (where the user may not, jackd says so and runs without): on a
  # busy machine a server in normal scheduling was sometimes left without the CPU for
  # seconds, and every client with it.
  jackd -S -n "$name" -d dummy -r 48000 -p 256 >"$state/jackd-$name.log" 2>&1 &
  echo $! >"$pidfile"
  # A second on a quiet machine; on two busy cores a fresh jackd can wait a minute for the CPU.
  deadline=$((SECONDS + 90))
  while [ $SECONDS -lt $deadline ]; do
    if timeout 15 jack_lsp >/dev/null 2>&1; then exit 0; fi
    sleep 0.1
  done
  echo "jackd did not come up within 90 s; its log:" >&2
  cat "$state/jackd-$name.log" >&2
  exit 1
  ;;
stop)
  if [ -f "$pidfile" ]; then
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$pidfile"
  fi
  ;;
*)
  echo "usage: $0 start|stop NAME STATE_DIR" >&2
  exit 2
  ;;
esac

#!/usr/bin/env bash
# Starts or stops a private PulseAudio daemon for the audio tests: one null sink named
# padloom-null (32-bit float, no hardware), its socket and files under STATE_DIR.
# Usage: pulseaudio-server.sh start|stop STATE_DIR [RATE]
set -euo pipefail
# The servers outlive this script: they must not keep the caller's pipes (a test's captured
# output) open, so every descriptor above standard error is closed first.
for fd in $(ls /proc/$$/fd); do
  if [ "$fd" -gt 2 ]; then eval "exec $fd>&-" 2>/dev/null || true; fi
done
action=$1 state=$(realpath -m "$2") rate=${3:-48000}
run="$state/run"
export XDG_RUNTIME_DIR="$run" PULSE_RUNTIME_PATH="$run/pulse" PULSE_STATE_PATH="$state/state"
export XDG_CONFIG_HOME="$state/config" HOME="$state/home" DISPLAY=
pidfile="$state/pulseaudio.pid"

stop_server() {
  [ -f "$pidfile" ] || return 0
  local pid; pid=$(cat "$pidfile")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$pidfile"
}

case "$action" in
start)
  stop_server
  mkdir -p "$run/pulse" "$PULSE_STATE_PATH" "$XDG_CONFIG_HOME/pulse" "$HOME"
  printf 'default-sample-rate = %s\nalternate-sample-rate = %s\nexit-idle-time = -1\n' \
    "$rate" "$rate" >"$XDG_CONFIG_HOME/pulse/daemon.conf"
  chmod 700 "$run"
  cat >"$state/padloom.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=padloom-null format=float32le rate=$rate channels=2
set-default-sink padloom-null
PA
  pulseaudio -n -F "$state/padloom.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --disallow-exit --system=false --log-target=stderr --realtime=true --high-priority=true \
    >"$state/pulseaudio.log" 2>&1 &
  echo $! >"$pidfile"
  for _ in $(seq 1 100); do
    if pactl info 2>/dev/null | grep -q "Default Sink: padloom-null"; then
      # An idle null sink renders two seconds ahead and does not always rewind for a new
      # stream, which then waits that long for its first request (a real device's sink does
      # rewind). A silent 20 ms stream keeps the sink at a latency a real one would run at;
      # it ends with the server.
      pacat --latency-msec=20 --format=float32le --rate="$rate" --channels=2 \
        --client-name=padloom-keepalive /dev/zero >/dev/null 2>&1 &
      # Ready once that stream plays: until then a test's first stream, and a recording of
      # the monitor, wait out the two seconds.
      for _ in $(seq 1 100); do
        if [ -n "$(pactl list short sink-inputs 2>/dev/null)" ]; then exit 0; fi
        sleep 0.05
      done
      echo "the keep-alive stream did not start" >&2
      exit 1
    fi
    kill -0 "$(cat "$pidfile")" 2>/dev/null || break
    sleep 0.1
  done
  echo "pulseaudio did not come up; its log:" >&2
  tail -n 20 "$state/pulseaudio.log" >&2
  exit 1
  ;;
stop)
  stop_server
  ;;
*)
  echo "usage: $0 start|stop STATE_DIR [RATE]" >&2
  exit 2
  ;;
esac

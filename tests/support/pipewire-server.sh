#!/usr/bin/env bash
# Starts or stops a private PipeWire session for the audio tests: pipewire with a null sink
# named padloom-null (no hardware), wireplumber and pipewire-pulse, on a private D-Bus session
# bus, with every socket, setting and state file under STATE_DIR.
# Usage: pipewire-server.sh start|stop STATE_DIR [RATE]
set -euo pipefail
# The servers outlive this script: they must not keep the caller's pipes (a test's captured
# output) open, so every descriptor above standard error is closed first.
for fd in $(ls /proc/$$/fd); do
  if [ "$fd" -gt 2 ]; then eval "exec $fd>&-" 2>/dev/null || true; fi
done
action=$1 state=$(realpath -m "$2") rate=${3:-48000}
run="$state/run"
export XDG_RUNTIME_DIR="$run" PIPEWIRE_RUNTIME_DIR="$run" PULSE_RUNTIME_PATH="$run/pulse"
export XDG_CONFIG_HOME="$state/config" XDG_STATE_HOME="$state/state" XDG_DATA_HOME="$state/data"
export HOME="$state/home" DISPLAY= WAYLAND_DISPLAY=
export PIPEWIRE_LOG_SYSTEMD=false

stop_all() { # the servers, and with "dbus" the session bus too
  for name in pipewire-pulse wireplumber pipewire "$@"; do
    local pidfile="$state/$name.pid"
    [ -f "$pidfile" ] || continue
    local pid; pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$pidfile"
  done
}

case "$action" in
start)
  stop_all
  # A killed server leaves its sockets behind: waiting for the file would let wireplumber try
  # the dead one, give up and leave every stream unlinked.
  rm -f "$run/pipewire-0" "$run/pipewire-0-manager"
  mkdir -p "$run/pulse" "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d" "$XDG_STATE_HOME" "$XDG_DATA_HOME" "$HOME"
  chmod 700 "$run"
  cat >"$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/padloom-null.conf" <<CONF
context.properties = {
    default.clock.rate = $rate
    default.clock.allowed-rates = [ $rate ]
    default.clock.min-quantum = 16
    support.dbus = false
}
context.objects = [
    { factory = adapter
      args = {
          factory.name = support.null-audio-sink
          node.name = padloom-null
          node.description = "Padloom test sink"
          media.class = Audio/Sink
          audio.position = [ FL FR ]
          audio.rate = $rate
          node.driver = true
          priority.driver = 30000
          priority.session = 30000
          monitor.channel-volumes = true
      }
    }
]
CONF
  # The session bus outlives restarts of the servers, as a desktop's does.
  if ! { [ -f "$state/dbus.pid" ] && kill -0 "$(cat "$state/dbus.pid")" 2>/dev/null; }; then
    rm -f "$run/bus"
    dbus-daemon --session --nofork --nopidfile --address="unix:path=$run/bus" >"$state/dbus.log" 2>&1 &
    echo $! >"$state/dbus.pid"
  fi
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$run/bus"
  for _ in $(seq 1 50); do [ -S "$run/bus" ] && break; sleep 0.1; done
  pipewire >"$state/pipewire.log" 2>&1 &
  echo $! >"$state/pipewire.pid"
  for _ in $(seq 1 50); do [ -S "$run/pipewire-0" ] && break; sleep 0.1; done
  wireplumber >"$state/wireplumber.log" 2>&1 &
  echo $! >"$state/wireplumber.pid"
  pipewire-pulse >"$state/pipewire-pulse.log" 2>&1 &
  echo $! >"$state/pipewire-pulse.pid"
  # Ready when the pulse side answers and lists the null sink as the default, and the session
  # manager runs and has chosen that sink (pipewire-pulse names a default without it, but no
  # stream is linked then). Generous: a loaded machine starts them slowly.
  for _ in $(seq 1 300); do
    if kill -0 "$(cat "$state/wireplumber.pid")" 2>/dev/null &&
      pw-metadata -n default 0 default.audio.sink 2>/dev/null | grep -q padloom-null &&
      pactl info 2>/dev/null | grep -q "Default Sink: padloom-null"; then exit 0; fi
    sleep 0.1
  done
  echo "the PipeWire session did not come up; its logs:" >&2
  tail -n 20 "$state"/*.log >&2
  exit 1
  ;;
stop)
  stop_all dbus
  ;;
*)
  echo "usage: $0 start|stop STATE_DIR [RATE]" >&2
  exit 2
  ;;
esac

#!/usr/bin/env bash
# Installs the Debian packages Padloom needs. `install-deps.sh run` installs what building and
# running need; `install-deps.sh test` (the default) adds what the tests need: test libraries,
# the servers and tools the tests start, and the encoders the fixtures are made with. Does
# nothing when all of them are present. Uses sudo when not run as root.
set -euo pipefail

want=${1:-test}
case "$want" in
  run|test) ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

run_packages=(
  # build
  cmake ninja-build g++ pkg-config
  # core
  nlohmann-json3-dev
  # decoding
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  # audio and MIDI: the sound servers' client libraries
  librtaudio-dev librtmidi-dev libjack-jackd2-dev libpipewire-0.3-dev libpulse-dev libasound2-dev
  # key lock: time-stretching
  libsoundtouch-dev
  # the headphone output's rate adjustment against another clock
  libsamplerate0-dev
  # real-time scheduling of the PulseAudio output's thread through rtkit
  libdbus-1-dev
  # window, drawing, fonts, hot key, touchpad
  qt6-base-dev libxcb1-dev libevdev-dev libudev-dev fonts-inter fonts-dejavu-extra
  # tags in Chinese, Japanese and Korean, which the fonts above lack
  fonts-noto-cjk
  # Qt's native Wayland platform, for Wayland sessions
  qt6-wayland
  # recording the mix: FLAC and WAV encoding
  libsndfile1-dev
  # the track library: SQLite, and the MIME globs that tell music files by extension
  libsqlite3-dev shared-mime-info
)

test_packages=(
  # build cache, test and benchmark libraries, clang for the fuzzers
  ccache libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  # the encoders the tests make their fixtures with
  ffmpeg
  # the sound servers the audio and MIDI tests start privately (null sinks, no hardware)
  jackd2 pipewire wireplumber pipewire-pulse pulseaudio pulseaudio-utils dbus
  # PipeWire's JACK library (pw-jack) and the load the dropout measurements run under
  pipewire-jack stress-ng
  # window tests (Openbox: a real window manager for the window pictures); Qt's SVG module
  # draws the icon for its test
  xvfb xdotool imagemagick openbox qt6-svg-dev
  # Wayland window tests: a headless compositor, its screenshot tool, the client library our
  # virtual keyboard is built on, and a private session bus for the shortcuts portal stand-in
  sway grim libwayland-dev dbus-daemon
  # the DJ program the controller-mode test plays into
  mixxx
  # the library tests hold a library's lock from another process with SQLite's shell
  sqlite3
  # the Debian package: built with CPack (dpkg-shlibdeps), checked, installed into a clean root
  dpkg-dev lintian desktop-file-utils appstream groff-base file debootstrap
)
# Node.js checks the Mixxx mapping script; a machine that already has node (with its own npm)
# keeps it, since Debian's nodejs and npm packages conflict with such installs.
if ! command -v node >/dev/null 2>&1; then test_packages+=(nodejs npm); fi

packages=("${run_packages[@]}")
if [ "$want" = test ]; then packages+=("${test_packages[@]}"); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
# Another package manager may hold the lock for a while (unattended upgrades): wait for it.
apt=($sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
"${apt[@]}" update -qq
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"

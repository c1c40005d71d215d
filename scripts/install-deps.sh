#!/usr/bin/env bash
# Installs every Debian package Padloom needs to build, run and test. Does nothing when all
# of them are present. Uses sudo when not run as root.
set -euo pipefail

packages=(
  # build and test
  cmake ninja-build g++ pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  # core
  nlohmann-json3-dev
  # decoding (and the encoders the tests make their fixtures with)
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev ffmpeg
  # audio and MIDI, and the JACK server the tests start
  librtaudio-dev librtmidi-dev libjack-jackd2-dev jackd2
  # window, drawing, fonts, hot key, touchpad
  qt6-base-dev libxcb1-dev libevdev-dev fonts-inter fonts-dejavu-extra
  # window tests (Openbox: a real window manager for the window pictures)
  xvfb xdotool imagemagick openbox
)
# Node.js checks the Mixxx mapping script; a machine that already has node (with its own npm)
# keeps it, since Debian's nodejs and npm packages conflict with such installs.
if ! command -v node >/dev/null 2>&1; then packages+=(nodejs npm); fi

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
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

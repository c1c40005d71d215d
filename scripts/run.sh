#!/usr/bin/env bash
# Installs what is missing, builds Padloom and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
cmake -S . -B build/release "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPADLOOM_BUILD_TESTS=OFF -DPADLOOM_BUILD_BENCH=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target padloom
# Pad mode reads the touchpad itself; offer the touchpad-only access rule once per build
# folder, when a person is at the terminal to answer.
asked=build/.touchpad-access-asked
if [ -t 0 ] && [ -z "${CI:-}" ] && [ ! -f /etc/udev/rules.d/70-padloom-touchpad.rules ] && [ ! -f "$asked" ]; then
  scripts/install-touchpad-access.sh || true
  touch "$asked"
fi
exec build/release/src/app/padloom "$@"

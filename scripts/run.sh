#!/usr/bin/env bash
# Installs what is missing, builds Padloom and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
cmake -S . -B build/release "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target padloom
exec build/release/src/app/padloom "$@"

#!/usr/bin/env bash
# Installs the JavaScript parser the mapping-script tests use into PREFIX (a folder in the
# build tree), once. Usage: node-tools.sh PREFIX
set -euo pipefail
prefix=$1
if [ -f "$prefix/node_modules/acorn/package.json" ]; then exit 0; fi
mkdir -p "$prefix"
npm install --prefix "$prefix" --no-audit --no-fund --no-save --silent acorn

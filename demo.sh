#!/usr/bin/env bash
# Builds NIXO and starts it on a demo desk in ./demo, set up on the first run
# (owner "Demo Owner", colour). Run it from anywhere: ./demo.sh
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
cmake -S . -B build -G Ninja
cmake --build build
if [ ! -e demo/NIXO.DB ]; then
  build/bin/nixo-setup --owner "Demo Owner" demo
fi
NIXO="$PWD/demo" exec build/bin/nixo

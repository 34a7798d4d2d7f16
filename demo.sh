#!/usr/bin/env bash
# Builds NIXO and starts it on a demo desk in ./demo, set up on the first run
# (owner "Demo Owner", colour, no password). Run it from anywhere: ./demo.sh
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
cmake -S . -B build -G Ninja
cmake --build build
if [ ! -e demo/NIXO.DB ]; then
  # No terminal for nixo-setup: the demo desk keeps the empty password.
  build/bin/nixo-setup --owner "Demo Owner" demo </dev/null >/dev/null
fi
# The primary password is bytes 10 to 29 of the data file: all blanks while none is set.
if [ -z "$(dd if=demo/NIXO.DB bs=1 skip=10 count=20 2>/dev/null | tr -d ' ')" ]; then
  echo "Demo desk: no password is set, so Enter alone at the password box gets you in."
  sleep 2
fi
NIXO="$PWD/demo" exec build/bin/nixo

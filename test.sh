#!/usr/bin/env bash
# Builds NIXO and runs every test. Side by side, a second build in
# build-asan runs the tests again under the address and undefined-behaviour
# sanitizers (the end-to-end cases in a real terminal stay out of that run).
# NIXO_JOBS sets how many jobs both share (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
jobs=${NIXO_JOBS:-$(nproc)}
half=$(( jobs > 1 ? jobs / 2 : 1 ))

# Warnings are errors in the first build; GCC's flow analysis mistakes some
# of the sanitizers' instrumented code for faults, so not in this one.
sanitized() {
  cmake -S . -B build-asan -G Ninja -DNIXO_WERROR=OFF -DNIXO_SANITIZE=ON >/dev/null
  cmake --build build-asan -j"$half" >build-asan/build.log 2>&1 || { cat build-asan/build.log; return 1; }
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
    ctest --test-dir build-asan --output-on-failure -j"$half" -LE e2e
}
mkdir -p build-asan
sanitized >build-asan/test.log 2>&1 &
sanitizer_run=$!

status=0
{ cmake -S . -B build -G Ninja -DNIXO_WERROR=ON &&
  cmake --build build -j"$half" &&
  ctest --test-dir build --output-on-failure -j"$half"; } || status=1

echo "== Under the sanitizers (build-asan):"
if wait "$sanitizer_run"; then
  sed -n '/tests passed/,$p' build-asan/test.log
else
  cat build-asan/test.log
  status=1
fi
exit $status

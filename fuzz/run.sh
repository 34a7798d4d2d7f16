#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for FUZZ_SECONDS (default
# 600) on a copy of its corpus. New inputs that add coverage are printed, not
# kept; a crash leaves its input in build-fuzz/findings/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-600}
cmake -S . -B build-fuzz -G Ninja -DNIXO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(fuzz_data_file fuzz_picture fuzz_key_decoder)
cmake --build build-fuzz --target "${targets[@]}"
mkdir -p build-fuzz/findings
status=0
for t in "${targets[@]}"; do
  work=$(mktemp -d)
  cp -r "fuzz/corpus/$t/." "$work/" 2>/dev/null || true
  echo "== $t for ${seconds}s"
  if ! (cd build-fuzz/findings && ../fuzz/"$t" -max_total_time="$seconds" -timeout=5 \
          -rss_limit_mb=2048 -print_final_stats=1 "$work" 2>&1 | tail -n 12); then
    status=1
  fi
  rm -rf "$work"
done
exit $status

#!/usr/bin/env bash
# Builds the fuzz targets with clang 14 in build-fuzz and runs them side by
# side for FUZZ_SECONDS each (default 600): all of them, or those named on the
# command line. Each starts from its seeds in fuzz/corpus/<target> and the
# inputs earlier runs found, kept in build-fuzz/corpus/<target>. A finding
# (crash, hang, leak, sanitizer report) leaves its input in
# build-fuzz/findings/<target>/ and fails the run; each target's log is
# build-fuzz/logs/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-600}
all=(fuzz_data_file fuzz_desk fuzz_picture fuzz_key_decoder)
if [ $# -gt 0 ]; then targets=("$@"); else targets=("${all[@]}"); fi

# Every sanitizer report is a finding. The standard containers check their
# indexes in every build (cmake/Hardening.cmake): a write past a screen row
# inside the screen object would otherwise go unseen by the address
# sanitizer.
cmake -S . -B build-fuzz -G Ninja -DNIXO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14 \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS=-fno-sanitize-recover=all >/dev/null
cmake --build build-fuzz --target "${targets[@]}"

# Longest input per target: a data file of a little more than one block of
# the store's reads (216 records), a whole picture and then some.
max_len() {
  case $1 in
    fuzz_data_file) echo 70000 ;;
    fuzz_desk) echo 8192 ;;
    fuzz_picture) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
mkdir -p build-fuzz/logs
pids=()
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t" "build-fuzz/findings/$t"
  (cd "build-fuzz/findings/$t" &&
     exec ../../fuzz/"$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
          -max_len="$(max_len "$t")" -print_final_stats=1 \
          "../../corpus/$t" "../../../fuzz/corpus/$t") >"build-fuzz/logs/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then result=ok; else result=FINDING; status=1; fi
  echo "== $t: $result"
  grep -E '^#[0-9]+.*DONE|^stat::|^Done ' "build-fuzz/logs/$t.log" || tail -n 30 "build-fuzz/logs/$t.log"
done
exit $status

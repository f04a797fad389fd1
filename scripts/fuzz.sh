#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer and UBSan, in build-asan
# with the sanitizer tests), then runs each target on its committed corpus
# (fuzz/corpus/<name>) and fuzzes it for SECONDS (default 20); 0 replays the
# corpus only.
# FUZZ_JOBS targets run at once (default: half the cores); FUZZ_TARGETS
# names some of them. Inputs the runs add are kept in
# build-asan/fuzz-work/<name>, logs and faulting inputs in
# build-asan/fuzz-logs. Answers non-zero when any target found a fault.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
# libFuzzer reads a total time of 0 as no limit: a replay is -runs=0.
if [ "$seconds" = 0 ]; then limit=-runs=0; else limit=-max_total_time=$seconds; fi
# A target that hangs outside an input (at its start or exit) is ended too:
# -timeout only watches the inputs.
deadline=$(( seconds + 600 ))
cores=$(nproc)
jobs=${FUZZ_JOBS:-$(( cores > 1 ? cores / 2 : 1 ))}

CC=clang CXX=clang++ BUILD_DIR=build-asan TARGETS=fuzz_targets bash scripts/build.sh \
  -DCMAKE_BUILD_TYPE=Debug -DRUNNER_SANITIZE=ON -DRUNNER_FUZZ=ON -DRUNNER_BUILD_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

bin=build-asan/fuzz
work=build-asan/fuzz-work
logs=build-asan/fuzz-logs
mkdir -p "$work" "$logs"
rm -f "$logs"/*.log "$logs"/*.summary
# The targets' save areas: a run that finds a fault leaves its own behind.
export TMPDIR=$PWD/build-asan/fuzz-tmp
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

if [ -n "${FUZZ_TARGETS:-}" ]; then
  targets=$FUZZ_TARGETS
else
  targets=$(find "$bin" -maxdepth 1 -type f -perm -u+x -printf '%f\n' | sort)
fi

# Dynamic TLS tracking off, as in the test command (scripts/test.sh says why).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy

# One target: one run that first executes every input it is given (the
# committed corpus and what earlier runs kept), then fuzzes. One summary line.
# Every input, replayed or made, runs under a time-out and a memory limit
# (resident memory, and any one allocation): one past either is a fault.
run_one() {
  local name=$1 corpus=fuzz/corpus/$1 log=$logs/$1.log status=ok
  mkdir -p "$work/$name" "$corpus"
  timeout -k 10 "$deadline" "$bin/$name" "$limit" -timeout=10 -rss_limit_mb=1024 -print_final_stats=1 \
    -artifact_prefix="$logs/$name-" "$work/$name" "$corpus" >"$log" 2>&1 || status=FAULT
  local runs cov
  runs=$(grep -a -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  cov=$(grep -a -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  printf '%-20s %-5s %10s runs %7s edges\n' "$name" "$status" "${runs:-0}" "${cov:-?}" | tee "$logs/$name.summary"
  [ "$status" = ok ] || { echo "--- $log:"; grep -a -E -A30 'ERROR|runtime error|deadly|timeout|leak' "$log" | head -60; }
}
export -f run_one
export bin work logs limit deadline

failed=0
printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'run_one {}' || failed=1
if grep -q FAULT "$logs"/*.summary; then failed=1; fi
exit $failed

#!/bin/bash
# Runs interp_bench's five programs and runner_bench's byte-code step of
# 10,000 instances and, when Debian's lua5.4 is installed, the same six in
# Lua 5.4, and prints the seconds of each (of one step for "step") and the
# ratios (ours / Lua's). Usage: bench/interp_compare.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
bench=$build/bench/interp_bench
[ -x "$bench" ] || { echo "no $bench: build the interp_bench target" >&2; exit 1; }
lua=$(command -v lua5.4 || true)
# CPU seconds on both sides (Lua's programs time themselves with os.clock).
ours=$("$bench" --benchmark_format=csv 2>/dev/null | awk -F, '/^"BM_/ { gsub(/"/, "", $1); sub(/\/.*/, "", $1); printf "%s %.6f\n", $1, $4 / 1000 }')
printf "%-8s %12s %12s %8s\n" program ours_s lua_s ratio
for name in arith calls concat hash with; do
    key="BM_$(echo "${name:0:1}" | tr a-z A-Z)${name:1}"
    mine=$(echo "$ours" | awk -v k="$key" '$1 == k { print $2 }')
    if [ -n "$lua" ]; then
        theirs=$("$lua" "$here/lua/$name.lua" | awk '{ print $1 }')
        ratio=$(awk -v a="$mine" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
        printf "%-8s %12s %12s %8s\n" "$name" "$mine" "$theirs" "$ratio"
    else
        printf "%-8s %12s %12s %8s\n" "$name" "$mine" "-" "-"
    fi
done
# The step: CPU microseconds per step from runner_bench, when it is built.
step_bench=$build/bench/runner_bench
if [ -x "$step_bench" ]; then
    mine=$("$step_bench" --benchmark_filter=BM_ByteCodeStep10000Instances --benchmark_format=csv 2>/dev/null |
        awk -F, '/^"BM_/ { printf "%.6f", $4 / 1000000 }')
    if [ -n "$lua" ]; then
        theirs=$("$lua" "$here/lua/runner_step.lua" | awk '{ print $1 }')
        ratio=$(awk -v a="$mine" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
        printf "%-8s %12s %12s %8s\n" step "$mine" "$theirs" "$ratio"
    else
        printf "%-8s %12s %12s %8s\n" step "$mine" "-" "-"
    fi
fi
[ -n "$lua" ] || echo "lua5.4 is not installed: our figures alone"

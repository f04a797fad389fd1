#!/bin/bash
# Runs interp_bench's five programs and runner_bench's byte-code step of
# 10,000 instances and, when Debian's luajit and lua5.4 are installed, the
# same six in LuaJIT with its compiler off (its interpreter, `-joff`) and in
# Lua 5.4. Prints the CPU seconds of each (of one step for "step"), the median
# of RUNS runs (3 unless given), and the ratios ours / theirs.
# Usage: bench/interp_compare.sh [BUILD_DIR] [RUNS]
set -euo pipefail
# Both sides run on one CPU: the cores of a shared machine differ in speed.
if [ -z "${INTERP_COMPARE_PINNED:-}" ] && command -v taskset > /dev/null; then
    cpu=$(awk '{ print $39 }' /proc/self/stat)
    INTERP_COMPARE_PINNED=1 exec taskset -c "$cpu" bash "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${2:-3}
bench=$build/bench/interp_bench
[ -x "$bench" ] || { echo "no $bench: build the interp_bench target" >&2; exit 1; }
luajit=$(command -v luajit || true)
lua=$(command -v lua5.4 || true)

# The median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) exit; print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Seconds of a Lua program: the first number it prints, median of the runs.
peer() {
    local interpreter=$1 program=$2
    for _ in $(seq "$runs"); do $interpreter "$here/lua/$program.lua" | awk '{ print $1 }'; done | median
}
ratio() { [ -n "$2" ] && awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }' || echo -; }

# CPU seconds on every side (the Lua programs time themselves with os.clock).
ours=$("$bench" --benchmark_repetitions="$runs" --benchmark_format=csv 2>/dev/null |
    awk -F, '/^"BM_[A-Za-z]*(\/[^_"]*)?_median"/ { gsub(/"/, "", $1); sub(/\/.*/, "", $1); sub(/_median$/, "", $1); printf "%s %.6f\n", $1, $4 / 1000 }')
printf "%-8s %10s %10s %10s %8s %8s\n" program ours_s luajit_s lua_s x_luajit x_lua
row() {
    local name=$1 mine=$2 jit=- plain=-
    if [ -n "$luajit" ]; then jit=$(peer "$luajit -joff" "$3"); fi
    if [ -n "$lua" ]; then plain=$(peer "$lua" "$3"); fi
    printf "%-8s %10s %10s %10s %8s %8s\n" "$name" "$mine" "$jit" "$plain" \
        "$(ratio "$mine" "${jit#-}")" "$(ratio "$mine" "${plain#-}")"
}
for name in arith calls concat hash with; do
    key=BM_$(echo "$name" | sed -E 's/(^|_)([a-z])/\U\2/g')
    row "$name" "$(echo "$ours" | awk -v k="$key" '$1 == k { print $2 }')" "$name"
done
# The step: CPU seconds of one step from runner_bench, when it is built.
step_bench=$build/bench/runner_bench
if [ -x "$step_bench" ]; then
    mine=$("$step_bench" --benchmark_filter='BM_ByteCodeStep10000Instances$' --benchmark_repetitions="$runs" \
        --benchmark_format=csv 2>/dev/null | awk -F, '/_median"/ { printf "%.6f", $4 / 1000000 }')
    row step "$mine" runner_step
fi
[ -n "$luajit" ] || echo "luajit is not installed (scripts/deps.sh --bench installs it): no LuaJIT column"
[ -n "$lua" ] || echo "lua5.4 is not installed (scripts/deps.sh --bench installs it): no Lua 5.4 column"

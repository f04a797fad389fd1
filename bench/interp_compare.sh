#!/bin/bash
# Runs game_code_bench's programs (a game's own code run by the runner as it
# runs a game), then interp_bench's five programs (the interpreter with the
# script layer's own fixed-slot locals and no game; "with" in a started game)
# and runner_bench's byte-code step of 10,000 instances and, when Debian's
# luajit and lua5.4 are installed, their twins in bench/lua (game_NAME.lua
# for the game's) in LuaJIT with its compiler off (its interpreter, `-joff`)
# and in Lua 5.4. Prints the CPU seconds of each (of one step for "step"),
# the median of RUNS rounds (3 unless given), and the ratios ours / theirs,
# the game's rows first. A round runs every side once, each game program's
# sides back to back, so a machine that slows down for a while slows a
# program's sides alike. A benchmark of ours that fails its
# own check is named and has no figure.
# Usage: bench/interp_compare.sh [BUILD_DIR] [RUNS]
set -euo pipefail
# Every side runs on one CPU: the cores of a shared machine differ in speed.
if [ -z "${INTERP_COMPARE_PINNED:-}" ] && command -v taskset > /dev/null; then
    cpu=$(awk '{ print $39 }' /proc/self/stat)
    INTERP_COMPARE_PINNED=1 exec taskset -c "$cpu" bash "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${2:-3}
bench=$build/bench/interp_bench
step_bench=$build/bench/runner_bench
game_bench=$build/bench/game_code_bench
[ -x "$bench" ] || { echo "no $bench: build the interp_bench target" >&2; exit 1; }
luajit=$(command -v luajit || true)
lua=$(command -v lua5.4 || true)
# The game's rows: its benchmarks' names after BM_, and in small letters.
game_raw=""
[ -x "$game_bench" ] && game_raw=$("$game_bench" --benchmark_list_tests 2>/dev/null | sed -n 's/^BM_//p' | tr '\n' ' ')
game_names=$(echo "$game_raw" | tr 'A-Z' 'a-z')
names="arith calls concat hash with"
[ -x "$step_bench" ] && names="$names step"
times=$(mktemp -d)
trap 'rm -rf "$times"' EXIT

# Our CSV rows as seconds (the time unit over `scale`) into ours.NAME, NAME
# the benchmark's short name or `only` (only the row NAME `want` when one is
# given). A benchmark that failed its own check has no time: it is named on
# stderr and counts as not run.
ours='/^"BM_/ { name = $1; gsub(/"/, "", name); sub(/\/.*/, "", name); sub(/^BM_/, "", name);
              name = only != "" ? only : tolower(name);
              if (want != "" && name != want) next;
              if ($9 == "true" || $4 == "") { print "ours " name " failed: " $10 > "/dev/stderr"; next }
              print $4 / scale >> (d "/ours." name) }'

# Each Lua twin of NAME (PROGRAM.lua) once per interpreter; they time
# themselves with os.clock.
theirs() {
    [ -n "$luajit" ] && "$luajit" -joff "$here/lua/$2.lua" | awk '{ print $1 }' >> "$times/luajit.$1"
    [ -n "$lua" ] && "$lua" "$here/lua/$2.lua" | awk '{ print $1 }' >> "$times/lua.$1"
    return 0
}

# One round: each game program on every side back to back (ours in CPU
# seconds from Google Benchmark), so that a machine slowing down for a few
# seconds slows a program's sides alike; then the harness's programs and the
# step (from runner_bench), and their twins.
for _ in $(seq "$runs"); do
    for raw in $game_raw; do
        name=$(echo "$raw" | tr 'A-Z' 'a-z')
        "$game_bench" --benchmark_format=csv --benchmark_filter="^BM_$raw\$" 2>/dev/null |
            awk -F, -v d="$times" -v scale=1000 -v only= -v want="$name" "$ours"
        theirs "$name" "game_$name"
    done
    "$bench" --benchmark_format=csv 2>/dev/null | awk -F, -v d="$times" -v scale=1000 -v only= "$ours"
    if [ -x "$step_bench" ]; then
        "$step_bench" --benchmark_filter='BM_ByteCodeStep10000Instances$' --benchmark_format=csv 2>/dev/null |
            awk -F, -v d="$times" -v scale=1000000 -v only=step "$ours"
    fi
    for name in $names; do
        program=$name
        [ "$name" = step ] && program=runner_step
        theirs "$name" "$program"
    done
done

# The median of a side's times, or "-" without them.
median() {
    [ -s "$1" ] || { echo -; return; }
    sort -g "$1" | awk '{ v[NR] = $1 } END { printf "%.6g\n", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ratio() { [ "$1" != - ] && [ "$2" != - ] && awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }' || echo -; }
printf "%-15s %10s %10s %10s %8s %8s\n" program ours_s luajit_s lua_s x_luajit x_lua
for name in $game_names $names; do
    mine=$(median "$times/ours.$name") jit=$(median "$times/luajit.$name") plain=$(median "$times/lua.$name")
    printf "%-15s %10s %10s %10s %8s %8s\n" "$name" "$mine" "$jit" "$plain" "$(ratio "$mine" "$jit")" "$(ratio "$mine" "$plain")"
done
[ -n "$luajit" ] || echo "luajit is not installed (scripts/deps.sh --bench installs it): no LuaJIT column"
[ -n "$lua" ] || echo "lua5.4 is not installed (scripts/deps.sh --bench installs it): no Lua 5.4 column"

#!/bin/bash
# Times the game-code corpus (bench/corpus/*.gc, compiled by
# bench/game_corpus.py): each program, in each of its shapes, is built as a
# game by `datafile build` and run by `runner -headless` (its room's
# creation code runs the program RUNS times and prints the answer), beside
# its Lua twin under `luajit -joff` and `lua5.4`. Every side's time is CPU
# time, as the twins' os.clock gives it: ours is the runner's CPU seconds
# with RUNS runs less those of the same game with none, over RUNS (the
# game's own get_timer is the wall clock, which a loaded machine stretches).
# Every side is pinned to one CPU and a round runs a program's sides back to
# back; prints the median over ROUNDS rounds (3 unless given) and the ratios
# ours / theirs. A program whose answer differs from its twin's, or that
# fails, is named on stderr and has no figure. Rows past the first
# arguments name programs (NAME or NAME/SHAPE) to run; all when none.
# GAME_CORPUS_BEFORE=DIR (a folder with an earlier build's runner) runs
# that runner too, in the same rounds, for a before-and-after table.
# Usage: bench/game_corpus.sh [BUILD_DIR] [ROUNDS] [ROW...]
set -euo pipefail
if [ -z "${GAME_CORPUS_PINNED:-}" ] && command -v taskset > /dev/null; then
    cpu=$(awk '{ print $39 }' /proc/self/stat)
    GAME_CORPUS_PINNED=1 exec taskset -c "$cpu" bash "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
rounds=${2:-3}
shift $(($# < 2 ? $# : 2))
runner=$build/runner datafile=$build/datafile
[ -x "$runner" ] && [ -x "$datafile" ] || { echo "build the runner_exe and datafile_exe targets in $build" >&2; exit 1; }
luajit=$(command -v luajit || true)
lua=$(command -v lua5.4 || true)
# GAME_CORPUS_KEEP=DIR keeps each row's game, twin and outputs in DIR.
if [ -n "${GAME_CORPUS_KEEP:-}" ]; then
    work=$GAME_CORPUS_KEEP
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
rows=$(python3 "$here/game_corpus.py" list | awk '{ print $1 }')
[ $# -gt 0 ] && rows="$*"

# Builds ROW's game and twin for RUNS runs into DIR.
prepare() {
    python3 "$here/game_corpus.py" build "$1" "$2" "$3" &&
        "$datafile" build "$2/game.json" -o "$2/game.win" > "$2/build.txt" 2>&1 &&
        python3 "$here/game_corpus.py" build "$1" "$2/zero" 0 &&
        "$datafile" build "$2/zero/game.json" -o "$2/zero.win" > "$2/build.txt" 2>&1
}
# The CPU seconds (user and system) of a run of GAME by RUNNER in DIR.
cpu() {
    local TIMEFORMAT='%U %S'
    { time (cd "$1" && timeout -k 5 600 "$2" -headless -game "$3" -output cpu.txt > /dev/null 2>&1 || true); } 2>&1 |
        awk 'NF == 2 { t = $1 + $2 } END { print t }'
}
# Ours: the output lines of a run, then corpus_cpu, the CPU seconds of one
# run of the program (RUNS runs less none, over RUNS).
ours_cpu() {
    local dir=$1 runner=${2:-$runner} with without
    with=$(cpu "$dir" "$runner" game.win)
    grep '^corpus_' "$dir/cpu.txt" || true
    rm -f "$dir/cpu.txt"
    without=$(cpu "$dir" "$runner" zero.win)
    rm -f "$dir/cpu.txt"
    awk -v a="$with" -v b="$without" -v r="$(cat "$dir/runs")" 'BEGIN { printf "corpus_cpu %.9f\n", (a - b) / r }'
}
# A side's output (corpus_time S, corpus_answer A) into FILE.
ours() { (cd "$1" && rm -f out.txt && timeout -k 5 600 "${2:-$runner}" -headless -game game.win -output out.txt > /dev/null 2>&1; grep '^corpus_' out.txt || true); }
key() { echo "$1" | tr '/+' '__'; }

for row in $rows; do
    dir=$work/$(key "$row")
    # About a second of runs on our side (from one run's time), at least one.
    prepare "$row" "$dir" 1 || { echo "$row: does not build" >&2; continue; }
    one=$(ours "$dir" | awk '$1 == "corpus_time" { print $2 }')
    [ -n "$one" ] || { echo "$row: did not run (see $dir)" >&2; continue; }
    runs=$(awk -v t="$one" 'BEGIN { r = int(1 / (t > 0 ? t : 1)); print r < 1 ? 1 : r }')
    prepare "$row" "$dir" "$runs"
    echo "$runs" > "$dir/runs"
done

answer() { awk '$1 == "corpus_answer" { $1 = ""; sub(/^ /, ""); print }' "$1"; }
# Two answers alike: texts equal, numbers within a part in 10^6 (the
# geometry built-ins work in single precision, as the runner's do).
same() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (a == b) exit 0; if (a + 0 != a || b + 0 != b) exit 1;
        d = a - b; if (d < 0) d = -d; m = (a < 0 ? -a : a); exit !(d <= 1e-6 * m + 1e-6) }'
}
for _ in $(seq "$rounds"); do
    for row in $rows; do
        dir=$work/$(key "$row")
        [ -f "$dir/runs" ] || continue
        ours_cpu "$dir" > "$dir/ours.out"
        if [ -n "${GAME_CORPUS_BEFORE:-}" ]; then
            ours_cpu "$dir" "$GAME_CORPUS_BEFORE/runner" > "$dir/before.out"
            awk '$1 == "corpus_cpu" { print $2 }' "$dir/before.out" >> "$dir/before.times"
        fi
        [ -n "$luajit" ] && (cd "$dir" && "$luajit" -joff twin.lua > luajit.out 2>&1 || true)
        [ -n "$lua" ] && (cd "$dir" && "$lua" twin.lua > lua.out 2>&1 || true)
        mine=$(answer "$dir/ours.out")
        for side in luajit lua; do
            [ -f "$dir/$side.out" ] || continue
            theirs=$(answer "$dir/$side.out")
            if ! same "$mine" "$theirs"; then
                echo "$row: ours answers '$mine', $side '$theirs'" >&2
                touch "$dir/wrong"
            fi
            awk '$1 == "corpus_time" { print $2 }' "$dir/$side.out" >> "$dir/$side.times"
        done
        awk '$1 == "corpus_cpu" { print $2 }' "$dir/ours.out" >> "$dir/ours.times"
    done
done

median() {
    [ -s "$1" ] || { echo -; return; }
    sort -g "$1" | awk '{ v[NR] = $1 } END { printf "%.6g\n", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ratio() { [ "$1" != - ] && [ "$2" != - ] && awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }' || echo -; }
printf "%-28s %11s %11s %11s %8s %8s" program ours_s luajit_s lua_s x_luajit x_lua
[ -n "${GAME_CORPUS_BEFORE:-}" ] && printf " %11s %8s %8s" before_s b_luajit b_lua
echo
for row in $rows; do
    dir=$work/$(key "$row")
    [ -f "$dir/runs" ] && [ ! -f "$dir/wrong" ] || { printf "%-28s %11s\n" "$row" failed; continue; }
    mine=$(median "$dir/ours.times") jit=$(median "$dir/luajit.times") plain=$(median "$dir/lua.times")
    printf "%-28s %11s %11s %11s %8s %8s" "$row" "$mine" "$jit" "$plain" "$(ratio "$mine" "$jit")" "$(ratio "$mine" "$plain")"
    if [ -n "${GAME_CORPUS_BEFORE:-}" ]; then
        old=$(median "$dir/before.times")
        printf " %11s %8s %8s" "$old" "$(ratio "$old" "$jit")" "$(ratio "$old" "$plain")"
    fi
    echo
done

#!/bin/bash
# Instructions per step of game_code_bench's programs and of their Lua twins
# (bench/lua/game_NAME.lua) under luajit -joff and lua5.4, counted by
# callgrind: a run of two rounds of a program less a run of one, so that the
# start-up drops out, over the program's steps (its benchmark's "steps"
# counter). Only the main thread, where the game's code runs, is counted: a
# started game's mixing thread runs by the clock, which valgrind slows, and
# its share of a count moved by up to 7 instructions a step from run to run.
# Counts hold on a busy machine, where times do not. The callgrind files stay
# in OUT_DIR when one is given: SIDE.NAME.2-01 is the main thread's profile
# of two rounds (`callgrind_annotate OUT_DIR/ours.locals.2-01`). A side that is not
# installed, or a program that fails its own check, has no count.
# With --corpus first, the same for the game-code corpus (bench/corpus,
# compiled by bench/game_corpus.py): each row's game built with one run of
# its program and with two, run by `runner -headless` (BUILD_DIR's runner
# and datafile), beside its twin's one and two runs; ROW is NAME or
# NAME/SHAPE.
# Usage: bench/game_code_counts.sh [--corpus] [BUILD_DIR] [OUT_DIR] [NAME...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
corpus=""
if [ "${1:-}" = --corpus ]; then
    corpus=1
    shift
fi
build=${1:-$here/../build}
out=${2:-}
shift $(($# < 2 ? $# : 2))
bench=$build/bench/game_code_bench
[ -n "$corpus" ] || [ -x "$bench" ] || { echo "no $bench: build the game_code_bench target" >&2; exit 1; }
command -v valgrind > /dev/null || { echo "valgrind is not installed" >&2; exit 1; }
luajit=$(command -v luajit || true)
lua=$(command -v lua5.4 || true)
if [ -z "$out" ]; then
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
else
    mkdir -p "$out"
fi
# Callgrind's total of a run's main thread, or nothing when the run failed.
total() { [ -s "$1-01" ] && awk '/^summary:/ { print $2 }' "$1-01" || true; }
# The count of one round: two rounds less one, over the steps ("-" without both).
per_step() {
    local one two
    one=$(total "$1.1") two=$(total "$1.2")
    [ -n "$one" ] && [ -n "$two" ] && [ -n "$2" ] || { echo -; return; }
    awk -v a="$one" -v b="$two" -v s="$2" 'BEGIN { printf "%.0f", (b - a) / s }'
}
ratio() { [ "$1" != - ] && [ "$2" != - ] && awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }' || echo -; }
# A run's files (one a thread), gone before a run and when it fails.
drop() { rm -f "$1" "$1"-[0-9]*; }
grind() { drop "$1"; valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file="$1" "${@:2}"; }

if [ -n "$corpus" ]; then
    build=$(cd "$build" && pwd)
    rows=$(python3 "$here/game_corpus.py" list)
    [ $# -gt 0 ] && rows=$(for row in "$@"; do echo "$rows" | awk -v r="$row" '$1 == r'; done)
    printf "%-28s %10s %10s %10s %8s %8s\n" program ours luajit lua x_luajit x_lua
    echo "$rows" | while read -r row steps; do
        [ -n "$row" ] || continue
        key=$(echo "$row" | tr '/+' '__')
        for runs in 1 2; do
            dir=$out/$key.$runs
            python3 "$here/game_corpus.py" build "$row" "$dir" $runs
            "$build/datafile" build "$dir/game.json" -o "$dir/game.win" > /dev/null 2>&1 || continue
            (cd "$dir" && grind "$out/ours.$key.$runs" "$build/runner" -headless -game game.win -output out.txt \
                > /dev/null 2>&1 && grep -q '^corpus_answer' out.txt) || drop "$out/ours.$key.$runs"
            for side in luajit lua; do
                interpreter=${!side}
                [ -n "$interpreter" ] || continue
                options=()
                [ $side = luajit ] && options=(-joff)
                (cd "$dir" && grind "$out/$side.$key.$runs" "$interpreter" "${options[@]}" twin.lua > /dev/null 2>&1) ||
                    drop "$out/$side.$key.$runs"
            done
        done
        mine=$(per_step "$out/ours.$key" "$steps") jit=$(per_step "$out/luajit.$key" "$steps")
        plain=$(per_step "$out/lua.$key" "$steps")
        printf "%-28s %10s %10s %10s %8s %8s\n" "$row" "$mine" "$jit" "$plain" "$(ratio "$mine" "$jit")" "$(ratio "$mine" "$plain")"
    done
    exit 0
fi

# The benchmarks' names after BM_ (Script_Locals; its row and twin are script_locals).
programs=$("$bench" --benchmark_list_tests 2>/dev/null | sed -n 's/^BM_//p')
if [ $# -gt 0 ]; then
    wanted=" $* "
    programs=$(for p in $programs; do
        name=$(echo "$p" | tr 'A-Z' 'a-z')
        case "$wanted" in *" $name "*) echo "$p" ;; esac
    done)
fi


printf "%-15s %10s %10s %10s %8s %8s\n" program ours luajit lua x_luajit x_lua
for program in $programs; do
    name=$(echo "$program" | tr 'A-Z' 'a-z')
    steps=""
    for rounds in 1 2; do
        file=$out/ours.$name.$rounds
        grind "$file" "$bench" --benchmark_filter="^BM_$program\$" --benchmark_min_time=0 \
            --benchmark_repetitions=$rounds --benchmark_format=csv > "$file.csv" 2> /dev/null || drop "$file"
        # A failed check (error_occurred) leaves no count; else the steps column.
        steps=$(awk -F, -v bm="\"BM_$program\"" '
            /^name,/ { for (i = 1; i <= NF; ++i) if ($i == "\"steps\"") col = i }
            $1 == bm { if ($9 == "true") failed = 1; else steps = $col }
            END { if (!failed && steps != "") print steps }' "$file.csv")
        if [ -z "$steps" ]; then
            echo "ours $name failed its check" >&2
            drop "$file"
        fi
        for side in luajit lua; do
            interpreter=${!side}
            [ -n "$interpreter" ] || continue
            options=()
            [ $side = luajit ] && options=(-joff)
            grind "$out/$side.$name.$rounds" "$interpreter" "${options[@]}" "$here/lua/game_$name.lua" $rounds \
                > /dev/null 2>&1 || drop "$out/$side.$name.$rounds"
        done
    done
    mine=$(per_step "$out/ours.$name" "$steps") jit=$(per_step "$out/luajit.$name" "$steps")
    plain=$(per_step "$out/lua.$name" "$steps")
    printf "%-15s %10s %10s %10s %8s %8s\n" "$name" "$mine" "$jit" "$plain" "$(ratio "$mine" "$jit")" "$(ratio "$mine" "$plain")"
done
[ -n "$luajit" ] || echo "luajit is not installed (scripts/deps.sh --bench installs it): no LuaJIT column"
[ -n "$lua" ] || echo "lua5.4 is not installed (scripts/deps.sh --bench installs it): no Lua 5.4 column"

#!/usr/bin/env bash
# Sets up, builds and runs every test: the whole tree (under a virtual X
# screen), then the core, script, object-model, networking (the debugger
# link's packet reading), physics and runner tests again under AddressSanitizer and
# UBSan with the memory pools switched off.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# One line per phase with its seconds, to see where a run's time goes.
phase_start=$SECONDS
phase() { echo "phase $1: $((SECONDS - phase_start)) s"; phase_start=$SECONDS; }

bash scripts/deps.sh
phase deps

# No benchmarks here (scripts/build.sh builds them), and line tables for debug
# information: enough for a failing test's backtrace.
BUILD_DIR=build bash scripts/build.sh -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUNNER_BUILD_BENCH=OFF -DRUNNER_LINE_TABLES=ON
phase build
# The tests labelled "gl" draw with Mesa's software OpenGL on a virtual X
# screen of 24 bits; xvfb-run starts and stops that screen around the run.
# They share one X server and read back real windows, so they run after the
# rest with fewer at a time, and one that fails is run once more (a loaded
# server has dropped a frame now and then; a real fault fails twice).
# A test that waits on a real window, socket or child program gets one more
# try here too: a loaded machine has been seen to miss such a wait.
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir build -j"$jobs" --output-on-failure -LE gl --repeat until-pass:2
phase tests
gl_jobs=$(( jobs > 4 ? 4 : jobs ))
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir build -j"$gl_jobs" --output-on-failure -L gl --repeat until-pass:2
phase "gl tests"

# The whole-runner physics runs are left out here as main_tests is: the
# runner's start-up leaves 112 bytes in a system library it loads.
TARGETS="core_tests script_tests lang_tests net_tests physics_tests runner_tests" BUILD_DIR=build-asan bash scripts/build.sh -DCMAKE_BUILD_TYPE=Debug -DRUNNER_SANITIZE=ON -DRUNNER_BUILD_BENCH=OFF -DRUNNER_LINE_TABLES=ON
phase "sanitizer build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure --repeat until-pass:2 -R "^(core|script|lang|net|physics|runner)_tests\\." \
  -E "WholeRun"
phase "sanitizer tests"

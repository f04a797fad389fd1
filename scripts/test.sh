#!/usr/bin/env bash
# Sets up, builds and runs every test: the whole tree (under a virtual X
# screen), then the test programs again under AddressSanitizer and UBSan
# with the memory pools switched off, built with clang so that the fuzz
# targets of every reader of outside input link against the same objects;
# each target then replays its corpus and runs for a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Each test program runs its tests in one process, in their order: one
# process a test spent more time starting programs than testing. (Shares of a
# program in several processes were tried: a share's own order of tests can
# differ from every order that was ever run, and one such order failed.) The
# longest programs run in parts of whole suites (tests/CMakeLists.txt), each
# in the order of a whole run less the other parts' tests, so that none nears
# its time-out on a slow machine.
shards=1
# Each process reports its tests, and ctest logs the stage beside the reports
# (every try's result and the output of each that failed): test_count.py
# counts the tests after each stage and names every test that passed only
# when run again. Every ctest entry has a time-out (tests/CMakeLists.txt) and
# every program a test starts a deadline, so a hang fails the stage and names
# the test; a failed try's output is kept whole enough to show where it hung.
reports() {
  rm -rf "$1"
  mkdir -p "$1"
  report_dir=$1
  export GTEST_OUTPUT=xml:$PWD/$1/
  ctest_options=(--output-on-failure --test-output-size-failed 1048576)
}
# Runs a stage's ctest (the command and its options, the log added here) and
# counts it however it ended (a failed stage's count names the tests that
# failed, and the one a hung program was in), then stops the run if the stage
# failed. An entry that failed runs once more, logged apart: a loaded machine
# has been seen to miss a wait on a window, socket or child program, and the
# count names every test that passed only then. An entry ended by its
# time-out is not run again: a hang would only take as long again.
counted() {
  local status=0 hung=0 again
  "$@" --output-log "$PWD/$report_dir/ctest.log" || status=$?
  if [ "$status" -ne 0 ]; then
    again=$(python3 scripts/test_count.py --to-retry "$report_dir") || hung=1
    if [ -n "$again" ]; then
      status=0
      "$@" -R "^($(echo "$again" | sed 's/[.]/\\./g' | paste -sd'|'))\$" \
        --output-log "$PWD/$report_dir/ctest.retry.log" || status=$?
      [ "$hung" -eq 0 ] || status=1
    fi
  fi
  python3 scripts/test_count.py "$report_dir"
  return "$status"
}
# One line per phase with its seconds, to see where a run's time goes.
phase_start=$SECONDS
phase() { echo "phase $1: $((SECONDS - phase_start)) s"; phase_start=$SECONDS; }

bash scripts/deps.sh
phase deps

# No include may run from a lower layer up to a higher one (src/layers.txt).
python3 scripts/check_layers.py
# docs/architecture.md lists the same layers in the same order.
python3 scripts/check_layer_doc.py
# No file system call of the programs can throw: each is given an error_code.
python3 scripts/check_filesystem_errors.py
# The sweep itself, on made-up sources of each throwing form (a second).
python3 scripts/check_filesystem_errors_test.py
# The counter that names retried tests, on made-up stages (a second or two).
python3 scripts/test_count_test.py

# No benchmarks here (they are compiled once at the end), line tables for
# debug information (enough for a failing test's backtrace), and the test
# programs' own code at -Og (the libraries they test stay at -O2).
BUILD_DIR=build bash scripts/build.sh -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUNNER_BUILD_BENCH=OFF -DRUNNER_LINE_TABLES=ON \
  -DRUNNER_TEST_SHARDS=$shards -DRUNNER_TEST_OPTIMIZE=-Og
phase build
# Every routine a header under src/ declares is reached by the programs, or
# says why not ("[for tests]", "[called from outside]"): none that only tests
# call goes unnoticed. It reads what the programs just built keep against what
# the test programs keep, so it runs after the build (a few seconds).
python3 scripts/check_reached.py
# That sweep on made-up sources and programs built from them (some seconds).
python3 scripts/check_reached_test.py
phase "reach check"
# The tests labelled "gl" draw with Mesa's software OpenGL on a virtual X
# screen of 24 bits; xvfb-run starts and stops that screen around the run.
# They share one X server and read back real windows, so they run after the
# rest with fewer at a time, and one that fails is run once more (a loaded
# server has dropped a frame now and then; a real fault fails twice): one that
# passes then is named and the run goes on. Elsewhere a test that passes only
# on its second try is named and fails the run at its end: it is flaky.
# -noreset: by default the server resets when its last client leaves and
# refuses connections meanwhile, so a test that closes its window and opens
# the next one at once found no display on a loaded machine.
# With that screen there, a test that needs a window and gets none fails
# instead of skipping (tests/support/window_required.h).
export RUNNER_TESTS_NEED_WINDOW=1
reports build/test-reports
counted xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --test-dir build -j"$jobs" -LE gl "${ctest_options[@]}"
phase tests
gl_jobs=$(( jobs > 4 ? 4 : jobs ))
reports build/test-reports-gl
counted xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --test-dir build -j"$gl_jobs" -L gl "${ctest_options[@]}"
phase "gl tests"
unset RUNNER_TESTS_NEED_WINDOW

# The test programs again (the GL ones too), built with clang under
# AddressSanitizer and UBSan with the memory pools switched off, together
# with the fuzz targets, which link the same objects. The address checker
# also catches stack frames used after their function returned, and every
# process the tests start is checked for leaks as it ends: the leaks of
# system libraries it does not count are named in scripts/sanitizers/lsan.supp.
# Its tracking of dynamic TLS blocks stays off (intercept_tls_get_addr=0):
# this clang guesses a block's bounds from the 16 bytes before it when the
# block starts 16 bytes into a page, which with this C library are the heap
# checker's own chunk header, so now and then a process's leak check (the
# GL driver's TLS of any thread) scanned from an address near zero and
# ended the process with "Tracer caught signal 11". The blocks stay
# scanned as the heap chunks the threads' own TLS points to.
sanitized_programs="core_tests script_tests lang_tests runner_tests room_tests room_gl_tests audio_tests datafile_tests
  artgen_tests gfx_tests gfx_gl_tests draw_tests draw_gl_tests data_tests data_json_tests platform_tests iap_tests
  net_tests input_tests variables_tests main_tests game_tests game_gl_tests physics_tests sweep_tests sweep_gl_tests
  skeleton_tests"
CC=clang CXX=clang++ TARGETS="$sanitized_programs fuzz_targets" BUILD_DIR=build-asan bash scripts/build.sh -DCMAKE_BUILD_TYPE=Debug -DRUNNER_SANITIZE=ON -DRUNNER_FUZZ=ON \
  -DRUNNER_BUILD_BENCH=OFF -DRUNNER_LINE_TABLES=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DRUNNER_TEST_SHARDS=$shards -DRUNNER_TEST_OPTIMIZE=-O0
phase "sanitizer build"
sanitized() {
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" env RUNNER_TESTS_NEED_WINDOW=1 \
    ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS=suppressions=$PWD/scripts/sanitizers/lsan.supp "$@"
}
reports build-asan/test-reports
counted sanitized ctest --test-dir build-asan -j"$jobs" -LE gl "${ctest_options[@]}"
phase "sanitizer tests"
reports build-asan/test-reports-gl
counted sanitized ctest --test-dir build-asan -j"$gl_jobs" -L gl "${ctest_options[@]}"
phase "sanitizer gl tests"
# Every fault the fuzzers found is in the corpora, which are replayed here
# (the build above is already done). Looking for new faults is left to the
# README's fuzzing command: a few seconds of chance finds in every run made
# the test command's answer depend on luck.
FUZZ_JOBS=$jobs bash scripts/fuzz.sh 0
phase fuzz

# The benchmarks are not run, but compiled once so that they keep building:
# the main build's objects serve, so only their own sources are compiled.
BUILD_DIR=build TARGETS=bench_targets bash scripts/build.sh -DRUNNER_BUILD_BENCH=ON
phase "bench build"

# Every stage passed, some tests perhaps only on their second try: they are
# flaky, and named here together so that a retry never hides one. Outside the
# GL stages (whose shared X server is the reason for their second try) such a
# test fails the run.
list_retried() {
  if [ -n "$2" ]; then
    echo "tests that passed only on a second try, $1:"
    echo "$2" | sed 's/^/  /'
  else
    echo "tests that passed only on a second try, $1: none"
  fi
}
retried=$(cat build/test-reports/retried.txt build-asan/test-reports/retried.txt)
list_retried "in the GL stages" "$(cat build/test-reports-gl/retried.txt build-asan/test-reports-gl/retried.txt)"
list_retried "elsewhere" "$retried"
if [ -n "$retried" ]; then
  echo "a test outside the GL stage passed only on its second try: the run fails"
  exit 1
fi

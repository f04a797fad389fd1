#!/bin/bash
# run.sh DIR [extra args...]: runs the runner on DIR/game.win with a deadline, windowed under xvfb unless HEADLESS
D=$1; shift
R=${RUNNER:-../build-asan/runner}
export ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1 UBSAN_OPTIONS=print_stacktrace=1
if [ -n "$HEADLESS" ]; then
  timeout -k 5 ${TMO:-60} $R -game $D/game.win -headless -noerrors "$@" > $D/out.txt 2>&1
else
  timeout -k 5 ${TMO:-60} xvfb-run -a $R -game $D/game.win -noerrors "$@" > $D/out.txt 2>&1
fi
rc=$?
echo "rc=$rc $(grep -c 'ERROR: AddressSanitizer\|runtime error\|WARNING: ThreadSanitizer' $D/out.txt) $(grep -m1 'ERROR: AddressSanitizer\|runtime error\|WARNING: ThreadSanitizer' $D/out.txt)"

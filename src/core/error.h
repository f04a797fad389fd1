// Runtime error reporting entry used by the value routines. Error_Fatal reports
// a printf-style message fatally; a test can install a sink that records the
// text and returns instead of ending the run.
#pragma once

#include <string>

void Error_Fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Handler for fatal reports: receives the formatted message. Null restores the
// default (print to stderr and end the process with status 1).
using ErrorSink = void (*)(const char* text, bool fatal);
void Error_SetSink(ErrorSink sink);

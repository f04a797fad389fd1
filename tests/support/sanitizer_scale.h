// How much more time a test gives a program of this build, a child or its
// own code: the sanitizers' builds run several times slower (and check for
// leaks as a process ends). Bounds that measure the product hold in the
// plain build; the sanitizer build keeps the test and scales its clock.
#pragma once

#if RUNNER_SANITIZED || RUNNER_THREAD_SANITIZED
constexpr int kSanitizerSlowdown = 5;
#else
constexpr int kSanitizerSlowdown = 1;
#endif

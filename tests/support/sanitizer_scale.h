// How much more time a test gives a program of this build, a child or its
// own code: the sanitizers' builds run several times slower (and check for
// leaks as a process ends). Bounds that measure the product hold in the
// plain build; the sanitizer build keeps the test and scales its clock.
#pragma once

#include <cstddef>
#include <vector>

#if RUNNER_SANITIZED || RUNNER_THREAD_SANITIZED
constexpr int kSanitizerSlowdown = 5;
#else
constexpr int kSanitizerSlowdown = 1;
#endif

// Whether a run that only checks that it repeats itself step for step plays
// again: the plain build compares the two runs; under the checkers a second
// run of the same code finds nothing the first did not, at several times the
// cost.
constexpr bool kReplayToCompare = kSanitizerSlowdown == 1;

// The rows of a table of whole games that a build plays: all of them in the
// plain build; under the checkers every other one, the first and the last
// among them (the rows differ in tuning, not in the code they run).
template <typename Row, size_t N>
std::vector<Row> PlayedRows(const Row (&table)[N])
{
    std::vector<Row> rows;
    for (size_t k = 0; k < N; ++k)
        if (kReplayToCompare || k % 2 == 0 || k + 1 == N) rows.push_back(table[k]);
    return rows;
}

// The measure the tests of the search budget hold a runaway search to: the
// processor seconds of the engine's ordinary work, one pattern searched at
// every place it matches in 256 KB of words and numbers (some six thousand
// searches), the least of three runs in this process. A search that stops
// at its call's budget takes some dozens of times that; one the budget does
// not stop, thousands.
#pragma once

#include <string>

#include "../support/cpu_reference.h"
#include "lang/library/regex_engine.h"

inline double RegexWorkReferenceSeconds()
{
    static const double seconds = [] {
        std::string text;
        while (text.size() < (256u << 10)) text += "alpha, beta42 gamma_delta; <tag a=1> x=12.5\n";
        std::string error;
        RegexCode* code = Regex_Compile("(\\w+)\\s*,", false, false, &error);
        const double least = LeastCpuSeconds(3, [&] {
            return CpuSecondsOf([&] {
                RegexBudget budget(text.size());
                RegexMatch match;
                size_t start = 0;
                while (Regex_Search(code, text.c_str(), text.size(), start, &match, &budget) > 0)
                    start = match.End(0) > match.Start(0) ? match.End(0) : match.End(0) + 1;
            });
        });
        Regex_Free(code);
        return least;
    }();
    return seconds;
}

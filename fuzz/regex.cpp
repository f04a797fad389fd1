// Script patterns as the RegExp methods run them: the first byte chooses the
// flags (1 ignore case, 2 multiline, 4 global), then the pattern up to the
// first NUL and the subject after it. A global run searches on from each
// match with one budget for all its searches, as a global replace does, so
// no input may run past that budget (the replay's time-out watches it).
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "lang/library/regex_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    const char* nul = static_cast<const char*>(std::memchr(text, 0, length));
    const std::string pattern(text, nul != nullptr ? size_t(nul - text) : length);
    const std::string subject = nul != nullptr ? std::string(nul + 1, text + length) : std::string();
    std::string error;
    RegexCode* code = Regex_Compile(pattern.c_str(), flags & 1, flags & 2, &error);
    if (code == nullptr) return 0;
    RegexBudget budget(subject.size());
    RegexMatch match;
    for (size_t start = 0; start <= subject.size();) {
        const int answer = Regex_Search(code, subject.data(), subject.size(), start, &match, &budget);
        if (answer <= 0 || !(flags & 4)) break;
        if (match.Start(0) > match.End(0) || match.End(0) > subject.size()) __builtin_trap();
        start = match.End(0) > match.Start(0) ? match.End(0) : match.End(0) + 1;
    }
    Regex_Free(code);
    return 0;
}

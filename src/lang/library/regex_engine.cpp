#include "lang/library/regex_engine.h"

#include <algorithm>

#include "lang/library/pcre2_library.h"

struct RegexCode {
    pcre2_code* code = nullptr;
    // Made at the first search and kept: searches come one at a time.
    mutable pcre2_match_data* data = nullptr;
};

namespace {

// Far above what any sane pattern needs, low enough to end within a second.
constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kDepthLimit = 250'000;
constexpr uint32_t kHeapLimitKiB = 64 * 1024;
// A call's budget: twenty million steps (about a second), and sixteen a
// byte of the subject, twice what common patterns spend on a long text.
constexpr uint64_t kBudgetSteps = 20'000'000;
constexpr uint64_t kBudgetStepsPerByte = 16;
// Compiling reads the whole pattern before it finds it too large for the
// library: a longer one is refused at once.
constexpr size_t kMaxPatternBytes = 64 * 1024;

// Every item of a pattern calls out before it is tried (patterns are
// compiled with automatic callouts): each call charges the budget for the
// step and for the distance moved along the subject since the last one.
int charge(pcre2_callout_block* block, void* data)
{
    auto* budget = static_cast<RegexBudget*>(data);
    const size_t at = block->current_position;
    const uint64_t step = 1 + (at > budget->position ? at - budget->position : budget->position - at);
    budget->position = at;
    if (step > budget->left) {
        budget->left = 0;
        return REGEX_ERROR_BUDGET;
    }
    budget->left -= step;
    return 0;
}

// Searches run on the script thread, one at a time; each names its budget.
pcre2_match_context* match_context(const Pcre2Library& pcre, RegexBudget* budget)
{
    static thread_local pcre2_match_context* context = [&] {
        pcre2_match_context* c = pcre.match_context_create(nullptr);
        pcre.set_match_limit(c, kMatchLimit);
        pcre.set_depth_limit(c, kDepthLimit);
        pcre.set_heap_limit(c, kHeapLimitKiB);
        return c;
    }();
    pcre.set_callout(context, charge, budget);
    return context;
}

pcre2_compile_context* compile_context(const Pcre2Library& pcre)
{
    static thread_local pcre2_compile_context* context = [&] {
        pcre2_compile_context* c = pcre.compile_context_create(nullptr);
        pcre.set_max_pattern_length(c, kMaxPatternBytes);
        return c;
    }();
    return context;
}

// The library once a pattern is compiled: every RegexCode comes from it.
const Pcre2Library& LoadedPcre2() { return *Pcre2Library_Load(); }

}  // namespace

RegexBudget::RegexBudget(size_t subjectLength)
    : left(kBudgetSteps + std::min<uint64_t>(subjectLength, ~uint64_t{0} / (2 * kBudgetStepsPerByte)) * kBudgetStepsPerByte)
{
}

bool Regex_IsLimitError(int code)
{
    return code == REGEX_ERROR_BUDGET || code == PCRE2_ERROR_MATCHLIMIT || code == PCRE2_ERROR_DEPTHLIMIT ||
           code == PCRE2_ERROR_HEAPLIMIT;
}

RegexCode* Regex_Compile(const char* source, bool ignoreCase, bool multiline, std::string* error)
{
    std::string why;
    const Pcre2Library* pcre = Pcre2Library_Load(&why);
    if (pcre == nullptr) {
        if (error != nullptr) *error = why;
        return nullptr;
    }
    // Script pattern rules: \u escapes, [] matching nothing, and a reference
    // to an unset group matching the empty text.
    uint32_t options = PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF | PCRE2_AUTO_CALLOUT;
    if (ignoreCase) options |= PCRE2_CASELESS;
    if (multiline) options |= PCRE2_MULTILINE;
    int code = 0;
    PCRE2_SIZE offset = 0;
    const auto* pattern = reinterpret_cast<PCRE2_SPTR>(source != nullptr ? source : "");
    pcre2_code* compiled =
        pcre->compile(pattern, PCRE2_ZERO_TERMINATED, options, &code, &offset, compile_context(*pcre));
    if (compiled == nullptr) {
        PCRE2_UCHAR text[256];
        if (pcre->get_error_message(code, text, sizeof(text)) < 0) text[0] = 0;
        if (error != nullptr) *error = reinterpret_cast<const char*>(text);
        return nullptr;
    }
    return new RegexCode{compiled, nullptr};
}

void Regex_Free(RegexCode* code)
{
    if (code == nullptr) return;
    LoadedPcre2().match_data_free(code->data);
    LoadedPcre2().code_free(code->code);
    delete code;
}

int32_t Regex_GroupCount(const RegexCode* code)
{
    uint32_t count = 0;
    if (code == nullptr || LoadedPcre2().pattern_info(code->code, PCRE2_INFO_CAPTURECOUNT, &count) != 0) return 0;
    return static_cast<int32_t>(count);
}

int Regex_Search(const RegexCode* code, const char* subject, size_t length, size_t start, RegexMatch* match,
                 RegexBudget* budget)
{
    match->offsets.clear();
    if (code == nullptr || start > length) return 0;
    if (budget->left == 0) return REGEX_ERROR_BUDGET;
    budget->position = start;
    const Pcre2Library& pcre = LoadedPcre2();
    if (code->data == nullptr) code->data = pcre.match_data_create_from_pattern(code->code, nullptr);
    pcre2_match_data* data = code->data;
    if (data == nullptr) return PCRE2_ERROR_NOMEMORY;
    const auto* text = reinterpret_cast<PCRE2_SPTR>(subject != nullptr ? subject : "");
    const int result = pcre.match(code->code, text, length, start, 0, data, match_context(pcre, budget));
    if (result > 0) {
        const PCRE2_SIZE* vector = pcre.get_ovector_pointer(data);
        match->offsets.assign(vector, vector + static_cast<size_t>(result) * 2);
        for (size_t& offset : match->offsets)
            if (offset == PCRE2_UNSET) offset = REGEX_UNSET;
    }
    if (result == PCRE2_ERROR_NOMATCH) return 0;
    // A match vector sized from the pattern always has room: 0 cannot come.
    return result;
}

static_assert(REGEX_ERROR_NULL == PCRE2_ERROR_NULL);

const char* Regex_ErrorLine(int code, bool searchMethod)
{
    switch (code) {
    case PCRE2_ERROR_NOMEMORY: return "PCRE_ERROR_NOMEMORY error\n";
    case PCRE2_ERROR_INTERNAL: return "PCRE_ERROR_UNKNOWN_NODE error\n";
    case PCRE2_ERROR_BADMAGIC: return "PCRE_ERROR_BADMAGIC error\n";
    case PCRE2_ERROR_BADOPTION: return "PCRE_ERROR_BADOPTION error\n";
    case PCRE2_ERROR_NULL: return "PCRE_ERROR_NULL error\n";
    default: return searchMethod ? "unknown error\n" : "unkown error\n";
    }
}

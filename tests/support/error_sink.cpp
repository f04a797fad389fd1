#include "error_sink.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <regex>
#include <sstream>
#include <vector>

#include "core/errors/error.h"

namespace error_sink {
namespace {

struct Expectation {
    int id = 0;
    std::string text;
    bool isPattern = false;
    std::regex pattern;
    bool required = true;  // the test fails unless `expected` came
    int expected = 1;
    int count = 0;
    // The process that made it: a child forked while it lived inherits it
    // but cannot report its count back, so it claims nothing there.
    pid_t owner = 0;
};

// Reports may come from any thread (an extension's, a socket's).
std::mutex g_lock;
std::vector<Expectation> g_expectations;
int g_next_id = 0;
// The fatal reports nobody claimed: the first few texts, each with how often
// it came, and the count of them all.
struct Unclaimed {
    std::string text;
    size_t count = 0;
};
constexpr size_t kKeptTexts = 8;
constexpr size_t kShownLength = 2000;
std::vector<Unclaimed> g_unclaimed;
size_t g_unclaimed_count = 0;
Callback g_callback;
// The test program's own process: a child it forks has another.
pid_t g_program = 0;
// Set once the last test ended: nothing fails a test any more.
bool g_run_over = false;

// A fatal report nobody claimed where no test can fail for it (in a forked
// child, after the run): it ends the process as the error would without the
// sink, so the parent's wait or the run's status shows it.
[[noreturn]] void end_unclaimed(const char* text, const char* where)
{
    std::fprintf(stderr, "a fatal report nobody claimed %s (an ExpectFatal claims a meant one):\n  [%.*s]\n", where,
                 int(kShownLength), text);
    std::fflush(stderr);
    _exit(Error_FatalStatus());
}

bool matches(const Expectation& expectation, const char* text)
{
    if (expectation.isPattern) return std::regex_search(text, expectation.pattern);
    return std::string_view(text).find(expectation.text) != std::string_view::npos;
}

void observe(const char* text, bool fatal)
{
    if (!fatal) return;
    std::lock_guard<std::mutex> hold(g_lock);
    bool claimed = false;
    const pid_t self = getpid();
    for (Expectation& expectation : g_expectations) {
        if (expectation.owner != self || !matches(expectation, text)) continue;
        ++expectation.count;
        claimed = true;
    }
    if (claimed) return;
    // Without a sink the report takes its own course: a fatal error ends the
    // process, its report on stderr.
    const bool child = self != g_program;
    if ((child || g_run_over) && !Error_HasSink()) return;
    if (child) end_unclaimed(text, "in a child the test program forked");
    if (g_run_over) end_unclaimed(text, "after the last test");
    ++g_unclaimed_count;
    for (Unclaimed& kept : g_unclaimed) {
        if (kept.text != text) continue;
        ++kept.count;
        return;
    }
    if (g_unclaimed.size() < kKeptTexts) g_unclaimed.push_back(Unclaimed{text, 1});
}

void shared_sink(const char* text, bool fatal)
{
    if (g_callback) g_callback(text, fatal);
}

// Fails the running test with the fatal reports nobody claimed (`when` says
// where they came) and forgets them.
void fail_unclaimed(const char* when)
{
    std::vector<Unclaimed> texts;
    size_t count = 0;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        texts.swap(g_unclaimed);
        count = g_unclaimed_count;
        g_unclaimed_count = 0;
    }
    if (count == 0) return;
    std::ostringstream message;
    message << count << " fatal report" << (count == 1 ? "" : "s") << " nobody claimed " << when
            << " (an ExpectFatal claims a meant one):";
    size_t shown = 0;
    for (const Unclaimed& kept : texts) {
        message << "\n  [" << kept.text.substr(0, kShownLength) << (kept.text.size() > kShownLength ? "..." : "") << "]";
        if (kept.count > 1) message << " " << kept.count << " times";
        shown += kept.count;
    }
    if (count > shown) message << "\n  and " << count - shown << " more";
    ADD_FAILURE() << message.str();
}

void fail_if_none_came(const Expectation& ended)
{
    if (!ended.required || ended.count == ended.expected) return;
    std::ostringstream what;
    what << (ended.isPattern ? "matching /" : "containing \"") << ended.text << (ended.isPattern ? "/" : "\"");
    if (ended.count == 0 && ended.expected == 1) ADD_FAILURE() << "expected a fatal report " << what.str() << "; none came";
    else
        ADD_FAILURE() << "expected " << ended.expected << " fatal report" << (ended.expected == 1 ? "" : "s") << " "
                      << what.str() << "; " << ended.count << " came";
}

// A claim made in a test and never ended there (one made static or on the
// heap) is judged as the test ends: its end later finds nothing to judge.
void fail_outliving_claims()
{
    std::vector<Expectation> left;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        left.swap(g_expectations);
    }
    for (const Expectation& expectation : left) fail_if_none_came(expectation);
}

// While a catch is open or a watch expression evaluates, a fatal error is
// no report at all: a test that leaves either so hid whatever came after.
void fail_hiding_state()
{
    const ErrorState& state = Error_State();
    if (state.catching != 0)
        ADD_FAILURE() << "the test left " << state.catching << " error catch" << (state.catching == 1 ? "" : "es")
                      << " open (Error_BeginCatch without its Error_EndCatch): fatal errors were not reported";
    if (state.watchEvaluating)
        ADD_FAILURE() << "the test left a watch expression evaluating: fatal errors were not reported";
}

class Listener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        fail_unclaimed("before this test began");
        {
            std::lock_guard<std::mutex> hold(g_lock);
            g_expectations.clear();
        }
        g_callback = nullptr;
        Error_Reset();
        Error_SetSink(shared_sink);
    }
    // Runs before the result printer's: the failures show under the test's name.
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        fail_unclaimed("in this test");
        fail_outliving_claims();
        fail_hiding_state();
    }
};

}  // namespace

void Install(Callback callback)
{
    g_callback = std::move(callback);
    Error_SetSink(shared_sink);
}

namespace {

int add_claim(std::string text, bool isPattern, bool required, int expected = 1)
{
    Expectation expectation;
    expectation.expected = expected;
    expectation.text = std::move(text);
    expectation.isPattern = isPattern;
    expectation.required = required;
    expectation.owner = getpid();
    if (isPattern) expectation.pattern = std::regex(expectation.text);
    std::lock_guard<std::mutex> hold(g_lock);
    expectation.id = ++g_next_id;
    g_expectations.push_back(std::move(expectation));
    return g_next_id;
}

void end_claim(int id)
{
    Expectation ended;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        for (auto it = g_expectations.begin(); it != g_expectations.end(); ++it) {
            if (it->id != id) continue;
            ended = std::move(*it);
            g_expectations.erase(it);
            break;
        }
    }
    if (ended.id == id) fail_if_none_came(ended);
}

}  // namespace

ExpectFatal::ExpectFatal(std::string text, int count) : id_(add_claim(std::move(text), false, true, count)) {}
ExpectFatal::ExpectFatal(Pattern pattern, int count) : id_(add_claim(std::move(pattern.regex), true, true, count)) {}
ExpectFatal::~ExpectFatal() { end_claim(id_); }

AllowFatal::AllowFatal(Pattern pattern) : id_(add_claim(std::move(pattern.regex), true, false)) {}
AllowFatal::~AllowFatal() { end_claim(id_); }

void AddListener()
{
    g_program = getpid();
    // A fatal report made before main (by a static initializer) stopped the
    // game before the watch began: the first test fails for it.
    if (Error_State().stoppedGame) {
        g_unclaimed.push_back(Unclaimed{Error_LastText(), 1});
        ++g_unclaimed_count;
    }
    Error_SetTestObserver(observe);
    ::testing::UnitTest::GetInstance()->listeners().Append(new Listener);
}

int EndRun(int status)
{
    std::vector<Unclaimed> texts;
    size_t count = 0;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_run_over = true;
        texts.swap(g_unclaimed);
        count = g_unclaimed_count;
        g_unclaimed_count = 0;
    }
    if (count == 0) return status;
    std::fprintf(stderr, "%zu fatal report%s nobody claimed after the last test ended:\n", count, count == 1 ? "" : "s");
    for (const Unclaimed& kept : texts) std::fprintf(stderr, "  [%.*s]\n", int(kShownLength), kept.text.c_str());
    return 1;
}

}  // namespace error_sink

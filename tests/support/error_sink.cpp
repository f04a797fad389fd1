#include "error_sink.h"

#include <gtest/gtest.h>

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
    bool required = true;  // the test fails when none came
    int count = 0;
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
    for (Expectation& expectation : g_expectations) {
        if (!matches(expectation, text)) continue;
        ++expectation.count;
        claimed = true;
    }
    if (claimed) return;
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
    // Runs before the result printer's: the failure shows under the test's name.
    void OnTestEnd(const ::testing::TestInfo&) override { fail_unclaimed("in this test"); }
};

}  // namespace

void Install(Callback callback)
{
    g_callback = std::move(callback);
    Error_SetSink(shared_sink);
}

namespace {

int add_claim(std::string text, bool isPattern, bool required)
{
    Expectation expectation;
    expectation.text = std::move(text);
    expectation.isPattern = isPattern;
    expectation.required = required;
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
    if (ended.id == id && ended.required && ended.count == 0)
        ADD_FAILURE() << "expected a fatal report " << (ended.isPattern ? "matching /" : "containing \"") << ended.text
                      << (ended.isPattern ? "/" : "\"") << "; none came";
}

}  // namespace

ExpectFatal::ExpectFatal(std::string text) : id_(add_claim(std::move(text), false, true)) {}
ExpectFatal::ExpectFatal(Pattern pattern) : id_(add_claim(std::move(pattern.regex), true, true)) {}
ExpectFatal::~ExpectFatal() { end_claim(id_); }

AllowFatal::AllowFatal(Pattern pattern) : id_(add_claim(std::move(pattern.regex), true, false)) {}
AllowFatal::~AllowFatal() { end_claim(id_); }

void AddListener()
{
    Error_SetTestObserver(observe);
    ::testing::UnitTest::GetInstance()->listeners().Append(new Listener);
}

}  // namespace error_sink

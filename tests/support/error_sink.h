// The one error sink of every test program (its main is error_sink_main.cpp).
// Each test starts from a reset error state with this sink set, so a fatal
// report returns instead of ending the process, and no test carries a
// fixture's suppression or flags into the next. Every report is watched as
// it is made, the ones a suppressed state hides included; a fatal report that
// no ExpectFatal claimed fails the test at its end. In a child the test forks
// with the sink set it ends the child (status 1, the text on standard error),
// as the error would without the sink: the child's wait shows it.
#pragma once

#include <functional>
#include <string>

namespace error_sink {

// Receives each report the sink is given, with its fatal flag.
using Callback = std::function<void(const char* text, bool fatal)>;

// Sets the shared sink again (after code that reset the error state, as a
// game's start-up does) and the callback its reports go to; an empty one
// drops them. Each test starts with the sink set and no callback.
void Install(Callback callback = nullptr);

// A regular expression a report's text is searched for.
struct Pattern {
    std::string regex;
};

// While one lives, the fatal reports whose text contains `text` (or matches
// the pattern) are claimed: they are meant. At its end the test fails unless
// exactly `count` of them came (one unless told otherwise), so a fault that
// repeats a meant report is not hidden by the claim. An uncaught thrown error
// reaches the sink as a fatal report too ("Unable to find a handler for
// exception TypeError: ...").
// A claim holds in the process that made it: a child forked while it lives
// makes its own claims.
class ExpectFatal {
public:
    explicit ExpectFatal(std::string text, int count = 1);
    explicit ExpectFatal(Pattern pattern, int count = 1);
    ~ExpectFatal();
    ExpectFatal(const ExpectFatal&) = delete;
    ExpectFatal& operator=(const ExpectFatal&) = delete;

private:
    int id_;
};

// Claims the matching fatal reports as ExpectFatal does, but none need come:
// for a test that checks the reports itself whatever they are (two paths
// that must report alike, inputs made at random).
class AllowFatal {
public:
    explicit AllowFatal(Pattern pattern);
    ~AllowFatal();
    AllowFatal(const AllowFatal&) = delete;
    AllowFatal& operator=(const AllowFatal&) = delete;

private:
    int id_;
};

// Called once by the test programs' main: the watch on every report and the
// listener that starts and ends each test as above.
void AddListener();

// Called by main with the run's status once the tests ran: a fatal report
// nobody claimed since the last test ended (a suite's or the environment's
// tear-down) makes it 1. From then on such a report ends the process, as one
// in a child the program forked does at once.
int EndRun(int status);

}  // namespace error_sink

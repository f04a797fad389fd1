// Opening addresses and files: the normalisation of slashes, the policy
// (http, https and files of the game's own folder only; nothing that starts
// with '-'), url_open's file resolution and its errors. The handler is never
// started: a recording spawner stands in.
#include "platform_test_support.h"

namespace platform_test {
namespace {

// Adds a search of the recorded reports to the common fixture, whose SetUp gives a test its own
// game folder, empty report and spawn lists, and a spawner that records addresses and starts
// nothing.
class OpenUrl : public PlatformTest {
protected:
    // Matches the whole text, not a part of it, and skips fatal reports, so an error raised as
    // fatal under the same wording still fails the expectation.
    bool HasReport(const std::string& text) const
    {
        for (const Report& r : Reports())
            if (r.text == text && !r.fatal) return true;
        return false;
    }
};

TEST(OpenUrlText, SlashesAreNormalised)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"https://example.com/a//b///c", "https://example.com/a/b/c"},
        {"http:\\\\example.com\\x\\y", "http://example.com/x/y"},
        {"file:///home/game", "file:///home/game"},
        {"//server//share", "/server/share"},
        {"a://b://c", "a://b://c"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Platform_NormaliseUrl(c.in), c.out) << c.in;
}

TEST_F(OpenUrl, PolicyOfTheOpener)
{
    WriteFile(game / "manual" / "index.html", "<html/>");
    fs::create_directories(root / "outside");
    // The link lies inside the game folder but leads out of it. A check of the path's text alone
    // would accept it, so its case proves that the target counts.
    fs::create_symlink(root / "outside", game / "escape");
    const std::string inside = "file://" + (game / "manual" / "index.html").string();
    struct Case {
        std::string url;
        // 0 when the address was handed to the spawner, 1 when it was refused.
        double answer;
        std::string opened;  // "" when nothing is started
    } cases[] = {
        {"https://example.com/page?q=1", 0, "https://example.com/page?q=1"},
        {"HTTP://example.com//x", 0, "HTTP://example.com/x"},
        {inside, 0, inside},
        {"file:" + (game / "manual" / "index.html").string(), 0, "file:" + (game / "manual" / "index.html").string()},
        {"file:///etc/passwd", 1, ""},
        {"file://" + (game / "manual" / ".." / ".." / "outside").string(), 1, ""},
        {"file://" + (game / "escape").string(), 1, ""},
        {"file://" + (game / "manual" / "index%2ehtml").string(), 1, ""},
        {"file://otherhost/share/x", 1, ""},
        {"-https://example.com", 1, ""},
        {"--help", 1, ""},
        {"mailto:someone@example.com", 1, ""},
        {"javascript:alert(1)", 1, ""},
        {"https://", 1, ""},
        {"https://example.com/\nsecond", 1, ""},
    };
    for (const Case& c : cases) {
        // The lists and the log outlive an iteration. Without clearing them, the count of one
        // spawn and the search for the refusal line would be met or broken by earlier cases.
        Spawned().clear();
        Reports().clear();
        log.lines.clear();
        EXPECT_EQ(Win32_OpenURL(c.url.c_str()), c.answer) << c.url;
        // A refusal has to show in three places: nothing spawned, a non-fatal report, and the log
        // line that tells it from a handler that failed to start.
        if (c.opened.empty()) {
            EXPECT_TRUE(Spawned().empty()) << c.url;
            EXPECT_TRUE(HasReport("Could not launch openUrl")) << c.url;
            EXPECT_TRUE(Logged("OpenURL: Refused to open the address.\n")) << c.url;
        } else {
            // Must stop the test on failure, because the next line reads element 0 and the list
            // may be empty.
            ASSERT_EQ(Spawned().size(), 1u) << c.url;
            EXPECT_EQ(Spawned()[0], c.opened);
            EXPECT_TRUE(Reports().empty()) << c.url;
        }
    }
}

TEST_F(OpenUrl, HandlerThatCannotStart)
{
    // The recording spawner still stores the address but now returns false. SetUp sets the flag
    // back to true for the next test.
    SpawnSucceeds() = false;
    // This address passes the policy, so the 1 comes from the failed start. The report is the same
    // as for a refusal; the log line is what differs.
    EXPECT_EQ(Win32_OpenURL("https://example.com"), 1);
    EXPECT_TRUE(Logged("OpenURL: Failed to start xdg-open.\n"));
    EXPECT_TRUE(HasReport("Could not launch openUrl"));
}

TEST_F(OpenUrl, UrlOpenBuiltins)
{
    WriteFile(game / "readme.txt", "hello");
    // Written through the save routine, so the file lands in the save area and not beside
    // readme.txt.
    ASSERT_TRUE(LoadSave_WriteSaveFile("saved.txt", "x", 1));
    struct Case {
        const char* builtin;
        std::vector<std::string> args;  // a "#" prefix makes a real
        // 0 does not mean success here: rows stopped by the built-in's own checks also answer 0,
        // with an error. 1 appears where the opener itself refused, as for "--proto:x", which has
        // a colon and so gets past the missing-protocol check.
        double answer;
        std::string opened;
        std::string error;
    } cases[] = {
        {"url_open", {"https://example.com"}, 0, "https://example.com", ""},
        {"Vandu_OpenURL", {"https://example.com/a"}, 0, "https://example.com/a", ""},
        {"url_open_ext", {"https://example.com/b", "_blank"}, 0, "https://example.com/b", ""},
        {"url_open_full", {"https://example.com/c", "_blank", "width=10"}, 0, "https://example.com/c", ""},
        {"url_open", {"readme.txt"}, 0, "file://" + (game / "readme.txt").string(), ""},
        // A saved file lies outside the game's folder: the opener refuses it.
        {"url_open", {"saved.txt"}, 1, "", "Could not launch openUrl"},
        {"url_open", {"file:///etc/passwd"}, 0, "", "file URI protocol not support."},
        {"url_open", {"FILE:/etc/passwd"}, 0, "", "file URI protocol not support."},
        {"url_open", {"nothing_here"}, 0, "",
         "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included "
         "file."},
        {"url_open", {"-x"}, 0, "",
         "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included "
         "file."},
        {"url_open", {"--proto:x"}, 1, "", "Could not launch openUrl"},
        {"url_open", {"#3"}, 0, "", "Illegal argument type"},
    };
    for (const Case& c : cases) {
        Spawned().clear();
        Reports().clear();
        // Holds the values for deletion, while args holds the same pointers as const for the call.
        // Both must stay valid until CallReal returns.
        std::vector<Value*> owned;
        std::vector<const Value*> args;
        for (const std::string& a : c.args) {
            // "#3" becomes the real 3, and other text is passed on as a string.
            owned.push_back(a[0] == '#' ? new Value(std::stod(a.substr(1))) : new Value(a.c_str()));
            args.push_back(owned.back());
        }
        const std::string label = std::string(c.builtin) + " " + c.args[0];
        EXPECT_EQ(CallReal(c.builtin, args), c.answer) << label;
        // Reached even when the call fails its checks, since a failed assertion inside Call
        // returns from Call alone and CallReal goes on.
        for (Value* v : owned) delete v;
        if (c.opened.empty()) {
            EXPECT_TRUE(Spawned().empty()) << label;
        } else {
            ASSERT_EQ(Spawned().size(), 1u) << label;
            EXPECT_EQ(Spawned()[0], c.opened) << label;
        }
        if (c.error.empty()) EXPECT_TRUE(Reports().empty()) << label;
        else EXPECT_TRUE(HasReport(c.error)) << label << ": " << (Reports().empty() ? "" : Reports()[0].text);
    }
}

TEST_F(OpenUrl, UrlOpenArgumentCount)
{
    // The routine behind the registered names checks its count itself.
    Value a("https://example.com"), b("x");
    RValue args[2] = {a.v, b.v};
    Value result;
    // Called directly with two arguments, one more than url_open takes in the table above, so the
    // count check under test is the routine's own.
    F_UrlOpen(&result.v, nullptr, nullptr, 2, args);
    EXPECT_EQ(result.Real(), 0);
    EXPECT_TRUE(HasReport("Illegal argument count"));
    EXPECT_TRUE(Spawned().empty());
}

}  // namespace
}  // namespace platform_test

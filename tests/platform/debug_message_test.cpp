// Debug_PrintMessage: texts as they are, other values in their text form,
// long texts in 1023-byte pieces before a last line.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "core/system/console.h"
#include "platform/builtins/debug_message.h"

namespace {

// Records what Debug_PrintMessage writes by putting a console of its own in place of the global
// DebugConsole. Each Output call becomes one string in calls, so a test can check how a text was
// split as well as what it says. The fixture owns the recorder, so TearDown must put the saved
// console back before the recorder is destroyed.
struct CallsDebugMessage : tagIConsole {
    std::vector<std::string> calls;
    void Output(const char* format, ...) override
    {
        va_list args;
        va_start(args, format);
        char* text = nullptr;
        if (vasprintf(&text, format, args) >= 0) calls.emplace_back(text);
        std::free(text);
        va_end(args);
    }
};

struct DebugMessage : ::testing::Test {
    CallsDebugMessage out;
    tagIConsole* saved = nullptr;
    void SetUp() override
    {
        saved = DebugConsole;
        DebugConsole = &out;
    }
    void TearDown() override { DebugConsole = saved; }
};

TEST_F(DebugMessage, PrintsTextsAndValuesOnTheOutputConsole)
{
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "Event = gamepad discovered");
    Debug_PrintMessage(&text);
    RValue_Free(&text);
    RValue number = RValue_MakeReal(3);
    Debug_PrintMessage(&number);
    std::vector<std::string> want = {"Event = gamepad discovered\n", "3\n"};
    EXPECT_EQ(out.calls, want);
}

TEST_F(DebugMessage, LongTextsGoOutInPieces)
{
    struct Case {
        size_t length;
        std::vector<size_t> sizes;  // of each output call, the last one with its line end
    };
    // A text of 1024 bytes still goes out whole, with its line end 1025. Beyond that, 1023-byte
    // pieces are cut until at most 1023 bytes remain: 1025 leaves 2, sent as 3, and 2046 leaves
    // 1023, sent as 1024. 2047 leaves 1024 after the first piece, which is cut again into 1023 and
    // 1.
    const Case cases[] = {{1024, {1025}}, {1025, {1023, 3}}, {2046, {1023, 1024}}, {2047, {1023, 1023, 2}}};
    for (const Case& c : cases) {
        out.calls.clear();
        std::string long_text(c.length, 'a');
        long_text[c.length - 1] = 'z';
        RValue value = RValue_MakeUndefined();
        RValue_SetString(&value, long_text.c_str());
        Debug_PrintMessage(&value);
        RValue_Free(&value);
        std::vector<size_t> sizes;
        std::string joined;
        for (const std::string& call : out.calls) {
            sizes.push_back(call.size());
            joined += call;
        }
        EXPECT_EQ(sizes, c.sizes) << c.length;
        EXPECT_EQ(joined, long_text + "\n") << c.length;
    }
}

}  // namespace

#include "core/system/debug_capture.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/system/console.h"

namespace {

std::vector<DebugTag> g_tags;
bool g_warned = false;

bool g_gathering = false;
std::unique_ptr<char[]> g_output;
size_t g_output_used = 0;

bool g_has_error = false;
std::string g_error;

}  // namespace

void Debug_AddTag(uint32_t kind, const char* format, ...)
{
    if (int(g_tags.size()) >= kDebugTagLimit) {
        if (!g_warned) {
            DebugConsole->Output("Tag name array exceeds max length of %i per frame (reduce calls to debug_event)\n",
                                 kDebugTagLimit);
            g_warned = true;
        }
        return;
    }
    if (g_tags.capacity() == 0) g_tags.reserve(64);
    char text[kDebugTagTextLimit + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    text[kDebugTagTextLimit] = '\0';
    g_tags.push_back(DebugTag{kind, text});
}

int Debug_TagCount() { return int(g_tags.size()); }
const DebugTag& Debug_Tag(int index) { return g_tags[size_t(index)]; }

void Debug_ClearTags()
{
    g_tags.clear();
    g_warned = false;
}

void Debug_SetGathering(bool on) { g_gathering = on; }
bool Debug_Gathering() { return g_gathering; }

void Debug_GatherOutput(const char* text)
{
    if (text == nullptr) return;
    if (!g_output) g_output = std::make_unique<char[]>(kDebugOutputSize);
    const size_t length = std::strlen(text);
    if (g_output_used + length > kDebugOutputLimit) return;
    std::memcpy(g_output.get() + g_output_used, text, length);
    g_output_used += length;
    g_output[g_output_used] = '\0';
}

bool Debug_OutputCreated() { return g_output != nullptr; }

const char* Debug_OutputText(size_t* length)
{
    *length = g_output ? g_output_used : 0;
    return g_output ? g_output.get() : "";
}

void Debug_ClearOutput()
{
    g_output_used = 0;
    if (g_output) g_output[0] = '\0';
}

void Debug_SetErrorText(const char* text)
{
    g_has_error = text != nullptr;
    g_error = text != nullptr ? text : "";
}

bool Debug_HasErrorText() { return g_has_error; }

std::string Debug_TakeErrorText()
{
    std::string text;
    text.swap(g_error);
    g_has_error = false;
    return text;
}

void Debug_ResetCapture()
{
    g_tags = std::vector<DebugTag>();
    g_warned = false;
    g_gathering = false;
    g_output.reset();
    g_output_used = 0;
    g_has_error = false;
    g_error.clear();
}

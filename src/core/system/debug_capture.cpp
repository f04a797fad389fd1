/*
 * Keeps three separate stores for the debugger link: a list of tags, a fixed buffer of console
 * text and one error text. Other code appends, and the link reads or takes the content, which
 * makes room for more. Only the console buffer has a lock, since other threads write to it; tags
 * and error text rely on callers that do not overlap.
 */
#include "core/system/debug_capture.h"

#include <cstdarg>
#include <cstdio>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "core/system/console.h"

namespace {

std::vector<DebugTag> g_tags;
bool g_warned = false;

// Console lines come from the audio and transfer threads too: the buffer has
// a lock of its own.
std::atomic<bool> g_gathering {false};
std::mutex g_output_lock;
std::unique_ptr<char[]> g_output;
size_t g_output_used = 0;

// Kept apart from the text so that an error with an empty text still counts as set.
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
    // A longer text is cut: of 600 formatted characters the first 511 are kept.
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

// A line is kept whole or dropped whole. With 32760 bytes used, a line of 7 would make 32767 and
// is dropped, while a later one of 6 still fits at exactly 32766, with its terminator inside the
// buffer. The gathering flag is not looked at here, so the caller must test it.
void Debug_GatherOutput(const char* text)
{
    if (text == nullptr) return;
    std::lock_guard<std::mutex> hold(g_output_lock);
    if (!g_output) g_output = std::make_unique<char[]>(kDebugOutputSize);
    const size_t length = std::strlen(text);
    if (g_output_used + length > kDebugOutputLimit) return;
    std::memcpy(g_output.get() + g_output_used, text, length);
    g_output_used += length;
    g_output[g_output_used] = '\0';
}

bool Debug_OutputCreated()
{
    std::lock_guard<std::mutex> hold(g_output_lock);
    return g_output != nullptr;
}

const char* Debug_OutputText(size_t* length)
{
    std::lock_guard<std::mutex> hold(g_output_lock);
    *length = g_output ? g_output_used : 0;
    return g_output ? g_output.get() : "";
}

std::string Debug_TakeOutputText()
{
    // Copying and emptying under one hold of the lock keeps another thread's line from being lost
    // between the two.
    std::lock_guard<std::mutex> hold(g_output_lock);
    if (!g_output) return std::string();
    std::string text(g_output.get(), g_output_used);
    g_output_used = 0;
    g_output[0] = '\0';
    return text;
}

void Debug_ClearOutput()
{
    std::lock_guard<std::mutex> hold(g_output_lock);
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
    // Assigning a new vector gives the storage back, where clear() would keep it.
    g_tags = std::vector<DebugTag>();
    g_warned = false;
    g_gathering = false;
    {
        std::lock_guard<std::mutex> hold(g_output_lock);
        g_output.reset();
        g_output_used = 0;
    }
    g_has_error = false;
    g_error.clear();
}

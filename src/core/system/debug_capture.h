// What the remote debugger is sent between two of its replies: short tagged
// texts marking what happened in a frame, the console lines, and the text of
// a runtime error that holds the game. Other subsystems add; the debugger
// link writes and empties. Main thread (or the link's dialog thread while the
// main thread is blocked in a modal dialog), except the console lines, which
// any thread may add.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kDebugTagLimit = 4096;         // per reply; the rest are dropped
constexpr size_t kDebugTagTextLimit = 511;   // characters kept of a tag's text
constexpr size_t kDebugOutputSize = 32768;   // the gathering buffer
constexpr size_t kDebugOutputLimit = 32766;  // bytes of lines it keeps

// Kinds of tags.
enum DebugTagKind : uint32_t {
    DEBUG_TAG_MESSAGE = 1,
    DEBUG_TAG_GAME_FLOW = 2,
    DEBUG_TAG_GRAPHICS = 4,
};

struct DebugTag {
    uint32_t kind;
    std::string text;
};

// Records a tag (printf-style). Callers add tags only for second-generation
// data with debugging enabled (Header_DebugTagsWanted).
void Debug_AddTag(uint32_t kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
int Debug_TagCount();
const DebugTag& Debug_Tag(int index);
// Frees every tag and re-arms the over-limit warning.
void Debug_ClearTags();

// The consoles hand every line here while gathering is on.
void Debug_SetGathering(bool on);  // [for tests]
bool Debug_Gathering();
// Appends a line unless it would bring the text past kDebugOutputLimit bytes.
void Debug_GatherOutput(const char* text);
// Whether the buffer was ever made (it is made by the first gathered line).
bool Debug_OutputCreated();
// The text as it stands (for tests: another thread may add to it).
const char* Debug_OutputText(size_t* length);  // [for tests]
// A copy of the text, which is emptied.
std::string Debug_TakeOutputText();
void Debug_ClearOutput();  // [for tests]

// The runtime error being reported while the game is held; empty when none.
void Debug_SetErrorText(const char* text);
bool Debug_HasErrorText();  // [for tests]
// The text, forgotten.
std::string Debug_TakeErrorText();

// Process start: no tags, no buffer, gathering off, no error text.
void Debug_ResetCapture();

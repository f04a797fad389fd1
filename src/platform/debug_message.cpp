// The output console cuts its lines; long messages go out as 1023-byte
// pieces without line ends and a last line with one.
#include "platform/debug_message.h"

#include <cstring>

#include "runner/datafile/game_header.h"
#include "core/system/debug_capture.h"
#include "core/system/console.h"
#include "core/memory/memory.h"
#include "core/values/value_text.h"

namespace {
constexpr size_t kLineLimit = 1024;
constexpr size_t kPiece = 1023;
}  // namespace

void Debug_PrintMessage(const RValue* value)
{
    char* converted = nullptr;
    const char* text = "";
    if (value != nullptr && value->Kind() == VALUE_STRING) {
        const char* own = RValue_GetStringText(value);
        if (own != nullptr) text = own;
    } else if (value != nullptr) {
        text = Text_ValueToString(value, 256, &converted);
        if (text == nullptr) text = "";
    }
    const size_t length = std::strlen(text);
    // A text of exactly 1024 bytes still goes out in one call.
    if (length <= kLineLimit) {
        DebugConsole->Output("%s\n", text);
    } else {
        // The minus one keeps the last line from being empty: 2046 bytes give 2045 / 1023 = 1
        // piece and a last line of 1023 bytes, where 2046 / 1023 would give 2 pieces and nothing
        // after them.
        const size_t pieces = (length - 1) / kPiece;
        char piece[kPiece + 1];
        for (size_t i = 0; i < pieces; ++i) {
            std::memcpy(piece, text + i * kPiece, kPiece);
            piece[kPiece] = '\0';
            DebugConsole->Output("%s", piece);
        }
        DebugConsole->Output("%s\n", text + pieces * kPiece);
    }
    if (Header_DebugTagsWanted()) Debug_AddTag(DEBUG_TAG_MESSAGE, "%s", text);
    // The text may lie in this buffer, so it is freed only after the output and the tag have used
    // it.
    if (converted != nullptr) MM_FREE(converted);
}

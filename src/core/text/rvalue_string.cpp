/*
 * Makes the shared text records in two layouts: a record that points at a separate text block, and
 * a joined one whose text lies inside the record's own block. Each path runs the constructor,
 * which sets the count to 1, and the text's address alone later tells Release which layout it
 * frees.
 */
#include "core/text/rvalue_string.h"

#include <cstring>
#include <new>

#include "core/memory/memory.h"

namespace {

// Own copy of length bytes of text plus a terminator; null stays null.
char* duplicate_text(const char* text, size_t length)
{
    if (!text) return nullptr;
    char* copy = static_cast<char*>(MM_ALLOC(length + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

}  // namespace

RValueString::RValueString(const char* source)
    : RValueString(source, source ? static_cast<int32_t>(std::strlen(source)) : 0)
{
}

// The length looks at the member text, which is declared first and so is already set: a failed
// copy gives a null text of length 0.
RValueString::RValueString(const char* source, int32_t sourceLength)
    : text(duplicate_text(source, sourceLength > 0 ? static_cast<size_t>(sourceLength) : 0)),
      refCount(1),
      length(text && sourceLength > 0 ? sourceLength : 0)
{
}

RValueString* RValueString::Adopt(char* text, int32_t length)
{
    // A null source allocates no text, so the record is the only thing that can fail here.
    auto* record = new RValueString(nullptr);
    if (record == nullptr) return nullptr;
    record->text = text;
    record->length = text != nullptr && length > 0 ? length : 0;
    return record;
}

RValueString* RValueString::Join(const char* first, int32_t firstLength, const char* second, int32_t secondLength)
{
    const size_t a = firstLength > 0 ? size_t(firstLength) : 0, b = secondLength > 0 ? size_t(secondLength) : 0;
    // The block holds the record, a gap byte, the text and its terminator. With a 32-byte record,
    // 3 and 4 letters need 32 + 2 + 7 = 41 bytes, which rounds up to 64.
    void* block = MM_ALLOC(JoinedBlockSize(a + b));
    if (block == nullptr) return nullptr;
    // The global placement form is named because the class's own operator new hides it.
    auto* record = ::new (block) RValueString(nullptr);
    char* text = JoinedText(record);
    // Mostly a few letters: a loop costs less than the call.
    if (a + b <= 8) {
        for (size_t i = 0; i < a; ++i) text[i] = first[i];
        for (size_t i = 0; i < b; ++i) text[a + i] = second[i];
    } else {
        if (a > 0) std::memcpy(text, first, a);
        if (b > 0) std::memcpy(text + a, second, b);
    }
    text[a + b] = '\0';
    record->text = text;
    record->length = int32_t(a + b);
    return record;
}

void* RValueString::operator new(size_t size) noexcept { return MM_ALLOC(size); }
void RValueString::operator delete(void* block) noexcept { MM_FREE(block); }

RValueString* RValueString_ReleaseRef(RValueString* record)
{
    if (record) record->Release();
    return nullptr;
}

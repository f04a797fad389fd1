/*
 * Reads a request through one bounds-checked cursor and writes the reply's text form. The number
 * readers all end in Take, while Text and Skip make the same check themselves; a failure sticks in
 * ok_, so a caller can read several fields and test once.
 */
#include "net/debug/wire.h"

#include <cstring>

#include "core/streams/ibuffer.h"
#include "net/debug/value_writer.h"

bool DebugRequest::Take(void* out, size_t n) {
    // pos_ never exceeds size_, so the subtraction cannot wrap, whereas pos_ + n could for a huge
    // n.
    if (!ok_ || n > size_ - pos_) {
        ok_ = false;
        std::memset(out, 0, n);
        return false;
    }
    std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return true;
}

uint32_t DebugRequest::U32() {
    uint8_t b[4];
    Take(b, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint64_t DebugRequest::U64() {
    // Separate statements fix the order: the low word comes first.
    const uint64_t low = U32();
    const uint64_t high = U32();
    return low | high << 32;
}

float DebugRequest::F32() {
    const uint32_t bits = U32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double DebugRequest::F64() {
    const uint64_t bits = U64();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string DebugRequest::Text() {
    const uint32_t n = U32();
    if (!ok_) return {};
    if (n > size_ - pos_) {
        ok_ = false;
        return {};
    }
    const char* start = reinterpret_cast<const char*>(data_ + pos_);
    pos_ += n;
    // All n bytes are consumed even if a NUL ends the text sooner.
    return std::string(start, strnlen(start, n));
}

bool DebugRequest::Skip(size_t n) {
    if (!ok_ || n > size_ - pos_) {
        ok_ = false;
        return false;
    }
    pos_ += n;
    return true;
}

void Debug_WriteString(IBuffer* reply, const char* text) {
    if (!text) text = "<null>";
    const size_t length = std::strlen(text);
    Debug_WriteU32(reply, uint32_t(length + 1));
    reply->WriteString(text);
}

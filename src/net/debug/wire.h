// The debugger link's wire forms: a bounded reader over one request's bytes
// and the text form every reply uses. Integers are little endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct IBuffer;

// Reads never leave the request: the first read that would run past the end
// answers 0 (or ""), marks the reader failed, and every later read does the
// same. Callers check ok() before acting on what they read.
class DebugRequest {
public:
    DebugRequest(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint32_t U32();
    int32_t S32() { return static_cast<int32_t>(U32()); }
    uint64_t U64();
    float F32();
    double F64();
    // u32 n followed by n bytes; the text ends at the first NUL among them.
    std::string Text();
    // n raw bytes.
    bool Bytes(void* out, size_t n) { return Take(out, n); }
    // Skips n bytes (fails like a read when fewer are left).
    bool Skip(size_t n);  // [for tests]

    bool ok() const { return ok_; }
    size_t left() const { return ok_ ? size_ - pos_ : 0; }
    size_t position() const { return pos_; }

private:
    bool Take(void* out, size_t n);

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// u32 (length + 1), the bytes and a NUL; a null text goes out as "<null>".
void Debug_WriteString(IBuffer* reply, const char* text);

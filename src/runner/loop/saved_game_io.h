// Typed values of the saved-game records. The writer puts each value through
// the buffer's typed write; the reader remembers the first value that could
// not be read (a short or foreign buffer), so a record is read to its end and
// judged once by `ok`.
#pragma once

#include <cstdint>
#include <string>

struct IBuffer;

struct SavedWriter {
    IBuffer* buffer;

    void S32(int32_t n);
    // A real handed to the buffer as s32: the buffer makes it a whole number.
    void S32Real(double d);
    void Flag(bool flag) { S32(flag ? 1 : 0); }
    void S16(int32_t n);
    void U32(uint32_t n);
    void F32(float f);
    void F64(double d);
    void Text(const char* text);
};

struct SavedReader {
    IBuffer* buffer;
    bool ok = true;

    int32_t S32();
    // Non-zero s32.
    bool Flag() { return S32() != 0; }
    int32_t S16();
    uint32_t U32();
    float F32();
    double F64();
    std::string Text();
};

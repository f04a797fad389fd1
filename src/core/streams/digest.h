// Base64 (RFC 4648, standard alphabet, no line breaks), MD5 (RFC 1321) and
// SHA-1 (FIPS 180-1, RFC 3174), for the hashing and base64 built-ins, buffer
// conversion and secure saves.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes 4 * ceil(count / 3) characters and a terminator into out.
void Base64_Encode(const uint8_t* bytes, size_t count, char* out);
// Decodes groups of four characters until the first "=", the first character
// outside the alphabet or the end; a final group of k characters gives k - 1
// bytes. Writes at most outSize - 1 bytes (the rest are dropped) and, when
// terminate is set and room is left, a zero byte after them. Answers the
// bytes written, the terminator not counted.
size_t Base64_Decode(const char* text, uint8_t* out, size_t outSize, bool terminate);

struct MD5Context {
    uint32_t bits[2];     // message length in bits, low word first
    uint32_t state[4];
    uint8_t block[64];
    uint8_t digest[16];   // set by MD5_Final
};
void MD5_Init(MD5Context* context);
void MD5_Update(MD5Context* context, const void* bytes, size_t count);
void MD5_Final(MD5Context* context);

struct SHA1Context {
    uint32_t state[5];    // the digest once the result is taken
    uint32_t lengthLow;   // message length in bits
    uint32_t lengthHigh;
    uint8_t block[64];
    int32_t blockIndex;
    int32_t computed;
    int32_t corrupted;
};
void SHA1_Reset(SHA1Context* context);
// Input after the result, on a corrupted context, or beyond 2^64 - 1 bits
// marks the context corrupted and adds nothing.
void SHA1_Input(SHA1Context* context, const void* bytes, size_t count);
// Pads once and answers true; false for a corrupted context.
bool SHA1_Result(SHA1Context* context);

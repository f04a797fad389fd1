/*
 * Converts bytes to and from Base64 text and computes MD5 and SHA-1 digests piece by piece. Both
 * digests collect input in a 64-byte block inside the caller's context and fold each full block
 * into the running state. A context has to be set up by MD5_Init or SHA1_Reset, then fed any
 * number of times, then finished by MD5_Final or SHA1_Result. MD5 delivers its result as bytes in
 * digest, while SHA-1 leaves it as five words in state.
 */
#include "core/streams/digest.h"

#include <cstring>

namespace {

const char BASE64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Whitespace and line breaks give -1 too, so Base64_Decode stops at them.
int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// MD5 (RFC 1321): per-round shift amounts and the sine table.
const int MD5_SHIFTS[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
const uint32_t MD5_SINES[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

void md5_block(uint32_t state[4], const uint8_t block[64])
{
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
        // MD5 reads its words low byte first, and SHA-1 below reads them high byte first;
        // assembling them by shifts works on any host byte order.
        m[i] = uint32_t{block[i * 4]} | uint32_t{block[i * 4 + 1]} << 8 | uint32_t{block[i * 4 + 2]} << 16 |
               uint32_t{block[i * 4 + 3]} << 24;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each round of 16 steps visits every message word once in its own order; here steps
            // 16, 17 and 18 take words 1, 6 and 11.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // The old d is saved before the shift and becomes the new a. The sum for b still needs the
        // old a and b, so a is replaced last.
        const uint32_t next = d;
        d = c;
        c = b;
        b = b + rotl(a + f + MD5_SINES[i] + m[g], MD5_SHIFTS[i]);
        a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void sha1_block(SHA1Context* context)
{
    static const uint32_t K[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
    uint32_t w[80];
    for (int t = 0; t < 16; ++t) {
        const uint8_t* p = context->block + t * 4;
        w[t] = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
    }
    // Each later word mixes four earlier ones, so the 16 input words spread over all 80 steps.
    for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = context->state[0], b = context->state[1], c = context->state[2], d = context->state[3],
             e = context->state[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f;
        if (t < 20) f = (b & c) | (~b & d);
        else if (t < 40) f = b ^ c ^ d;
        else if (t < 60) f = (b & c) | (b & d) | (c & d);
        else f = b ^ c ^ d;
        // The constant changes every 20 steps, in line with the choice of f: step 45 uses K[2].
        const uint32_t temp = rotl(a, 5) + f + e + w[t] + K[t / 20];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = temp;
    }
    context->state[0] += a;
    context->state[1] += b;
    context->state[2] += c;
    context->state[3] += d;
    context->state[4] += e;
    // SHA1_Input and sha1_pad both rely on this reset to start filling the next block at 0.
    context->blockIndex = 0;
}

// On entry blockIndex is below 64, since SHA1_Input processes a block as soon as it is full, so
// the marker byte has room.
void sha1_pad(SHA1Context* context)
{
    context->block[context->blockIndex++] = 0x80;
    // The last 8 bytes are kept for the length. With 55 bytes pending the marker brings the index
    // to 56 and one block is enough; with 56 it becomes 57, so this block is zero-filled and
    // processed and the length goes into another.
    if (context->blockIndex > 56) {
        while (context->blockIndex < 64) context->block[context->blockIndex++] = 0;
        sha1_block(context);
    }
    while (context->blockIndex < 56) context->block[context->blockIndex++] = 0;
    const uint32_t words[2] = {context->lengthHigh, context->lengthLow};
    // The bit length is stored high byte first: byte 5 of the eight is bits 16 to 23 of the low
    // word.
    for (int i = 0; i < 8; ++i) context->block[56 + i] = static_cast<uint8_t>(words[i / 4] >> (24 - 8 * (i % 4)));
    sha1_block(context);
}

}  // namespace

// Out needs 4 characters for every 3 bytes or part of them, plus the terminator. The two bytes
// 0x4D 0x61 form the group 0x4D6100 and give "TWE="; a count of 0 writes just the terminator.
void Base64_Encode(const uint8_t* bytes, size_t count, char* out)
{
    size_t o = 0;
    for (size_t i = 0; i < count; i += 3) {
        const size_t left = count - i;
        const uint32_t group = uint32_t{bytes[i]} << 16 | (left > 1 ? uint32_t{bytes[i + 1]} << 8 : 0) |
                               (left > 2 ? uint32_t{bytes[i + 2]} : 0);
        out[o++] = BASE64_ALPHABET[(group >> 18) & 63];
        out[o++] = BASE64_ALPHABET[(group >> 12) & 63];
        out[o++] = left > 1 ? BASE64_ALPHABET[(group >> 6) & 63] : '=';
        out[o++] = left > 2 ? BASE64_ALPHABET[group & 63] : '=';
    }
    out[o] = 0;
}

size_t Base64_Decode(const char* text, uint8_t* out, size_t outSize, bool terminate)
{
    // One byte of out is held back whether or not terminate is set, so an outSize of 4 takes at
    // most 3 decoded bytes. Further bytes are dropped, and the return value counts those stored.
    const size_t room = outSize > 0 ? outSize - 1 : 0;
    size_t written = 0;
    auto put = [&](uint32_t byte) {
        if (written < room) out[written++] = static_cast<uint8_t>(byte);
    };
    uint32_t group = 0;
    int inGroup = 0;
    for (const char* p = text; p != nullptr && *p != 0; ++p) {
        const int v = base64_value(*p);
        if (v < 0) break;  // "=" included
        group = group << 6 | static_cast<uint32_t>(v);
        if (++inGroup == 4) {
            put(group >> 16);
            put(group >> 8);
            put(group);
            group = 0;
            inGroup = 0;
        }
    }
    // A final group of k characters carries k - 1 bytes.
    if (inGroup >= 2) {
        // Shifting lines a short group up with a full 24-bit one. "TQ" gives 0x4D0, which becomes
        // 0x4D0000 and yields the byte 0x4D. A single left-over character holds 6 bits, too few
        // for a byte, and is ignored.
        group <<= 6 * (4 - inGroup);
        put(group >> 16);
        if (inGroup == 3) put(group >> 8);
    }
    if (terminate && written < outSize) out[written] = 0;
    return written;
}

void MD5_Init(MD5Context* context)
{
    std::memset(context, 0, sizeof *context);
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void MD5_Update(MD5Context* context, const void* bytes, size_t count)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    // The fill level of the block comes from the bit count and is not stored separately: after 70
    // bytes the count is 560 bits, and 70 & 63 leaves 6. It must be read before the count is
    // raised below.
    size_t used = (context->bits[0] >> 3) & 63;
    const uint64_t total = (uint64_t{context->bits[1]} << 32 | context->bits[0]) + uint64_t{count} * 8;
    context->bits[0] = static_cast<uint32_t>(total);
    context->bits[1] = static_cast<uint32_t>(total >> 32);
    while (count > 0) {
        const size_t take = count < 64 - used ? count : 64 - used;
        std::memcpy(context->block + used, p, take);
        used += take;
        p += take;
        count -= take;
        if (used == 64) {
            md5_block(context->state, context->block);
            used = 0;
        }
    }
}

// Padding runs through MD5_Update and changes the state, so the context needs MD5_Init before it
// can take another message.
void MD5_Final(MD5Context* context)
{
    uint8_t length[8];
    // The length is saved first, because the padding updates below raise the bit count as well.
    for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(context->bits[i / 4] >> (8 * (i % 4)));
    const size_t used = (context->bits[0] >> 3) & 63;
    // Padding brings the block to 56 bytes so that the 8 length bytes complete it. With 10 bytes
    // used it is 46; with 60 used it is 60, which runs into a second block. The largest case, 56
    // used, needs all 64 bytes of pad.
    const size_t padding = used < 56 ? 56 - used : 120 - used;
    uint8_t pad[64] = {0x80};
    MD5_Update(context, pad, padding);
    MD5_Update(context, length, 8);
    for (int i = 0; i < 16; ++i) context->digest[i] = static_cast<uint8_t>(context->state[i / 4] >> (8 * (i % 4)));
}

// Clearing the whole context also resets computed and corrupted, so this is the way back after a
// result or an error.
void SHA1_Reset(SHA1Context* context)
{
    std::memset(context, 0, sizeof *context);
    context->state[0] = 0x67452301;
    context->state[1] = 0xEFCDAB89;
    context->state[2] = 0x98BADCFE;
    context->state[3] = 0x10325476;
    context->state[4] = 0xC3D2E1F0;
}

void SHA1_Input(SHA1Context* context, const void* bytes, size_t count)
{
    if (count == 0) return;
    // Input after the result was taken marks the context corrupted, and SHA1_Result then answers
    // false. An empty input returns earlier and does no such harm.
    if (context->computed || context->corrupted) {
        context->corrupted = 1;
        return;
    }
    const uint64_t before = uint64_t{context->lengthHigh} << 32 | context->lengthLow;
    // More than 2^64 - 1 bits in all.
    if (count > (UINT64_MAX - before) / 8) {
        context->corrupted = 1;
        return;
    }
    const uint64_t after = before + uint64_t{count} * 8;
    context->lengthLow = static_cast<uint32_t>(after);
    context->lengthHigh = static_cast<uint32_t>(after >> 32);
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < count; ++i) {
        context->block[context->blockIndex++] = p[i];
        if (context->blockIndex == 64) sha1_block(context);
    }
}

// The first call pads and finishes the state; later calls skip that step, so the digest in state
// stays the same.
bool SHA1_Result(SHA1Context* context)
{
    if (context->corrupted) return false;
    if (!context->computed) {
        sha1_pad(context);
        // The tail of the message and its length are wiped, while the state words are kept because
        // they are the digest.
        std::memset(context->block, 0, sizeof context->block);
        context->lengthLow = 0;
        context->lengthHigh = 0;
        context->computed = 1;
    }
    return true;
}

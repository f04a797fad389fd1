/*
 * Gives scripts Base64 coding and MD5 or SHA-1 digests in hex. Each digest built-in is a template
 * whose flag picks the algorithm; it hands its text or file name to a helper, which feeds a Hasher
 * through Add and ends it with Hex. Texts are measured up to their first zero byte. Files are read
 * in pieces, so memory use does not grow with their size.
 */
#include "platform/builtins/builtins_digest.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/values/builtin_function.h"
#include "core/streams/digest.h"
#include "core/values/fetch.h"
#include "core/errors/error.h"
#include "core/memory/size_limits.h"
#include "core/values/rvalue.h"
#include "core/text/utf8.h"
#include "data/save_area.h"
#include "os/files/input_file.h"
#include "script/builtins/builtin_registry.h"

namespace {

// One mebibyte, 1,048,576 bytes.
constexpr size_t kFilePiece = size_t(1) << 20;

// One digest behind the three inputs (bytes, UTF-16 units, a file).
struct Hasher {
    // Chooses which of the two contexts is in use; the constructor prepares only that one, so the
    // other must not be touched.
    bool md5;
    MD5Context md5_context;
    SHA1Context sha1_context;

    explicit Hasher(bool use_md5) : md5(use_md5)
    {
        if (md5) MD5_Init(&md5_context);
        else SHA1_Reset(&sha1_context);
    }
    void Add(const void* bytes, size_t count)
    {
        if (md5) MD5_Update(&md5_context, bytes, count);
        else SHA1_Input(&sha1_context, bytes, count);
    }
    // Finishes the running digest, so call it once, after the last Add.
    std::string Hex()
    {
        // Room for the 40 digits of SHA-1 and a terminator; MD5 fills 32.
        char text[45] = {};
        if (md5) {
            MD5_Final(&md5_context);
            // Each byte writes two digits and a zero that the next round overwrites, the last one
            // ending the text. The padding matters: byte 0x0a must give "0a", not "a".
            for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", md5_context.digest[i]);
        } else {
            SHA1_Result(&sha1_context);
            // SHA-1 leaves five 32-bit words. Printing them as numbers puts the high digits first
            // whatever the byte order of the machine.
            for (int i = 0; i < 5; ++i) std::snprintf(text + 8 * i, 9, "%08x", unsigned(sha1_context.state[i]));
        }
        return text;
    }
};

std::string HashUtf8(bool md5, const char* text)
{
    Hasher h(md5);
    h.Add(text, std::strlen(text));
    return h.Hex();
}

std::string HashUnicode(bool md5, const char* text)
{
    std::vector<uint8_t> units;
    // UTF8_DecodeChar moves the cursor on, which is what brings the loop to the terminator.
    for (const char* cursor = text; *cursor != 0;) {
        const uint32_t code = UTF8_DecodeChar(cursor);
        // UTF-16: a character outside the basic plane is a pair of units.
        uint16_t pair[2] = {uint16_t(code), 0};
        int count = 1;
        if (code > 0xFFFF && code <= 0x10FFFF) {
            // U+1F600 less 0x10000 is 0xF600: its upper bits, 0x3D, give 0xD83D, and its low ten,
            // 0x200, give 0xDE00.
            pair[0] = uint16_t(0xD800 + ((code - 0x10000) >> 10));
            pair[1] = uint16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
            count = 2;
        }
        for (int i = 0; i < count; ++i) {
            // The low byte goes first, so "A" adds 41 00 in hex. No byte order mark or terminator
            // is added, and either would change the digest.
            units.push_back(uint8_t(pair[i]));
            units.push_back(uint8_t(pair[i] >> 8));
        }
    }
    Hasher h(md5);
    h.Add(units.data(), units.size());
    return h.Hex();
}

// The file (save area first, then the game's folder) a piece at a time
// wherever it lies: a file of any size costs one piece of memory. "" when
// it is nowhere or cannot be opened.
std::string HashFile(bool md5, const char* name)
{
    std::string path;
    if (LoadSave_SaveFileExists(name)) path = LoadSave_ResolveSavePath(name);
    else if (LoadSave_BundleFileExists(name)) path = LoadSave_ResolveBundlePath(name);
    OS_InputFile file;
    std::string reason;
    if (path.empty() || !OS_OpenInput(path.c_str(), UINT64_MAX, &file, &reason)) return "";
    Hasher h(md5);
    std::vector<uint8_t> piece(kFilePiece);
    // A file that shrank meanwhile is digested as far as it went.
    for (uint64_t at = 0; at < file.size;) {
        // The last read is cut to what is left: a file of 2.5 pieces is read as 1, 1 and 0.5.
        const size_t got = OS_ReadInput(file, at, piece.data(), size_t(std::min<uint64_t>(piece.size(), file.size - at)));
        // Without this exit a read that yields nothing would leave the position still and loop
        // forever.
        if (got == 0) break;
        h.Add(piece.data(), got);
        at += got;
    }
    OS_CloseInput(&file);
    return h.Hex();
}

void Answer(RValue* result, const std::string& text) { RValue_SetString(result, text.c_str()); }

void F_Base64Encode(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = KXGetString(args, 0);
    const size_t length = std::strlen(text);
    // Every 3 bytes, or part of 3, become 4 characters, so 5 bytes need 8. The size is checked
    // before the buffer is allocated.
    if ((length + 2) / 3 * 4 > size_t(SIZE_MAX_TEXT_BYTES)) {
        Error_ReportRuntime("base64_encode :: result is too long", false);
        Answer(result, "");
        return;
    }
    // For 4 bytes this is 5 + 4 = 9, exactly the 8 characters and a terminator. The zero fill
    // ensures the text ends.
    std::vector<char> out(length * 4 / 3 + 4, 0);
    Base64_Encode(reinterpret_cast<const uint8_t*>(text), length, out.data());
    RValue_SetString(result, out.data());
}

void F_Base64Decode(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = KXGetString(args, 0);
    // Four characters carry at most 3 bytes, so 8 need 6 and get 10. The zeros left behind the
    // data end the text.
    std::vector<uint8_t> out(std::strlen(text) * 3 / 4 + 4, 0);
    Base64_Decode(text, out.data(), out.size(), true);
    RValue_SetString(result, reinterpret_cast<const char*>(out.data()));
}

// MD5 or SHA-1 of a text's bytes, of its units, of a file.
template <bool Md5>
void F_HashUtf8(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    Answer(result, HashUtf8(Md5, KXGetString(args, 0)));
}
template <bool Md5>
void F_HashUnicode(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    Answer(result, HashUnicode(Md5, KXGetString(args, 0)));
}
template <bool Md5>
void F_HashFile(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    Answer(result, HashFile(Md5, KXGetString(args, 0)));
}

struct DigestRow {
    const char* name;
    BuiltinRoutine routine;
};

// Each template instance is an ordinary function with its algorithm fixed, so it fits the routine
// pointer of a row.
const DigestRow kDigestRows[] = {
    {"base64_encode", F_Base64Encode},       {"base64_decode", F_Base64Decode},
    {"md5_string_utf8", F_HashUtf8<true>},       {"md5_string_unicode", F_HashUnicode<true>},
    {"md5_file", F_HashFile<true>},              {"sha1_string_utf8", F_HashUtf8<false>},
    {"sha1_string_unicode", F_HashUnicode<false>}, {"sha1_file", F_HashFile<false>},
};

}  // namespace

void Digest_RegisterBuiltins()
{
    // Every routine here reads just args[0], so one argument count serves all rows.
    for (const DigestRow& row : kDigestRows) Builtin_Register(row.name, row.routine, 1, 0);
}

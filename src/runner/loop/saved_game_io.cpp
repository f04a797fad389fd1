/*
 * Writes and reads single values of saved-game records through an IBuffer. Numbers travel as an
 * RValue under a fixed buffer type, so a record has to be read in the order and with the types it
 * was written. Reads land in the buffer's own temp value and are converted from there; after a
 * failed read the later ones give 0 or empty text.
 */
#include "runner/loop/saved_game_io.h"

#include "core/values/fetch.h"
#include "core/streams/ibuffer.h"
#include "core/memory/memory.h"
#include "core/values/rvalue.h"

namespace {

constexpr int kS16 = 4;  // the buffer's s16 type

void Put(IBuffer* buffer, int type, double d)
{
    RValue value = RValue_MakeReal(d);
    buffer->Write(type, &value);
}

// The next value of the type as the buffer gives it; false past the data.
bool Take(SavedReader& r, int type)
{
    // Once a read has failed the buffer is left alone, so its position does not move on.
    if (!r.ok) return false;
    if (!r.buffer->Read(type, &r.buffer->temp)) r.ok = false;
    return r.ok;
}

}  // namespace

void SavedWriter::S32(int32_t n) { buffer->WriteInt32(n); }
void SavedWriter::S32Real(double d) { Put(buffer, BUFFER_S32, d); }
void SavedWriter::S16(int32_t n) { Put(buffer, kS16, n); }
void SavedWriter::U32(uint32_t n) { Put(buffer, BUFFER_U32, n); }
void SavedWriter::F32(float f) { Put(buffer, BUFFER_F32, f); }
void SavedWriter::F64(double d) { Put(buffer, BUFFER_F64, d); }
void SavedWriter::Text(const char* text) { buffer->WriteString(text != nullptr ? text : ""); }

int32_t SavedReader::S32() { return Take(*this, BUFFER_S32) ? RValue_AsInt32(&buffer->temp) : 0; }
int32_t SavedReader::S16() { return Take(*this, kS16) ? RValue_AsInt32(&buffer->temp) : 0; }
// Taken through 64 bits because 4294967295 does not fit an int32.
uint32_t SavedReader::U32() { return Take(*this, BUFFER_U32) ? uint32_t(RValue_AsInt64(&buffer->temp)) : 0u; }
float SavedReader::F32() { return Take(*this, BUFFER_F32) ? float(RValue_AsReal(&buffer->temp)) : 0.0f; }
double SavedReader::F64() { return Take(*this, BUFFER_F64) ? RValue_AsReal(&buffer->temp) : 0.0; }

std::string SavedReader::Text()
{
    if (!ok) return {};
    char* text = buffer->ReadString();
    if (text == nullptr) {
        ok = false;
        return {};
    }
    std::string copy(text);
    // The returned text belongs to the caller, so it is freed once copied.
    MM_FREE(text);
    return copy;
}

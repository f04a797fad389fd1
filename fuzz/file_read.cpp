// A file in the save area read as a game reads one, through the text
// handles (file_text_open_read, _append or _from_string), the binary
// handles (file_bin_open to read, or to read and write) or the legacy single
// file (file_open_read): to its end, in reads the first byte chooses. The
// rest is the file.
#include <string>

#include "fuzz_support.h"

namespace {

// The next of the reads a loop over the file makes, from the choice byte.
struct Choice {
    uint32_t state;
    int Next(int count)
    {
        state = state * 1103515245u + 12345u;
        return int((state >> 16) % uint32_t(count));
    }
};

double Real(RValue value)
{
    const double real = value.Kind() == VALUE_REAL ? value.val : -1;
    RValue_Free(&value);
    return real;
}

void Drop(RValue value) { RValue_Free(&value); }

// A reader stops at the end; one that did not would go on to the bound.
int Bound(size_t size) { return int(size) + 64; }

void ReadText(const uint8_t* file, size_t size, uint8_t form, Choice& choice)
{
    const char* const reads[] = {"file_text_read_string", "file_text_readln", "file_text_read_real", "file_text_eoln"};
    double handle = -1;
    switch (form % 3) {
    case 0: handle = Fuzz_CallReal("file_text_open_read", {Fuzz_Text("fuzz.txt")}); break;
    case 1: handle = Fuzz_CallReal("file_text_open_append", {Fuzz_Text("fuzz.txt")}); break;
    default: handle = Fuzz_CallReal("file_text_open_from_string", {Fuzz_Text(file, size)}); break;
    }
    if (!(handle >= 0)) return;
    for (int step = 0; step < Bound(size); ++step) {
        if (Real(Fuzz_Call("file_text_eof", {RValue_MakeReal(handle)})) != 0) break;
        Drop(Fuzz_Call(reads[choice.Next(4)], {RValue_MakeReal(handle)}));
    }
    // Appended to, the file is written back as it closes.
    if (form % 3 == 1) Fuzz_Call("file_text_write_string", {RValue_MakeReal(handle), Fuzz_Text("end")});
    Fuzz_Call("file_text_close", {RValue_MakeReal(handle)});
}

void ReadBinary(size_t size, uint8_t form, Choice& choice)
{
    const bool write = form & 1;
    const double handle = Fuzz_CallReal("file_bin_open", {Fuzz_Text("fuzz.txt"), RValue_MakeReal(write ? 2 : 0)});
    if (!(handle >= 0)) return;
    const double length = Fuzz_CallReal("file_bin_size", {RValue_MakeReal(handle)});
    for (int step = 0; step < Bound(size); ++step) {
        const double at = Fuzz_CallReal("file_bin_position", {RValue_MakeReal(handle)});
        if (!(at < length)) break;
        const double byte = Fuzz_CallReal("file_bin_read_byte", {RValue_MakeReal(handle)});
        // Now and then a jump to where the byte read points, as a file of
        // offsets is walked; and a byte written back.
        const int what = choice.Next(8);
        if (what == 0) Fuzz_Call("file_bin_seek", {RValue_MakeReal(handle), RValue_MakeReal(byte)});
        if (what == 1 && write) Fuzz_Call("file_bin_write_byte", {RValue_MakeReal(handle), RValue_MakeReal(byte + 1)});
    }
    Fuzz_Call("file_bin_close", {RValue_MakeReal(handle)});
}

void ReadLegacy(size_t size, Choice& choice)
{
    const char* const reads[] = {"file_read_string", "file_readln", "file_read_real"};
    Fuzz_Call("file_open_read", {Fuzz_Text("fuzz.txt")});
    for (int step = 0; step < Bound(size); ++step) {
        const RValue eof = Fuzz_Call("file_eof", {});
        // Undefined when nothing is open.
        if (eof.Kind() != VALUE_REAL || eof.val != 0) break;
        Drop(Fuzz_Call(reads[choice.Next(3)], {}));
    }
    Fuzz_Call("file_close", {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_StartGame();
    if (size < 1) return 0;
    const uint8_t form = data[0];
    Choice choice{form};
    Fuzz_WriteSaveFile("fuzz.txt", data + 1, size - 1);
    switch ((form >> 2) % 3) {
    case 0: ReadText(data + 1, size - 1, form, choice); break;
    case 1: ReadBinary(size - 1, form, choice); break;
    default: ReadLegacy(size - 1, choice); break;
    }
    return 0;
}

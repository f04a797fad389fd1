// A file through buffer_load, buffer_load_ext or buffer_load_partial, then
// read back value by value as a game walks what it loaded. The first four
// bytes choose the form, its offsets and the buffer's kind; the rest is the
// file.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_StartGame();
    if (size < 4) return 0;
    const uint8_t form = data[0], kind = data[1] % 4, alignment = data[2] % 9, offset = data[3];
    Fuzz_WriteSaveFile("fuzz.bin", data + 4, size - 4);
    double buffer = -1;
    switch (form % 3) {
    case 0:
        buffer = Fuzz_CallReal("buffer_load", {Fuzz_Text("fuzz.bin")});
        break;
    case 1:
        buffer = Fuzz_CallReal("buffer_create", {RValue_MakeReal(16), RValue_MakeReal(kind), RValue_MakeReal(alignment)});
        Fuzz_Call("buffer_load_ext", {RValue_MakeReal(buffer), Fuzz_Text("fuzz.bin"), RValue_MakeReal(offset)});
        break;
    default:
        buffer = Fuzz_CallReal("buffer_create", {RValue_MakeReal(64), RValue_MakeReal(kind), RValue_MakeReal(alignment)});
        Fuzz_Call("buffer_load_partial", {RValue_MakeReal(buffer), Fuzz_Text("fuzz.bin"), RValue_MakeReal(offset % 16),
                                          RValue_MakeReal(int(form >> 2) - 8), RValue_MakeReal(offset >> 4)});
        break;
    }
    if (!(buffer >= 0)) return 0;
    Fuzz_Call("buffer_seek", {RValue_MakeReal(buffer), RValue_MakeReal(0), RValue_MakeReal(0)});
    const double length = Fuzz_CallReal("buffer_get_size", {RValue_MakeReal(buffer)});
    // Every value type in turn, as far as the bytes go (a wrapping buffer
    // would go on for ever).
    for (int step = 0; step < 256; ++step) {
        const double at = Fuzz_CallReal("buffer_tell", {RValue_MakeReal(buffer)});
        if (!(at < length)) break;
        RValue value = Fuzz_Call("buffer_read", {RValue_MakeReal(buffer), RValue_MakeReal(1 + (step + form) % 13)});
        RValue_Free(&value);
    }
    RValue digest = Fuzz_Call("buffer_md5", {RValue_MakeReal(buffer), RValue_MakeReal(0), RValue_MakeReal(length)});
    RValue_Free(&digest);
    RValue text = Fuzz_Call("buffer_base64_encode", {RValue_MakeReal(buffer), RValue_MakeReal(0), RValue_MakeReal(-1)});
    RValue_Free(&text);
    Fuzz_Call("buffer_delete", {RValue_MakeReal(buffer)});
    return 0;
}

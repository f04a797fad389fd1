// A font file through font_add (the face read by FreeType, every glyph of
// its character map measured), then drawn and measured as a game uses a
// font it added, and deleted. The first byte gives the size (its low six
// bits), bold and italic; the second the first character of the range and
// whether the glyph cache is small; the rest is the file.
#include "fuzz_support.h"

namespace {

// Latin, the last code of the 8-bit range, Greek, a CJK ideograph, a
// character past 16 bits, a line break.
const char kText[] = "Hello, World! 0123456789 \xC3\xA9\xC3\xBF \xCE\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\nline two";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CInstance* self = Fuzz_StartGame();
    if (size < 2) return 0;
    const uint8_t options = data[0], range = data[1];
    Fuzz_WriteSaveFile("fuzz.ttf", data + 2, size - 2);
    Fuzz_Call("font_set_dynamic_texture_size", {RValue_MakeReal(range & 0x80 ? 64 : 512)});
    const double font = Fuzz_CallReal("font_add", {Fuzz_Text("fuzz.ttf"), RValue_MakeReal(options & 0x3F),
                                                   RValue_MakeReal((options & 0x40) != 0), RValue_MakeReal((options & 0x80) != 0),
                                                   RValue_MakeReal(range & 0x7F), RValue_MakeReal(255)});
    if (!(font >= 0)) return 0;
    Fuzz_Call("draw_set_font", {RValue_MakeReal(font)}, self);
    Fuzz_Call("draw_text", {RValue_MakeReal(4), RValue_MakeReal(4), Fuzz_Text(kText)}, self);
    Fuzz_Call("draw_text_ext", {RValue_MakeReal(4), RValue_MakeReal(40), Fuzz_Text(kText), RValue_MakeReal(-1), RValue_MakeReal(60)},
              self);
    Fuzz_CallReal("string_width", {Fuzz_Text(kText)}, self);
    Fuzz_CallReal("string_height_ext", {Fuzz_Text(kText), RValue_MakeReal(-1), RValue_MakeReal(60)}, self);
    Fuzz_Call("draw_set_font", {RValue_MakeReal(-1)}, self);
    Fuzz_Call("font_delete", {RValue_MakeReal(font)});
    return 0;
}

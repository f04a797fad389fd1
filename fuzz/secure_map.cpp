// A secure map file through ds_map_secure_load, or loaded into a buffer and
// read by ds_map_secure_load_buffer. The header is this machine's, so a
// committed input cannot carry it: bit 0 of the first byte puts the
// machine's header before the rest (else the rest is the whole file), bit 1
// reads through the buffer. With bit 2 the rest is the map's JSON text, put
// in a file as a save puts it (the header, then the Base64 of the text and
// its terminator), so the fuzzer works on the JSON itself. A map that loads
// is saved, loaded back and saved again: the two files are the same.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/streams/digest.h"
#include "data/save_area.h"
#include "data/secure_map.h"
#include "core/memory/memory.h"
#include "fuzz_support.h"

namespace {

std::string SavedText(const char* name)
{
    size_t size = 0;
    uint8_t* bytes = LoadSave_ReadSaveFile(name, &size);
    std::string text(reinterpret_cast<const char*>(bytes), bytes != nullptr ? size : 0);
    if (bytes != nullptr) MM_FREE(bytes);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_StartGame();
    if (size < 1) return 0;
    const uint8_t form = data[0];
    std::string file;
    if (form & 4) {
        const std::string json(reinterpret_cast<const char*>(data + 1), size - 1);
        std::string base64(4 * ((json.size() + 1 + 2) / 3) + 1, '\0');
        Base64_Encode(reinterpret_cast<const uint8_t*>(json.c_str()), json.size() + 1, base64.data());
        file = SecureMap_MakeHeader() + base64.c_str();
    } else {
        if (form & 1) file = SecureMap_MakeHeader();
        file.append(reinterpret_cast<const char*>(data + 1), size - 1);
    }
    Fuzz_WriteSaveFile("fuzz.dat", reinterpret_cast<const uint8_t*>(file.data()), file.size());

    double map = -1;
    if (form & 2) {
        const double buffer = Fuzz_CallReal("buffer_load", {Fuzz_Text("fuzz.dat")});
        if (!(buffer >= 0)) return 0;
        map = Fuzz_CallReal("ds_map_secure_load_buffer", {RValue_MakeReal(buffer)});
        Fuzz_Call("buffer_delete", {RValue_MakeReal(buffer)});
    } else {
        map = Fuzz_CallReal("ds_map_secure_load", {Fuzz_Text("fuzz.dat")});
    }
    if (!(map >= 0)) return 0;

    Fuzz_Call("ds_map_secure_save", {RValue_MakeReal(map), Fuzz_Text("first.dat")});
    const double again = Fuzz_CallReal("ds_map_secure_load", {Fuzz_Text("first.dat")});
    if (!(again >= 0)) {
        std::fprintf(stderr, "a map saved does not load back\n");
        std::abort();
    }
    Fuzz_Call("ds_map_secure_save", {RValue_MakeReal(again), Fuzz_Text("second.dat")});
    if (SavedText("first.dat") != SavedText("second.dat")) {
        std::fprintf(stderr, "a map saved and loaded back saves other text\n");
        std::abort();
    }
    Fuzz_Call("ds_map_destroy", {RValue_MakeReal(map)});
    Fuzz_Call("ds_map_destroy", {RValue_MakeReal(again)});
    return 0;
}

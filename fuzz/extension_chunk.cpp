// The EXTN chunk: packages, their files, functions and constants read with
// every offset and text checked. The input is the chunk's data; its text
// references are offsets into the input itself (as into the strings of a
// whole file, which the data file target covers).
#include <vector>

#include "fuzz_support.h"
#include "platform/extensions.h"
#include "runner/datafile/data_layout.h"
#include "runner/datafile/data_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    std::vector<uint8_t> bytes(data, data + size);
    DataFile file;
    file.bytes = bytes.data();
    file.size = bytes.size();
    file.strings_begin = 0;
    file.strings_end = bytes.size();
    file.chain_steps_left = bytes.size() / 4;
    LoadError error;
    DataReader reader(file, error, tags::EXTN, 0, file.size);
    Extension_Reset();
    Extension_Load(reader);
    for (const auto& package : Extension_Packages())
        if (package)
            for (const CExtensionFile& f : package->files)
                for (const CExtensionFunction& function : f.functions) Extension_FindFunction(function.name.c_str());
    Extension_Reset();
    return 0;
}

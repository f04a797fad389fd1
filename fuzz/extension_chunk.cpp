// The EXTN chunk: packages, their files, functions and constants read with
// every offset and text checked. The input is the chunk's data; its text
// references are offsets into the input itself (as into the strings of a
// whole file, which the data file target covers).
#include "fuzz_support.h"
#include "platform/extensions/extensions.h"
#include "runner/datafile/data_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    FuzzChunk chunk(data, size, tags::EXTN, true);
    Extension_Reset();
    Extension_Load(chunk.reader);
    for (const auto& package : Extension_Packages())
        if (package)
            for (const CExtensionFile& f : package->files)
                for (const CExtensionFunction& function : f.functions) Extension_FindFunction(function.name.c_str());
    Extension_Reset();
    return 0;
}

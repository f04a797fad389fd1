// Zip archives as zip_unzip takes them from the save area: the whole
// archive judged (entries, bytes in all, entries sharing bytes, read from
// its central directory), then each entry unpacked into a folder of the
// save area, which is emptied for the next input.
#include <string>

#include "data/zip.h"
#include "fuzz_support.h"
#include "os/files/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    Fuzz_WriteSaveFile("fuzz.zip", data, size);
    const std::string folder = Fuzz_SaveArea() + "unzipped";
    Command_Unzip((Fuzz_SaveArea() + "fuzz.zip").c_str(), folder.c_str());
    OS_DeleteTree(folder.c_str());
    return 0;
}

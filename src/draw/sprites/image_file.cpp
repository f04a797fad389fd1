#include "draw/sprites/image_file.h"

#include <algorithm>

#include "core/memory/memory.h"
#include "data/save_area.h"
#include "gfx/images/image_codecs.h"

namespace {

// Enough for every header the forms' size checks read (a JPEG's frame
// header may follow its application segments).
constexpr size_t kHead = size_t(64) << 10;

bool IsImage(const uint8_t* data, size_t size)
{
    return Image_IsPNG(data, size) || Image_IsJPEG(data, size) || Image_IsGIF(data, size) || Image_IsDDS(data, size);
}

}  // namespace

uint8_t* ImageFile_Read(const char* name, size_t* size)
{
    *size = 0;
    OS_InputFile file;
    if (!LoadSave_OpenNamed(name, &file)) return nullptr;
    const size_t head = size_t(std::min<uint64_t>(file.size, kHead));
    auto* bytes = static_cast<uint8_t*>(MM_ALLOC_CLEAR(head + 1));
    *size = OS_ReadInput(file, 0, bytes, head);
    int64_t w = 0, h = 0;
    if (*size == head && head < file.size && IsImage(bytes, head) &&
        Image_CheckDeclared(bytes, head, &w, &h) != ImageDeclared::kTooLarge) {
        // Of an image's form: the whole file, a spare zero byte after it.
        MM_FREE(bytes);
        bytes = static_cast<uint8_t*>(MM_ALLOC_CLEAR(size_t(file.size) + 1));
        *size = OS_ReadInput(file, 0, bytes, size_t(file.size));
    }
    OS_CloseInput(&file);
    return bytes;
}

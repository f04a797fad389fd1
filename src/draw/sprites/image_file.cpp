#include "draw/sprites/image_file.h"

#include <algorithm>
#include <cstring>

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

// A JPEG of one grey component that declares width x height (each at most
// 65535) and ends at its scan: it decodes as a file declaring that frame
// does, to nothing past the pixel bound, with the same notice.
uint8_t* JPEGFrameAlone(int64_t width, int64_t height, size_t* size)
{
    const uint8_t bytes[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, uint8_t(height >> 8), uint8_t(height),
                             uint8_t(width >> 8), uint8_t(width), 0x01, 0x01, 0x11, 0x00, 0xFF, 0xDA, 0x00, 0x08,
                             0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
    auto* block = static_cast<uint8_t*>(MM_ALLOC_CLEAR(sizeof bytes + 1));
    std::memcpy(block, bytes, sizeof bytes);
    *size = sizeof bytes;
    return block;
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
    const bool part = *size == head && head < file.size && IsImage(bytes, head);
    // A JPEG is read from the file a piece at a time, not from the head: its
    // frame header may lie past it, after other segments (passed over, not
    // read), and a head that ends first is no fault to report.
    const bool jpeg = part && Image_IsJPEG(bytes, head);
    ImageDeclared declared = part && !jpeg ? Image_CheckDeclared(bytes, head, &w, &h) : ImageDeclared::kUnknown;
    if (jpeg) {
        declared = Image_CheckDeclaredJPEG(
            [&file](uint64_t at, uint8_t* into, size_t count) {
                if (at >= file.size) return size_t(0);
                return OS_ReadInput(file, at, into, size_t(std::min<uint64_t>(count, file.size - at)));
            },
            &w, &h);
        if (declared == ImageDeclared::kTooLarge) {
            MM_FREE(bytes);
            OS_CloseInput(&file);
            return JPEGFrameAlone(w, h, size);
        }
    }
    if (part && declared != ImageDeclared::kTooLarge) {
        // Of an image's form: the whole file, a spare zero byte after it.
        MM_FREE(bytes);
        bytes = static_cast<uint8_t*>(MM_ALLOC_CLEAR(size_t(file.size) + 1));
        *size = OS_ReadInput(file, 0, bytes, size_t(file.size));
    }
    OS_CloseInput(&file);
    return bytes;
}

#include "draw/sprites/sprite_skeleton.h"

#include <cstring>
#include <strings.h>

#include "core/system/console.h"
#include "runner/datafile/data_reader.h"
#include "runner/datafile/skeleton_payload.h"

bool SpriteSkeleton_Read(DataReader& r, uint64_t at, CSpriteSkeleton* out)
{
    if (at > r.end() || r.end() - at < kSkeletonHeaderBytes)
        return r.Fail(at, "skeleton sprite header leaves the chunk");
    const uint64_t json = r.U32(at + 4), atlas = r.U32(at + 8), page = r.U32(at + 12);
    const int32_t width = r.I32(at + 16), height = r.I32(at + 20);
    if (!r.ok()) return false;
    // Each length against the bytes left; the sums cannot wrap in 64 bits.
    const uint64_t left = r.end() - (at + kSkeletonHeaderBytes);
    if (json > left || atlas > left - json || page > left - json - atlas)
        return r.Fail(at + 4, "skeleton sprite data of %llu bytes leaves the chunk (%llu left)",
                      (unsigned long long)(json + atlas + page), (unsigned long long)left);
    const uint8_t* bytes = r.Bytes(at + kSkeletonHeaderBytes, json + atlas + page);
    if (bytes == nullptr) return false;
    out->json.assign(reinterpret_cast<const char*>(bytes), json);
    out->atlas.assign(reinterpret_cast<const char*>(bytes + json), atlas);
    out->page.assign(bytes + json + atlas, bytes + json + atlas + page);
    Skeleton_Unscramble(reinterpret_cast<uint8_t*>(out->json.data()), out->json.size());
    Skeleton_Unscramble(reinterpret_cast<uint8_t*>(out->atlas.data()), out->atlas.size());
    out->page_width = width;
    out->page_height = height;
    return true;
}

void SpriteSkeleton_ReportUnsupported(const char* name)
{
    ErrorConsole->Output("Skeleton sprite %s: skeleton animation is not supported by this runner; it draws nothing\n",
                         name != nullptr ? name : "");
}

bool SpriteSkeleton_IsFileName(const char* name)
{
    const size_t n = name != nullptr ? std::strlen(name) : 0;
    return n >= 5 && strcasecmp(name + n - 5, ".json") == 0;
}

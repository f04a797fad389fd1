// Skeleton sprites: the JSON, atlas and page image of a skeleton, from a data
// file record or from files beside a ".json" that sprite_add names, read by
// the project's skeleton runtime (draw/skeleton). A sprite whose texts do not
// read is kept but not valid: it is reported once ("Spine Error: ...") and
// instances of it get no skeleton.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace skel {
struct Atlas;
struct SkeletonData;
}  // namespace skel

class DataReader;

struct CSpriteSkeleton {
    std::string json, atlas;
    std::vector<uint8_t> page;  // the embedded atlas page image; empty = files beside the JSON
    int32_t page_width = 0, page_height = 0;
    std::string folder;  // where page files are looked up ("" or ending in '/')
    // Shared with the instance skeletons posing them, which may outlive the
    // sprite (deleted or replaced from one of their own events).
    std::shared_ptr<skel::Atlas> atlas_data;
    std::shared_ptr<skel::SkeletonData> data;
    std::string error;  // why the texts did not read (as reported)
    // Why an atlas page did not decode: the skeleton still reads and poses,
    // but draws nothing of that page.
    std::string page_error;

    CSpriteSkeleton();
    ~CSpriteSkeleton();
    // Whether the skeleton read: it can pose and draw.
    bool IsValid() const { return data != nullptr; }
};

// The payload at file offset `at`, bounded by the reader's chunk; false (with
// the reader's error set) when a length leaves it.
bool SpriteSkeleton_Read(DataReader& reader, uint64_t at, CSpriteSkeleton* out);
// Reads the kept texts with the runtime and makes the page textures; false
// (reported as "Spine Error: ..." under the sprite's name) when they do not read.
bool SpriteSkeleton_Build(CSpriteSkeleton* skeleton, const char* name);
// The skeleton of a ".json" file with "<base>.atlas" and its pages beside
// it; null (reported) when a file is missing or does not read.
CSpriteSkeleton* SpriteSkeleton_LoadFiles(const char* json_name);
// Whether a file name asks for a skeleton (ends in ".json", any case).
bool SpriteSkeleton_IsFileName(const char* name);

// Data files built with the writer library for tests and benchmarks: one of
// sprites, backgrounds, fonts and objects on one set of texture pages, and one
// of objects and rooms alone; every other chunk empty. Empty lists write the
// same bytes as empty chunks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chunk_writers.h"
#include "image_writers.h"
#include "writer.h"

struct Assets {
    TexturePageWriter pages;
    std::vector<std::optional<SpriteSpec>> sprites;
    std::vector<std::optional<BackgroundSpec>> backgrounds;
    std::vector<std::optional<FontSpec>> fonts;
    std::vector<uint16_t> codes;  // the font code table; 256 entries or the identity
    std::vector<std::optional<ObjectSpec>> objects;
    std::vector<std::pair<std::string, int>> embedded;
    std::vector<std::optional<RoomSpec>> rooms;  // none: an empty ROOM chunk
    bool second = false;

    std::vector<uint8_t> Build()
    {
        DataFileWriter w;
        HeaderSpec header;
        if (second) header.major = 2;
        for (size_t i = 0; i < rooms.size(); ++i)
            if (rooms[i]) header.room_order.push_back(int32_t(i));
        WriteHeaderChunk(w, header);
        WriteOptionsChunk(w, OptionsSpec{});
        WriteLanguageChunk(w, LanguageSpec{});
        for (uint32_t tag : {tags::EXTN, tags::SOND, tags::AGRP}) WriteEmptyAssetChunk(w, tag);
        WriteSpriteChunk(w, sprites, pages, second);
        WriteBackgroundChunk(w, backgrounds, pages, second);
        for (uint32_t tag : {tags::PATH, tags::SCPT, tags::GLOB, tags::SHDR}) WriteEmptyAssetChunk(w, tag);
        WriteFontChunk(w, fonts, pages, codes);
        WriteEmptyAssetChunk(w, tags::TMLN);
        WriteObjectChunk(w, objects, header.bytecode_version);
        if (rooms.empty()) WriteEmptyAssetChunk(w, tags::ROOM);
        else WriteRoomChunk(w, rooms, header.bytecode_version);
        w.EmptyChunk(tags::DAFL);
        pages.WriteTPAG(w);
        if (!embedded.empty()) pages.WriteEMBI(w, embedded);
        w.EmptyChunk(tags::CODE);
        w.EmptyChunk(tags::VARI);
        w.EmptyChunk(tags::FUNC);
        w.WriteStrings();
        pages.WriteTXTR(w, second);
        WriteEmptyAssetChunk(w, tags::AUDO);
        return w.Finish();
    }
};

// Header, options and language as given, the objects and rooms, no images,
// sounds or code.
inline std::vector<uint8_t> BuildPlainGame(const HeaderSpec& header, const OptionsSpec& options,
                                           const LanguageSpec& language,
                                           const std::vector<std::optional<ObjectSpec>>& objects = {},
                                           const std::vector<std::optional<RoomSpec>>& rooms = {},
                                           const std::vector<std::optional<TimeLineSpec>>& timelines = {})
{
    DataFileWriter w;
    WriteHeaderChunk(w, header);
    WriteOptionsChunk(w, options);
    WriteLanguageChunk(w, language);
    for (uint32_t tag : {tags::EXTN, tags::SOND, tags::AGRP, tags::SPRT, tags::BGND, tags::PATH, tags::SCPT,
                         tags::GLOB, tags::SHDR, tags::FONT})
        WriteEmptyAssetChunk(w, tag);
    WriteTimeLineChunk(w, timelines);
    WriteObjectChunk(w, objects, header.bytecode_version);
    WriteRoomChunk(w, rooms, header.bytecode_version);
    w.EmptyChunk(tags::DAFL);
    WriteEmptyAssetChunk(w, tags::TPAG);
    w.EmptyChunk(tags::CODE);
    w.EmptyChunk(tags::VARI);
    w.EmptyChunk(tags::FUNC);
    w.WriteStrings();
    WriteEmptyAssetChunk(w, tags::TXTR);
    WriteEmptyAssetChunk(w, tags::AUDO);
    return w.Finish();
}

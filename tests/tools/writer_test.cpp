// The writer library: container, string pool, record lists and the chunk
// order rules it shares with the runner's reader.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "chunk_writers.h"
#include "runner/datafile/data_layout.h"
#include "runner/datafile/game_header.h"
#include "runner/loading/game_data.h"
#include "writer.h"

namespace {

// Copies the bytes instead of casting the pointer, because an offset need not be aligned. There is
// no bounds check, so the caller must know that at + 4 lies within the buffer.
uint32_t U32At(const std::vector<uint8_t>& bytes, uint64_t at)
{
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

TEST(DataFileWriter, WritesTheContainer)
{
    DataFileWriter w;
    w.BeginChunk(tags::GEN8);
    w.U32(42);
    w.EndChunk();
    w.EmptyChunk(tags::DAFL);
    std::vector<uint8_t> bytes = w.Finish();
    // 8 bytes of FORM header, 12 for GEN8 (8 of header and one word) and 8 for the empty DAFL. An
    // ASSERT, because the fixed offsets below need all 28 bytes.
    ASSERT_EQ(bytes.size(), 8u + 12u + 8u);
    EXPECT_EQ(U32At(bytes, 0), tags::FORM);
    // The size word leaves out the tag and itself: 28 - 8 = 20.
    EXPECT_EQ(U32At(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, "GEN8", 4), 0);
    EXPECT_EQ(U32At(bytes, 12), 4u);
    EXPECT_EQ(U32At(bytes, 16), 42u);
    EXPECT_EQ(std::memcmp(bytes.data() + 20, "DAFL", 4), 0);
    EXPECT_EQ(U32At(bytes, 24), 0u);
}

TEST(DataFileWriter, RefusesChunksOutOfOrder)
{
    struct Case {
        uint32_t first, then;
    };
    const Case cases[] = {{tags::SOND, tags::OPTN}, {tags::AUDO, tags::OPTN}, {tags::AGRP, tags::OPTN},
                          {tags::TXTR, tags::TPAG}, {tags::FUNC, tags::SCPT}, {tags::FUNC, tags::EXTN},
                          {tags::LANG, tags::GEN8}, {tags::OPTN, tags::GEN7}};
    // Each pair gets a new writer, so that what one case wrote cannot cause the refusal in the
    // next.
    for (const Case& c : cases) {
        DataFileWriter w;
        w.EmptyChunk(c.first);
        EXPECT_THROW(w.BeginChunk(c.then), std::logic_error) << c.first;
    }
    // The first pair the other way round is accepted, which shows that the order is refused and
    // not the tags.
    DataFileWriter w;
    w.EmptyChunk(tags::OPTN);
    EXPECT_NO_THROW(w.EmptyChunk(tags::SOND));
}

TEST(DataFileWriter, RefusesMisuse)
{
    DataFileWriter nested;
    nested.BeginChunk(tags::GEN8);
    EXPECT_THROW(nested.BeginChunk(tags::OPTN), std::logic_error);
    // GEN8 is still open after the refused second BeginChunk, and a file cannot be finished with a
    // chunk open.
    EXPECT_THROW(nested.Finish(), std::logic_error);

    DataFileWriter unopened;
    EXPECT_THROW(unopened.EndChunk(), std::logic_error);

    // A string was referenced but WriteStrings was not called, so the reference has no address to
    // point to.
    DataFileWriter no_strings;
    no_strings.BeginChunk(tags::GEN8);
    no_strings.Str("name");
    no_strings.EndChunk();
    EXPECT_THROW(no_strings.Finish(), std::logic_error);

    // Once the pool is written, no string can join it. A chunk may still be opened afterwards.
    DataFileWriter late;
    late.WriteStrings();
    late.BeginChunk(tags::LANG);
    EXPECT_THROW(late.Str("too late"), std::logic_error);
    // The length is passed because a plain literal would end at the zero byte. This must be
    // invalid_argument although the pool is closed too.
    EXPECT_THROW(late.Str(std::string("a\0b", 3)), std::invalid_argument);

    EXPECT_THROW(TagFromText("GEN"), std::invalid_argument);
    EXPECT_EQ(TagFromText("GEN8"), tags::GEN8);
}

TEST(DataFileWriter, StringsArePooledAndReferencedByTheirFirstCharacter)
{
    DataFileWriter w;
    w.BeginChunk(tags::GEN8);
    w.Str("alpha");
    w.Str("");
    w.Str("alpha");
    w.NoStr();
    w.EndChunk();
    w.WriteStrings();
    w.EmptyChunk(tags::TXTR);
    std::vector<uint8_t> bytes = w.Finish();
    // GEN8's data starts at 16, after two 8-byte headers, and holds four words: alpha, the empty
    // string, alpha again and the null reference. A reference names the first character, so the
    // length is in the word 4 bytes before it.
    uint32_t alpha = U32At(bytes, 16), empty = U32At(bytes, 20);
    EXPECT_EQ(U32At(bytes, 24), alpha);
    EXPECT_EQ(U32At(bytes, 28), 0u);
    EXPECT_EQ(U32At(bytes, alpha - 4), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + alpha)), "alpha");
    EXPECT_EQ(U32At(bytes, empty - 4), 0u);
    EXPECT_EQ(bytes[empty], 0);
    // STRG: two strings, its list naming each record's length word.
    uint64_t strg = 8 + 8 + 16;
    EXPECT_EQ(std::memcmp(bytes.data() + strg, "STRG", 4), 0);
    EXPECT_EQ(U32At(bytes, strg + 8), 2u);
    EXPECT_EQ(U32At(bytes, strg + 12), alpha - 4);
    EXPECT_EQ(U32At(bytes, strg + 16), empty - 4);
    // The chunk after STRG starts on a 4-byte boundary.
    EXPECT_EQ((bytes.size() - 8) % 4, 0u);
}

TEST(DataFileWriter, RecordListsLeaveUnplacedSlotsEmpty)
{
    DataFileWriter w;
    w.BeginChunk(tags::ROOM);
    // The count is at 16 and the three slots at 20, 24 and 28, so the first record starts at 32.
    // Only slot 1 is placed and holds that file offset; slots 0 and 2 stay 0.
    DataFileWriter::List list = w.BeginList(3);
    w.PlaceRecord(list, 1);
    w.U32(7);
    // Valid slots are 0 to 2, so 3 is the first one refused.
    EXPECT_THROW(w.PlaceRecord(list, 3), std::out_of_range);
    w.EndChunk();
    std::vector<uint8_t> bytes = w.Finish();
    EXPECT_EQ(U32At(bytes, 16), 3u);
    EXPECT_EQ(U32At(bytes, 20), 0u);
    EXPECT_EQ(U32At(bytes, 24), 32u);
    EXPECT_EQ(U32At(bytes, 28), 0u);
    EXPECT_EQ(U32At(bytes, 32), 7u);
}

TEST(DataFileWriter, WhatItWritesTheRunnerLoads)
{
    // The reader keeps its state for the whole process, so it is reset before loading and again at
    // the end.
    GameData_Reset();
    DataFileWriter w;
    HeaderSpec header;
    header.major = 2;
    header.room_order = {0};
    WriteHeaderChunk(w, header);
    OptionsSpec options;
    options.new_layout = false;
    options.constants = {{"A", "1"}};
    WriteOptionsChunk(w, options);
    WriteLanguageChunk(w, {{"id"}, {{"English", "en", {"text"}}}});
    WriteEmptyAssetChunk(w, tags::FONT);
    // Comes after the last chunk that uses strings, since a later Str would throw.
    w.WriteStrings();
    std::vector<uint8_t> bytes = w.Finish();
    ASSERT_TRUE(GameData_LoadMemory(bytes.data(), bytes.size()));
    EXPECT_TRUE(GameData_ReadHeader() && LoadGameData()) << LoadError_Text(GameData_Error());
    GameData_Reset();
    Header_ResetSettings();
}

}  // namespace

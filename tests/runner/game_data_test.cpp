// The data file container and the chunk walk: a file written by the tool
// loads and every chunk reaches its reader in file order; corrupt files are
// refused with a message naming what and where, never read out of bounds.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "manifest.h"
#include "script/variables/variables.h"
#include "../support/bytes_read.h"
#include "../support/child_process.h"
#include "../support/resident_memory.h"

namespace {

using BytesGameData = std::vector<uint8_t>;

// A container built by hand, for orders and layouts the writer refuses.
BytesGameData RawFile(const std::vector<std::pair<uint32_t, BytesGameData>>& chunks)
{
    BytesGameData out(8, 0);
    PutU32(out, 0, tags::FORM);
    for (const auto& [tag, data] : chunks) {
        size_t at = out.size();
        out.resize(at + 8);
        PutU32(out, at, tag);
        PutU32(out, at + 4, uint32_t(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    PutU32(out, 4, uint32_t(out.size() - 8));
    return out;
}

BytesGameData Words(std::initializer_list<uint32_t> words)
{
    BytesGameData out(words.size() * 4);
    size_t at = 0;
    for (uint32_t w : words) PutU32(out, (at++) * 4, w);
    return out;
}

std::vector<uint32_t> g_seen;
bool Record(DataReader& chunk)
{
    g_seen.push_back(chunk.tag());
    return true;
}

struct GameDataTest : RunnerTest {
    void SetUp() override
    {
        RunnerTest::SetUp();
        g_seen.clear();
    }
    void RecordEveryTag(const BytesGameData& bytes)
    {
        for (uint64_t at = 8; at + 8 <= bytes.size(); at += 8 + GetU32(bytes, at + 4))
            GameData_SetChunkReader(GetU32(bytes, at), Record);
    }
    void ExpectRefused(const BytesGameData& bytes, uint32_t tag, const std::string& words)
    {
        EXPECT_FALSE(LoadAll(bytes));
        EXPECT_TRUE(GameData_Error().failed);
        EXPECT_EQ(GameData_Error().tag, tag) << ErrorText();
        EXPECT_NE(ErrorText().find(words), std::string::npos) << ErrorText();
        EXPECT_EQ(ErrorText().rfind("Failed to load the game: ", 0), 0u);
    }
};

TEST_F(GameDataTest, AFileWrittenByTheToolLoadsWithTheBuiltInReaders)
{
    HeaderSpec header;
    header.game_name = "duel";
    LanguageSpec languages;
    languages.entry_ids = {"greeting"};
    languages.languages = {{"English", "en", {"Hello"}}};
    ASSERT_TRUE(LoadAll(BuildFile(header, {}, languages))) << ErrorText();
    EXPECT_EQ(Header_Settings().game_name, "duel");
    EXPECT_EQ(Languages().current, 0);
    EXPECT_STREQ(Languages().languages.at(0).texts.at(0), "Hello");
}

TEST_F(GameDataTest, EveryNonEmptyChunkReachesItsReaderInFileOrder)
{
    BytesGameData bytes = BuildFile();
    RecordEveryTag(bytes);
    ASSERT_TRUE(LoadAll(bytes)) << ErrorText();
    std::vector<uint32_t> expected;
    for (const ChunkEntry& chunk : GameData_State().chunks)
        if (chunk.length != 0) expected.push_back(chunk.tag);
    EXPECT_EQ(g_seen, expected);
    EXPECT_EQ(expected.size(), 20u);  // 24 chunks, four of them empty
}

TEST_F(GameDataTest, UnknownChunks)
{
    // An empty one is skipped silently.
    EXPECT_TRUE(LoadAll(RawFile({{ChunkTag("ZZZZ"), {}}, {tags::STRG, Words({0})}}))) << ErrorText();

    // A non-empty one fails the load, but the chunks after it are still read.
    BytesGameData bytes = RawFile({{tags::GEN8, {}}, {ChunkTag("ZZZZ"), Words({1})}, {tags::LANG, Words({0, 0, 0})}});
    GameData_SetChunkReader(tags::LANG, Record);
    EXPECT_FALSE(LoadAll(bytes));
    EXPECT_EQ(g_seen, std::vector<uint32_t>{tags::LANG});
    EXPECT_EQ(GameData_Error().tag, ChunkTag("ZZZZ"));
    EXPECT_EQ(GameData_Error().offset, 16u);
    EXPECT_NE(ErrorText().find("unknown chunk tag ZZZZ"), std::string::npos) << ErrorText();
}

// The list of chunks holds one chunk of each kind (the three header tags
// are one kind) and the first unknown one: a second chunk of a kind is
// refused where it lies, later unknown ones change nothing (the first one's
// refusal stands), and empty chunks of unknown tags are skipped unkept. So
// the list never grows with the file: a file of a million empty chunks
// costs its bytes and a walk, not a record for each.
TEST_F(GameDataTest, TheChunkListHoldsEachKindOnce)
{
    const BytesGameData list = Words({0});
    const BytesGameData header = Words({16 << 8});
    const struct {
        const char* what;
        std::vector<std::pair<uint32_t, BytesGameData>> chunks;
        uint64_t second;  // offset of the chunk refused
        const char* words;
    } repeats[] = {
        {"two language chunks", {{tags::LANG, Words({0, 0, 0})}, {tags::OPTN, {}}, {tags::LANG, Words({0, 0, 0})}}, 36,
         "a second LANG chunk: a file holds one chunk of each kind, and LANG is at offset 8"},
        {"two empty ones", {{tags::DAFL, {}}, {tags::DAFL, {}}}, 16, "a second DAFL chunk"},
        {"two headers of two tags", {{tags::GEN8, header}, {tags::GEN7, header}}, 20,
         "a second GEN7 chunk: a file holds one chunk of each kind, and GEN8 is at offset 8"},
    };
    for (const auto& c : repeats) {
        SCOPED_TRACE(c.what);
        ResetRunnerState();
        const BytesGameData bytes = RawFile(c.chunks);
        EXPECT_FALSE(GameData_LoadMemory(bytes.data(), bytes.size()));
        EXPECT_EQ(GameData_Error().offset, c.second) << ErrorText();
        EXPECT_NE(ErrorText().find(c.words), std::string::npos) << ErrorText();
    }

    // A million empty chunks after a whole game: read past, none kept.
    const BytesGameData game = BuildFile();
    size_t kinds = 0;
    for (uint64_t at = 8; at < game.size(); at += 8 + GetU32(game, at + 4)) ++kinds;
    constexpr size_t kMany = 1000000;
    for (const uint32_t tag : {0u, ChunkTag("ZZZZ")}) {
        ResetRunnerState();
        BytesGameData bytes = game;
        bytes.resize(game.size() + kMany * 8, 0);
        for (size_t k = 0; k < kMany; ++k) PutU32(bytes, game.size() + k * 8, tag ^ uint32_t(k & 1));
        PutU32(bytes, 4, uint32_t(bytes.size() - 8));
        ASSERT_TRUE(GameData_LoadMemory(bytes.data(), bytes.size())) << ErrorText();
        EXPECT_EQ(GameData_State().chunks.size(), kinds);
        EXPECT_TRUE(GameData_ReadHeader() && LoadGameData()) << ErrorText();
    }
    // A million empty language chunks: refused at the second.
    ResetRunnerState();
    BytesGameData languages(8 + kMany * 8, 0);
    PutU32(languages, 0, tags::FORM);
    PutU32(languages, 4, uint32_t(languages.size() - 8));
    for (size_t k = 0; k < kMany; ++k) PutU32(languages, 8 + k * 8, tags::LANG);
    EXPECT_FALSE(GameData_LoadMemory(languages.data(), languages.size()));
    EXPECT_EQ(GameData_Error().offset, 16u) << ErrorText();
    // A thousand chunks of unknown tags with data: the first is kept, and
    // the walk refuses it.
    ResetRunnerState();
    std::vector<std::pair<uint32_t, BytesGameData>> unknown = {{tags::LANG, Words({0, 0, 0})}};
    for (uint32_t k = 0; k < 1000; ++k) unknown.push_back({ChunkTag("ZZ00") + (k << 16), list});
    const BytesGameData unknown_bytes = RawFile(unknown);
    ASSERT_TRUE(GameData_LoadMemory(unknown_bytes.data(), unknown_bytes.size())) << ErrorText();
    EXPECT_EQ(GameData_State().chunks.size(), 2u);
    EXPECT_FALSE(GameData_ReadHeader() && LoadGameData());
    EXPECT_EQ(GameData_Error().offset, 28u) << ErrorText();
    EXPECT_NE(ErrorText().find("unknown chunk tag ZZ00"), std::string::npos) << ErrorText();
}

TEST_F(GameDataTest, AFormLengthThatDoesNotMatchReadsNoChunk)
{
    for (int delta : {-1, 1, 1000}) {
        BytesGameData bytes = BuildFile();
        RecordEveryTag(bytes);
        PutU32(bytes, 4, uint32_t(int64_t(bytes.size()) - 8 + delta));
        ExpectRefused(bytes, 0, "FORM length");
        EXPECT_TRUE(g_seen.empty());
    }
}

TEST_F(GameDataTest, EveryTruncationIsRefused)
{
    BytesGameData whole = BuildFile();
    std::vector<uint64_t> boundaries;
    for (uint64_t at = 8; at < whole.size(); at += 8 + GetU32(whole, at + 4)) boundaries.push_back(at);
    for (size_t size = 0; size < whole.size(); ++size) {
        BytesGameData cut(whole.begin(), whole.begin() + long(size));
        // As cut: the FORM length no longer matches.
        EXPECT_FALSE(LoadAll(cut)) << size;
        // With the FORM length made to match, only a cut between chunks is a
        // sound (shorter) file.
        if (size < 8) continue;
        PutU32(cut, 4, uint32_t(size - 8));
        bool at_boundary = size == 8;
        for (uint64_t b : boundaries) at_boundary = at_boundary || b == size;
        bool loaded = LoadAll(cut);
        if (!at_boundary) {
            EXPECT_FALSE(loaded) << size;
        }
        if (!loaded) {
            EXPECT_TRUE(GameData_Error().failed) << size;
        }
    }
}

TEST_F(GameDataTest, AChunkRunningPastTheEndIsRefused)
{
    BytesGameData bytes = BuildFile();
    uint64_t optn = ChunkOffset(bytes, tags::OPTN);
    for (uint32_t length : {uint32_t(bytes.size()), 0xFFFFFFFFu}) {
        BytesGameData bad = bytes;
        PutU32(bad, optn + 4, length);
        // The FORM length still matches; the chunk does not fit.
        ExpectRefused(bad, tags::OPTN, "runs past the end");
    }
    BytesGameData last = bytes;
    uint64_t audo = ChunkOffset(bytes, tags::AUDO);
    PutU32(last, audo + 4, 5);
    ExpectRefused(last, tags::AUDO, "runs past the end");
    EXPECT_EQ(GameData_Error().offset, audo);
}

TEST_F(GameDataTest, TheChunkOrderIsChecked)
{
    const BytesGameData list = Words({0});
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, BytesGameData>> chunks;
        uint32_t refused;  // 0: loads
    };
    const Case cases[] = {
        {"options before sounds", {{tags::OPTN, Words({0x80000000u, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}, {tags::SOND, list}}, 0},
        {"sounds before options", {{tags::SOND, list}, {tags::OPTN, list}}, tags::SOND},
        {"audio before options", {{tags::AUDO, list}, {tags::OPTN, list}}, tags::AUDO},
        {"groups before options", {{tags::AGRP, list}, {tags::OPTN, list}}, tags::AGRP},
        {"textures before pages", {{tags::TXTR, list}, {tags::TPAG, list}}, tags::TXTR},
        {"functions before scripts", {{tags::FUNC, list}, {tags::SCPT, list}}, tags::FUNC},
        {"functions before extensions", {{tags::FUNC, list}, {tags::EXTN, list}}, tags::FUNC},
        {"header after another chunk", {{tags::LANG, Words({0, 0, 0})}, {tags::GEN8, list}}, tags::GEN8},
        {"an empty chunk does not count", {{tags::SOND, {}}, {tags::OPTN, {}}}, 0},
    };
    for (const Case& c : cases) {
        ResetRunnerState();
        bool loaded = LoadAll(RawFile(c.chunks));
        EXPECT_EQ(loaded, c.refused == 0) << c.name << ": " << ErrorText();
        if (c.refused != 0) {
            EXPECT_EQ(GameData_Error().tag, c.refused) << c.name << ": " << ErrorText();
            EXPECT_NE(ErrorText().find("come"), std::string::npos) << ErrorText();
        }
    }
}

TEST_F(GameDataTest, HugeCountsAreRefused)
{
    const BytesGameData base = BuildFile();
    struct Case {
        uint32_t tag;
        uint64_t word;
    };
    // STRG's string count, LANG's language and entry counts, the OPTN
    // constant count, the TPAG and GLOB list counts.
    const Case cases[] = {{tags::STRG, 0}, {tags::LANG, 1}, {tags::LANG, 2}, {tags::OPTN, options_word::kConstantCount},
                          {tags::TPAG, 0}, {tags::GLOB, 0}};
    for (const Case& c : cases) {
        for (uint32_t count : {0x7FFFFFFFu, 0xFFFFFFFFu}) {
            if (c.tag == tags::LANG && count == 0xFFFFFFFFu) continue;  // -1: an empty table, not an error
            ResetRunnerState();
            BytesGameData bytes = base;
            if (c.tag == tags::LANG) PutU32(bytes, WordAt(bytes, tags::LANG, 3 - c.word), 1);
            PutU32(bytes, WordAt(bytes, c.tag, c.word), count);
            char tag[5];
            ChunkTag_Text(c.tag, tag);
            EXPECT_FALSE(LoadAll(bytes)) << tag << " " << count;
            EXPECT_EQ(GameData_Error().tag, c.tag) << tag << ": " << ErrorText();
        }
    }
}

TEST_F(GameDataTest, StringReferencesOutsideStringsAreRefused)
{
    const BytesGameData base = BuildFile();
    const uint64_t name_word = WordAt(base, tags::GEN8, header_word::kGameName);
    for (uint32_t reference : {4u, uint32_t(ChunkOffset(base, tags::OPTN)) + 12, uint32_t(base.size()), 0xFFFFFFF0u}) {
        ResetRunnerState();
        BytesGameData bytes = base;
        PutU32(bytes, name_word, reference);
        ExpectRefused(bytes, tags::GEN8, "outside STRG");
        EXPECT_EQ(GameData_Error().offset, name_word);
    }
    // A string record of STRG's own list that lies outside STRG.
    BytesGameData bytes = base;
    PutU32(bytes, WordAt(bytes, tags::STRG, 1), 12);
    ExpectRefused(bytes, tags::STRG, "outside STRG");
}

BytesGameData g_glob;
GameDataDescriptor* NativeCodeOf3(GameDataDescriptor* d)
{
    d->data = g_glob.data();
    d->data_size = g_glob.size();
    d->code_entry_count = 3;
    return d;
}

// A game of a header, one global initialisation code id and no rooms.
BytesGameData GlobalInitGame(uint32_t id)
{
    DataFileWriter w;
    WriteHeaderChunk(w, HeaderSpec());
    w.RawChunk(tags::GLOB, Words({1, id}));
    w.RawChunk(tags::ROOM, Words({0}));
    w.WriteStrings();
    return w.Finish();
}

TEST_F(GameDataTest, CodeIdsAreBoundedByTheCodeCount)
{
    // No code at all: no code id is valid.
    EXPECT_FALSE(LoadAll(RawFile({{tags::GLOB, Words({1, 0})}})));
    EXPECT_NE(ErrorText().find("code id 0"), std::string::npos) << ErrorText();

    for (uint32_t id : {0u, 2u, 0xFFFFFFFFu, 3u, 0x7FFFFFFFu}) {
        ResetRunnerState();
        g_glob = GlobalInitGame(id);
        GameData_Hooks().get_game_data = NativeCodeOf3;
        ASSERT_TRUE(RunnerLoadGame()) << ErrorText();
        EXPECT_EQ(GameData_CodeCount(), 3);
        bool loaded = GameData_ReadHeader() && LoadGameData();
        EXPECT_EQ(loaded, id < 3 || id == 0xFFFFFFFFu) << id << ": " << ErrorText();
    }
}

TEST_F(GameDataTest, WadContainsCoversTheFileWithBothEnds)
{
    BytesGameData bytes = BuildFile();
    ASSERT_TRUE(LoadAll(bytes));
    const uint8_t* begin = GameData_State().file.bytes;
    const uint64_t size = GameData_State().file.size;
    EXPECT_TRUE(WAD_Contains(begin));
    EXPECT_TRUE(WAD_Contains(begin + size));
    EXPECT_FALSE(WAD_Contains(begin + size + 1));
    EXPECT_FALSE(WAD_Contains(begin - 1));
    EXPECT_FALSE(WAD_Contains(bytes.data()));  // the caller's bytes were copied
    GameData_Unload();
    EXPECT_FALSE(WAD_Contains(begin));
}

const uint8_t* g_embedded = nullptr;
uint64_t g_embedded_size = 0;
CodeFrame* g_chain_head = nullptr;
GameDataDescriptor* Embedded(GameDataDescriptor* d)
{
    d->data = g_embedded;
    d->data_size = g_embedded_size;
    d->frame_chain_head = &g_chain_head;
    return d;
}

TEST_F(GameDataTest, AnEmbeddedFileWinsOverGameAndIsCopiedToWritableMemory)
{
    HeaderSpec header;
    header.game_name = "embedded";
    const BytesGameData bytes = BuildFile(header);
    g_embedded = bytes.data();
    g_embedded_size = bytes.size();
    GameData_Hooks().get_game_data = Embedded;
    Runner_Settings().exe_path = "/opt/duel/duel";
    Runner_Settings().game_file = "/no/such/file.win";
    ASSERT_TRUE(RunnerLoadGame()) << ErrorText();
    EXPECT_EQ(GameData_State().path, "/opt/duel/duel");
    EXPECT_EQ(CodeFrame_GetChainHead(), &g_chain_head);
    EXPECT_NE(GameData_State().file.bytes, bytes.data());
    ASSERT_TRUE(GameData_ReadHeader() && LoadGameData()) << ErrorText();
    EXPECT_EQ(Header_Settings().game_name, "embedded");
}

// A game cannot start without its header and a room to start in, nor byte
// code of the new format without the names it refers to (VARI, FUNC): the
// runner's load refuses such a file by the chunk's name, as the game and as
// the game to return to, before the header is read and so before a window
// opens. An empty chunk counts as none.
TEST_F(GameDataTest, AGameWithoutAChunkNoGameStartsWithoutIsRefusedNamingIt)
{
    const BytesGameData list = Words({0});
    const BytesGameData header = Words({16 << 8}), old_header = Words({14 << 8});
    const struct {
        const char* what;
        std::vector<std::pair<uint32_t, BytesGameData>> chunks;
        const char* words;  // "" when it loads
    } cases[] = {
        {"an empty FORM", {}, "the file has no GEN8 chunk: the runner cannot start a game without its header"},
        {"options and languages alone", {{tags::OPTN, {}}, {tags::LANG, Words({0, 0, 0})}},
         "the file has no GEN8 chunk"},
        {"no room", {{tags::GEN8, header}, {tags::OBJT, list}},
         "the file has no ROOM chunk: the runner cannot start a game without a room to start in"},
        {"an empty header", {{tags::GEN8, {}}, {tags::ROOM, list}},
         "the GEN8 chunk is empty: the runner cannot start a game without its header"},
        {"an empty room chunk", {{tags::GEN8, header}, {tags::ROOM, {}}}, "the ROOM chunk is empty"},
        {"byte code without its variables", {{tags::GEN8, header}, {tags::ROOM, list}, {tags::CODE, list}, {tags::FUNC, list}},
         "the file has no VARI chunk beside its byte code (CODE): the runner cannot run byte code without the "
         "variables it names"},
        {"byte code without its functions", {{tags::GEN8, header}, {tags::ROOM, list}, {tags::CODE, list}, {tags::VARI, list}},
         "the file has no FUNC chunk beside its byte code (CODE)"},
        {"a header of the older tag and a room", {{tags::GEN7, header}, {tags::ROOM, list}}, ""},
        {"native code: CODE empty", {{tags::GEN8, header}, {tags::ROOM, list}, {tags::CODE, {}}}, ""},
        // The old format's chunks of names are empty when the code names none.
        {"byte code of the old format", {{tags::GEN8, old_header}, {tags::ROOM, list}, {tags::CODE, list}}, ""},
    };
    const std::string path = testing::TempDir() + "needed_chunks_" + std::to_string(getpid()) + ".win";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const BytesGameData bytes = RawFile(c.chunks);
        ResetRunnerState();
        g_embedded = bytes.data();
        g_embedded_size = bytes.size();
        GameData_Hooks().get_game_data = Embedded;
        EXPECT_EQ(RunnerLoadGame(), *c.words == 0) << ErrorText();
        EXPECT_NE(ErrorText().find(c.words), std::string::npos) << ErrorText();

        ResetRunnerState();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        Runner_Settings().exit_game = path;
        EXPECT_EQ(RunnerCheckExitGame(), *c.words == 0) << ErrorText();
        if (*c.words != 0) {
            EXPECT_NE(ErrorText().find("-exit " + path + " is not a game data file: " + c.words), std::string::npos)
                << ErrorText();
        }
    }
    std::remove(path.c_str());
}

TEST_F(GameDataTest, NoDataFileNamesWhereItLooked)
{
    Runner_Settings().exe_path = "/opt/runner/runner";
    EXPECT_FALSE(RunnerLoadGame());
    EXPECT_NE(ErrorText().find("/opt/runner/data.win"), std::string::npos) << ErrorText();
    EXPECT_NE(ErrorText().find("-game"), std::string::npos) << ErrorText();

    Runner_Settings().game_file = "/no/such/game.win";
    EXPECT_FALSE(RunnerLoadGame());
    EXPECT_NE(ErrorText().find("Unable to find game!!: /no/such/game.win"), std::string::npos) << ErrorText();
}

// A file is refused from its size and its first bytes, before it is read
// whole: a large file that is no game costs a few bytes, not its size, as
// the game and as the game to return to (-exit). Sparse files stand in for
// the large ones; what was read is counted by the kernel.
TEST_F(GameDataTest, AFileIsRefusedFromItsHeadBeforeItIsReadWhole)
{
    const std::string dir = testing::TempDir() + "game_head_" + std::to_string(getpid()) + "/";
    std::filesystem::create_directories(dir);
    auto sparse = [&](const std::string& name, uint64_t size, const BytesGameData& head) {
        const std::string path = dir + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
        EXPECT_EQ(truncate(path.c_str(), off_t(size)), 0) << path;
        return path;
    };
    constexpr uint64_t kLarge = uint64_t(64) << 20;
    const struct {
        std::string path;
        std::string words;
    } cases[] = {
        {sparse("zeros.win", kLarge, {}), "the file does not begin with FORM"},
        {sparse("wrong_length.win", kLarge, Words({tags::FORM, 5})),
         "FORM length 5 does not match the file size " + std::to_string(kLarge)},
        {sparse("past_bound.win", kFormFileBound + 1, Words({tags::FORM, UINT32_MAX})),
         "too large: 4294967304 bytes, the bound is 4294967303"},
        // At the bound: it was read into no memory and "could not be read".
        {sparse("at_bound.win", kFormFileBound, Words({tags::FORM, UINT32_MAX})),
         "too large: 4294967303 bytes, more than one block of memory holds"},
        {sparse("short.win", 5, Words({tags::FORM})), "the file is 5 bytes, too short for a FORM header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        int64_t before = bytes_read::SoFar();
        EXPECT_FALSE(GameData_LoadFile(c.path.c_str()));
        EXPECT_NE(ErrorText().find(c.words), std::string::npos) << ErrorText();
        EXPECT_LT(bytes_read::SoFar() - before, 64 << 10);

        ResetRunnerState();
        Runner_Settings().exit_game = c.path;
        before = bytes_read::SoFar();
        EXPECT_FALSE(RunnerCheckExitGame());
        EXPECT_NE(ErrorText().find("-exit " + c.path + " is not a game data file: "), std::string::npos) << ErrorText();
        EXPECT_NE(ErrorText().find(c.words), std::string::npos) << ErrorText();
        EXPECT_LT(bytes_read::SoFar() - before, 64 << 10);
        ResetRunnerState();
    }
    // A file that passes its head is read whole and loads.
    HeaderSpec header;
    header.game_name = "whole";
    const BytesGameData bytes = BuildFile(header);
    const std::string good = sparse("good.win", bytes.size(), bytes);
    EXPECT_TRUE(GameData_LoadFile(good.c_str())) << ErrorText();
    EXPECT_EQ(GameData_State().file.size, bytes.size());
    std::filesystem::remove_all(dir);
}

// A file refused for its chunks is refused from a walk of their heads in
// the file, before it is read whole: 64 MB of empty chunks with no header
// (a sparse file of zeros) holds a few megabytes, not the file; a second
// chunk of a kind is refused at the reading of the first window.
TEST_F(GameDataTest, AFileRefusedForItsChunksIsNotReadWhole)
{
    const std::string dir = testing::TempDir() + "game_chunks_" + std::to_string(getpid()) + "/";
    std::filesystem::create_directories(dir);
    constexpr uint64_t kLarge = uint64_t(64) << 20;
    const std::string zeros = dir + "zeros.win";
    std::ofstream(zeros, std::ios::binary).write(reinterpret_cast<const char*>(Words({tags::FORM, uint32_t(kLarge - 8)}).data()), 8);
    ASSERT_EQ(truncate(zeros.c_str(), off_t(kLarge)), 0);
    BytesGameData languages = Words({tags::FORM, uint32_t(kLarge - 8)});
    languages.resize(size_t(kLarge), 0);
    for (uint64_t at = 8; at < kLarge; at += 8) PutU32(languages, at, tags::LANG);
    const std::string repeated = dir + "languages.win";
    std::ofstream(repeated, std::ios::binary).write(reinterpret_cast<const char*>(languages.data()), std::streamsize(kLarge));
    languages = BytesGameData();

    for (const bool exit_game : {false, true}) {
        SCOPED_TRACE(exit_game ? "the game to return to" : "the game");
        ResetRunnerState();
        (exit_game ? Runner_Settings().exit_game : Runner_Settings().game_file) = zeros;
        resident_memory::Rise rise;
        EXPECT_FALSE(exit_game ? RunnerCheckExitGame() : RunnerLoadGame());
        EXPECT_NE(ErrorText().find("the file has no GEN8 chunk"), std::string::npos) << ErrorText();
        EXPECT_LT(rise.Bytes(), int64_t(kLarge / 4));
    }
    ResetRunnerState();
    const int64_t before = bytes_read::SoFar();
    EXPECT_FALSE(GameData_LoadFile(repeated.c_str()));
    EXPECT_NE(ErrorText().find("a second LANG chunk"), std::string::npos) << ErrorText();
    EXPECT_LT(bytes_read::SoFar() - before, int64_t(1) << 20);
    std::filesystem::remove_all(dir);
}

// A chunk no reader knows fails the load whatever else the file holds: the
// runner's load refuses it in the walk of the heads, in the words the
// reading of the chunks gives, so a game with 64 MB of an unknown chunk is
// not read whole (nor a window opened) to be refused; the same words for the
// game to return to and for a game the program brings in memory.
TEST_F(GameDataTest, AGameWithAnUnknownChunkIsRefusedBeforeItIsReadWhole)
{
    const std::string dir = testing::TempDir() + "game_unknown_" + std::to_string(getpid()) + "/";
    std::filesystem::create_directories(dir);
    const BytesGameData game = RawFile({{tags::GEN8, Words({16 << 8})}, {tags::ROOM, Words({0})}});
    constexpr uint64_t kLarge = uint64_t(64) << 20;
    BytesGameData head = game;
    head.resize(game.size() + 8);
    PutU32(head, game.size(), ChunkTag("ZZZZ"));
    PutU32(head, game.size() + 4, uint32_t(kLarge - game.size() - 8));
    PutU32(head, 4, uint32_t(kLarge - 8));
    const std::string path = dir + "unknown.win";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
    ASSERT_EQ(truncate(path.c_str(), off_t(kLarge)), 0);
    const std::string words = "unknown chunk tag ZZZZ (" + std::to_string(ChunkTag("ZZZZ")) + ") of length " +
                              std::to_string(kLarge - game.size() - 8);

    for (const bool exit_game : {false, true}) {
        SCOPED_TRACE(exit_game ? "the game to return to" : "the game");
        ResetRunnerState();
        (exit_game ? Runner_Settings().exit_game : Runner_Settings().game_file) = path;
        const int64_t before = bytes_read::SoFar();
        EXPECT_FALSE(exit_game ? RunnerCheckExitGame() : RunnerLoadGame());
        EXPECT_NE(ErrorText().find(words), std::string::npos) << ErrorText();
        EXPECT_EQ(GameData_Error().offset, game.size()) << ErrorText();
        EXPECT_LT(bytes_read::SoFar() - before, int64_t(1) << 20);
    }
    ResetRunnerState();
    BytesGameData small = RawFile({{tags::GEN8, Words({16 << 8})}, {tags::ROOM, Words({0})}, {ChunkTag("ZZZZ"), Words({1})}});
    g_embedded = small.data();
    g_embedded_size = small.size();
    GameData_Hooks().get_game_data = Embedded;
    EXPECT_FALSE(RunnerLoadGame());
    EXPECT_NE(ErrorText().find("unknown chunk tag ZZZZ (" + std::to_string(ChunkTag("ZZZZ")) + ") of length 4"),
              std::string::npos)
        << ErrorText();
    std::filesystem::remove_all(dir);
}

#if !RUNNER_SANITIZED  // the address checker's shadow does not fit a limit on the address space
// A file refused for its chunks asks for no block of its size: where the
// address space holds a quarter of it above what the process has, 1 GB of
// empty chunks with no header (a sparse file of zeros) is still refused by
// the walk, as the game and as the game to return to, not ended as memory
// run out.
TEST_F(GameDataTest, AFileRefusedForItsChunksTakesNoBlockOfItsSize)
{
    const std::string dir = testing::TempDir() + "game_block_" + std::to_string(getpid()) + "/";
    std::filesystem::create_directories(dir);
    constexpr uint64_t kLarge = uint64_t(1) << 30;
    const std::string zeros = dir + "zeros.win";
    std::ofstream(zeros, std::ios::binary).write(reinterpret_cast<const char*>(Words({tags::FORM, uint32_t(kLarge - 8)}).data()), 8);
    ASSERT_EQ(truncate(zeros.c_str(), off_t(kLarge)), 0);

    for (const bool exit_game : {false, true}) {
        SCOPED_TRACE(exit_game ? "the game to return to" : "the game");
        ResetRunnerState();
        (exit_game ? Runner_Settings().exit_game : Runner_Settings().game_file) = zeros;
        const pid_t child = child_process::Fork([&] {
            long pages = 0;
            if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
                std::fclose(statm);
            }
            const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + rlim_t(kLarge / 4);
            const rlimit address_space{limit, limit};
            if (pages == 0 || setrlimit(RLIMIT_AS, &address_space) != 0) return 2;
            const bool refused = !(exit_game ? RunnerCheckExitGame() : RunnerLoadGame());
            return refused && ErrorText().find("the file has no GEN8 chunk") != std::string::npos ? 0 : 1;
        });
        ASSERT_GT(child, 0);
        const int status = child_process::Wait(child, 120, "the load under a limit on the address space");
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not refused in those words; 255: ended as memory run out";
    }
    std::filesystem::remove_all(dir);
}
#endif

// Names the system refuses (a link to itself, a path through it, a name
// part past 255 bytes) and an empty -game: the load says why, nothing throws.
TEST_F(GameDataTest, ANameTheSystemRefusesIsAReasonNotACrash)
{
    const std::string dir = testing::TempDir() + "game_names_" + std::to_string(getpid()) + "/";
    std::filesystem::create_directories(dir);
    std::filesystem::create_symlink("loop", dir + "loop");
    const struct {
        std::string game;
        std::string words;
    } cases[] = {
        {dir + "loop", "Too many levels of symbolic links"},
        {dir + "loop/game.win", "Too many levels of symbolic links"},
        {dir + std::string(300, 'a') + ".win", "File name too long"},
        {"", "no game data file: -game names no file: the name is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.game.substr(0, 80));
        ResetRunnerState();
        Runner_Settings().exe_path = "/opt/runner/runner";
        Runner_Settings().headless = true;
        const std::string arguments[] = {"runner", "-game", c.game};
        const char* argv[] = {arguments[0].c_str(), arguments[1].c_str(), arguments[2].c_str()};
        Runner_ParseArguments(3, argv);
        bool loaded = true;
        EXPECT_NO_THROW(loaded = RunnerLoadGame());
        EXPECT_FALSE(loaded);
        EXPECT_NE(ErrorText().find(c.words), std::string::npos) << ErrorText();
    }
    std::filesystem::remove_all(dir);
}

std::string g_chosen;
int g_choices = 0;
bool Choose(std::string* path)
{
    ++g_choices;
    *path = g_chosen;
    return !g_chosen.empty();
}

TEST_F(GameDataTest, WithoutAGameFileThePersonMayChooseOne)
{
    HeaderSpec header;
    header.game_name = "chosen";
    const BytesGameData bytes = BuildFile(header);
    const std::string file = testing::TempDir() + "chosen_" + std::to_string(getpid()) + ".win";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const struct {
        const char* what;
        bool headless;
        std::string chosen;
        bool loads;
        int choices;
        bool empty_game = false;  // -game '' given
    } cases[] = {
        {"a file chosen", false, file, true, 1},
        {"cancelled", false, "", false, 1},
        {"headless: nobody to ask", true, file, false, 0},
        {"-game '': a file chosen", false, file, true, 1, true},
        {"-game '' headless", true, file, false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetRunnerState();
        GameData_Hooks().choose_game_file = Choose;
        Runner_Settings().exe_path = "/opt/runner/runner";
        Runner_Settings().headless = c.headless;
        Runner_Settings().game_given = c.empty_game;
        g_chosen = c.chosen;
        g_choices = 0;
        EXPECT_EQ(RunnerLoadGame(), c.loads) << ErrorText();
        EXPECT_EQ(g_choices, c.choices);
        if (c.loads) {
            EXPECT_EQ(GameData_State().path, file);
            EXPECT_EQ(Runner_Settings().game_file, file);
            ASSERT_TRUE(GameData_ReadHeader() && LoadGameData()) << ErrorText();
            EXPECT_EQ(Header_Settings().game_name, "chosen");
        } else {
            EXPECT_NE(ErrorText().find(c.empty_game ? "-game names no file: the name is empty"
                                                    : "no -game option was given and /opt/runner/data.win does not exist"),
                      std::string::npos)
                << ErrorText();
        }
    }
    std::remove(file.c_str());
}

TEST_F(GameDataTest, RandomCorruptionNeverReadsOutOfBounds)
{
    HeaderSpec header;
    header.major = 2;
    header.room_order = {0, 1, 2};
    OptionsSpec options;
    options.constants = {{"@@SleepMargin", "1"}, {"VersionMajor", "3"}, {"none", std::nullopt}};
    LanguageSpec languages;
    languages.entry_ids = {"a", "b"};
    languages.languages = {{"English", "en", {"A", "B"}}, {"Deutsch", "de", {"Ä", "B"}}};
    const BytesGameData base = BuildFile(header, options, languages);
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    int loaded = 0;
    for (int round = 0; round < 3000; ++round) {
        ResetRunnerState();
        BytesGameData bytes = base;
        int edits = 1 + int(next() % 4);
        for (int e = 0; e < edits; ++e) {
            uint64_t at = 8 + next() % (bytes.size() - 12);
            if (next() % 2) bytes[at] = uint8_t(next());
            else PutU32(bytes, at & ~uint64_t(3), next() % 2 ? next() : uint32_t(next() % bytes.size()));
        }
        if (LoadAll(bytes)) ++loaded;
        else EXPECT_TRUE(GameData_Error().failed);
    }
    EXPECT_GT(loaded, 0);  // some edits land on words nothing checks
}

// One process loads games one after another (a launcher, then its game;
// a file checked first) and a game's names are its own: an old-layout game
// on the object runtime keeps member ids 0 and 1 for the runtime even after
// an old-layout game off it named its first variables with them.
TEST_F(GameDataTest, TheNamesOfTheGameBeforeTakeNoneOfTheRuntimesMemberIds)
{
    const auto game = [](const char* flags) {
        return BuildDataFile(std::string(R"({"header": {"name": "names", "bytecode_version": 14, "info_flags": [)") +
                                 flags + R"(], "room_order": [0]},
 "rooms": [{"name": "room0", "creation_code": "room_code"}],
 "code": [{"name": "room_code", "text": "push.d 0\nconv.d.v\npop.v.v global.hp\npush.v global.hp\npop.v.v global.mp\n"}]})",
                             ".");
    };
    const BytesGameData before = game(""), runtime = game(R"("object_runtime")");
    ASSERT_TRUE(GameData_LoadMemory(before.data(), before.size()) && GameData_ReadHeader()) << ErrorText();
    EXPECT_EQ(Variable_FindSlot(nullptr, "hp"), 0);

    ResetRunnerState();
    ASSERT_TRUE(GameData_LoadMemory(runtime.data(), runtime.size()) && GameData_ReadHeader()) << ErrorText();
    EXPECT_EQ(Variable_FindSlot(nullptr, "prototype"), 0);
    for (const char* name : {"hp", "mp"}) EXPECT_GE(Variable_FindSlot(nullptr, name), VARIABLE_RESERVED_MEMBERS) << name;
    // The runtime's two and this game's two.
    EXPECT_EQ(Variable_NameListCount(), 4);
}

// An old-layout game on the object runtime whose code names no variable has
// an empty VARI chunk (or none): the runtime's own member ids are still kept
// from the names its library makes next, an array's "length" among them.
TEST_F(GameDataTest, AGameOnTheObjectRuntimeWithoutNamesKeepsTheRuntimesMemberIds)
{
    const BytesGameData bytes = BuildDataFile(
        R"({"header": {"name": "no names", "bytecode_version": 14, "info_flags": ["object_runtime"], "room_order": [0]},
 "rooms": [{"name": "room0", "creation_code": "room_code"}],
 "code": [{"name": "room_code", "text": "push.d 1\nconv.d.v\ncall.i show_debug_message 1\nret.v\n"}]})",
        ".");
    ASSERT_EQ(GetU32(bytes, ChunkOffset(bytes, tags::VARI) + 4), 0u);
    ASSERT_TRUE(GameData_LoadMemory(bytes.data(), bytes.size()) && GameData_ReadHeader()) << ErrorText();
    EXPECT_EQ(Variable_FindSlot(nullptr, "prototype"), 0);
    EXPECT_GE(Variable_AddSlot(nullptr, "length"), VARIABLE_RESERVED_MEMBERS);
}

}  // namespace

namespace {

// Games of both layouts on and off the object runtime read one after
// another in every order, each twice in a row too: each game's names are
// its own, the runtime's member ids reserved exactly in a game on it, and
// the game's own names found where they would be in a fresh process.
TEST_F(GameDataTest, GamesOfEveryLayoutReadInAnyOrderKeepTheirOwnNames)
{
    struct Game {
        const char* what;
        bool new_layout, runtime;
    };
    const Game games[] = {{"old", false, false}, {"old runtime", false, true}, {"new", true, false}, {"new runtime", true, true}};
    const auto bytes_of = [](const Game& g) {
        return BuildDataFile(std::string(R"({"header": {"name": "names", "bytecode_version": )") + (g.new_layout ? "16" : "14") +
                                 R"(, "info_flags": [)" + (g.runtime ? R"("object_runtime")" : "") + R"(], "room_order": [0]},
 "rooms": [{"name": "room0", "creation_code": "room_code"}],
 "code": [{"name": "room_code", "text": "push.d 0\nconv.d.v\npop.v.v self.first\npush.d 1\nconv.d.v\npop.v.v self.second\npush.v self.second\npop.v.v global.hp\npush.v global.hp\npop.v.v global.mp\n"}]})",
                             ".");
    };
    // What each game gives its names read alone, in a fresh start.
    struct Names {
        int32_t prototype, first, second, hp, mp, list;
    };
    const auto names_now = [] {
        return Names{Variable_FindSlot(nullptr, "prototype"), Variable_FindSlot(nullptr, "first"),
                     Variable_FindSlot(nullptr, "second"),   Variable_FindGlobalIndex("hp"),
                     Variable_FindGlobalIndex("mp"),         Variable_NameListCount()};
    };
    std::vector<Names> alone;
    for (const Game& g : games) {
        ResetRunnerState();
        Variable_ResetNames();
        const BytesGameData bytes = bytes_of(g);
        ASSERT_TRUE(GameData_LoadMemory(bytes.data(), bytes.size()) && GameData_ReadHeader()) << g.what << ErrorText();
        alone.push_back(names_now());
        const Names& n = alone.back();
        EXPECT_EQ(n.prototype, g.runtime ? 0 : -1) << g.what;
        if (g.runtime) {
            EXPECT_GE(n.first, VARIABLE_RESERVED_MEMBERS) << g.what;
            EXPECT_GE(n.second, VARIABLE_RESERVED_MEMBERS) << g.what;
        }
    }
    for (size_t a = 0; a < std::size(games); ++a) {
        for (size_t b = 0; b < std::size(games); ++b) {
            const std::string what = std::string(games[a].what) + " then " + games[b].what;
            ResetRunnerState();
            const BytesGameData before = bytes_of(games[a]), after = bytes_of(games[b]);
            ASSERT_TRUE(GameData_LoadMemory(before.data(), before.size()) && GameData_ReadHeader()) << what << ErrorText();
            ResetRunnerState();
            ASSERT_TRUE(GameData_LoadMemory(after.data(), after.size()) && GameData_ReadHeader()) << what << ErrorText();
            const Names n = names_now(),& fresh = alone[b];
            EXPECT_EQ(n.prototype, fresh.prototype) << what;
            EXPECT_EQ(n.first, fresh.first) << what;
            EXPECT_EQ(n.second, fresh.second) << what;
            EXPECT_EQ(n.hp, fresh.hp) << what;
            EXPECT_EQ(n.mp, fresh.mp) << what;
            EXPECT_EQ(n.list, fresh.list) << what;
        }
    }
}

}  // namespace

// The debug-information file: lookups of source text and line tables, and
// files that do not hold together being ignored.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "runner/datafile/data_layout.h"
#include "runner/datafile/debug_info.h"
#include "../support/bytes_read.h"

namespace {

struct Bytes {
    std::vector<uint8_t> b;
    uint64_t Put32(uint32_t v)
    {
        uint64_t at = b.size();
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
        return at;
    }
    void Set32(uint64_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    }
    void Tag(const char* t)
    {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(t[i]));
    }
};

// FORM { DBGI {2, table0, 0}, SCPT {2, holder0, holder1}, INST {3, 0, 0, 0}, BLOB {the
// line table, the text holders and the text} }.
Bytes SampleFile()
{
    Bytes f;
    f.Tag("FORM");
    f.Put32(0);
    f.Tag("DBGI");
    f.Put32(12);
    f.Put32(2);
    uint64_t line0 = f.Put32(0);
    f.Put32(0);
    f.Tag("SCPT");
    f.Put32(12);
    f.Put32(2);
    uint64_t holder0 = f.Put32(0);
    uint64_t holder1 = f.Put32(0);
    f.Tag("INST");
    f.Put32(16);
    f.Put32(3);
    for (int i = 0; i < 3; ++i) f.Put32(0);
    f.Tag("BLOB");  // the tables and texts live in a chunk of their own
    uint64_t blob_length = f.Put32(0);
    f.Set32(line0, uint32_t(f.b.size()));
    f.Put32(3);
    f.Put32(10);
    f.Put32(20);
    f.Put32(30);
    uint64_t text_holder = f.Put32(0);
    f.Set32(holder0, uint32_t(text_holder));
    uint64_t empty_holder = f.Put32(0);  // 0: no text
    f.Set32(holder1, uint32_t(empty_holder));
    f.Set32(text_holder, uint32_t(f.b.size()));
    const char text[] = "x = 1;";
    for (char c : text) f.b.push_back(uint8_t(c));
    f.Set32(blob_length, uint32_t(f.b.size() - blob_length - 4));
    f.Set32(4, uint32_t(f.b.size() - 8));
    return f;
}

struct DebugInfoTest : ::testing::Test {
    void SetUp() override { DebugInfo_Reset(); }
    void TearDown() override { DebugInfo_Reset(); }
};

TEST_F(DebugInfoTest, EntriesFindTheirTextAndLines)
{
    Bytes f = SampleFile();
    ASSERT_TRUE(DebugInfo_Load({f.b.begin(), f.b.end()}));
    ASSERT_NE(DebugInfo_SourceText(0), nullptr);
    EXPECT_STREQ(DebugInfo_SourceText(0), "x = 1;");
    EXPECT_EQ(DebugInfo_SourceText(1), nullptr);
    EXPECT_EQ(DebugInfo_SourceText(2), nullptr);
    EXPECT_EQ(DebugInfo_SourceText(-1), nullptr);
    std::vector<uint32_t> lines;
    ASSERT_TRUE(DebugInfo_LineTable(0, &lines));
    EXPECT_EQ(lines, (std::vector<uint32_t>{10, 20, 30}));
    EXPECT_FALSE(DebugInfo_LineTable(1, &lines));
    EXPECT_EQ(DebugInfo_InstanceCount(), 3u);
    uint64_t size = 0;
    EXPECT_NE(DebugInfo_Bytes(&size), nullptr);
    EXPECT_EQ(size, f.b.size());
}

TEST_F(DebugInfoTest, DamagedFilesAreIgnoredOrAnswerNothing)
{
    Bytes f = SampleFile();
    Bytes wrong_length = f;
    wrong_length.Set32(4, 12);
    EXPECT_FALSE(DebugInfo_Load({wrong_length.b.begin(), wrong_length.b.end()}));
    EXPECT_FALSE(DebugInfo_Loaded());
    EXPECT_EQ(DebugInfo_SourceText(0), nullptr);

    Bytes long_chunk = f;
    long_chunk.Set32(12, 0x7FFFFFF0);  // DBGI runs past the end
    EXPECT_FALSE(DebugInfo_Load({long_chunk.b.begin(), long_chunk.b.end()}));

    const uint8_t tiny[] = {'F', 'O', 'R'};
    EXPECT_FALSE(DebugInfo_Load({std::begin(tiny), std::end(tiny)}));

    // Offsets that leave the file: the lookups answer nothing.
    Bytes bad_offsets = f;
    bad_offsets.Set32(20, 0xFFFFFFF0);  // DBGI entry 0
    bad_offsets.Set32(40, 0xFFFFFFF0);  // SCPT entry 0
    ASSERT_TRUE(DebugInfo_Load({bad_offsets.b.begin(), bad_offsets.b.end()}));
    std::vector<uint32_t> lines;
    EXPECT_FALSE(DebugInfo_LineTable(0, &lines));
    EXPECT_EQ(DebugInfo_SourceText(0), nullptr);

    Bytes huge_count = f;
    huge_count.Set32(huge_count.b[20] | (huge_count.b[21] << 8), 0x40000000);  // line count past the end
    ASSERT_TRUE(DebugInfo_Load({huge_count.b.begin(), huge_count.b.end()}));
    EXPECT_FALSE(DebugInfo_LineTable(0, &lines));

    Bytes unterminated = f;
    unterminated.b.pop_back();  // the text's NUL
    unterminated.Set32(4, uint32_t(unterminated.b.size() - 8));
    unterminated.Set32(76, uint32_t(unterminated.b.size() - 80));  // BLOB's length
    ASSERT_TRUE(DebugInfo_Load({unterminated.b.begin(), unterminated.b.end()}));
    EXPECT_EQ(DebugInfo_SourceText(0), nullptr);

    // The INST count is held to the records its chunk holds: the debugger's
    // room dump asks for each record up to it.
    for (uint32_t count : {4u, 0x40000000u, 0xFFFFFFFFu}) {
        Bytes long_count = f;
        long_count.Set32(56, count);
        ASSERT_TRUE(DebugInfo_Load({long_count.b.begin(), long_count.b.end()}));
        EXPECT_EQ(DebugInfo_InstanceCount(), 3u) << count;
    }
}

TEST_F(DebugInfoTest, TheFileBesideTheGameIsRead)
{
    EXPECT_EQ(DebugInfo_PathFor("/games/run.win"), "/games/run.kxdebug");
    EXPECT_EQ(DebugInfo_PathFor("/games/runner"), "/games/runner.kxdebug");
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("debug_info_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    EXPECT_FALSE(DebugInfo_LoadBeside((dir / "run.win").string()));
    Bytes f = SampleFile();
    std::ofstream((dir / "run.kxdebug").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(f.b.data()), std::streamsize(f.b.size()));
    EXPECT_TRUE(DebugInfo_LoadBeside((dir / "run.win").string()));
    EXPECT_STREQ(DebugInfo_SourceText(0), "x = 1;");
    // A game named NAME.kxdebug was read as its own debug information.
    EXPECT_FALSE(DebugInfo_LoadBeside((dir / "run.kxdebug").string()));
    EXPECT_FALSE(DebugInfo_Loaded());
    std::filesystem::remove_all(dir);
}

// A file beside the game that is no debug information is refused from its
// size and first bytes, never read whole (sparse files stand in for large
// ones; the kernel counts what was read). The game loads either way.
TEST_F(DebugInfoTest, AFileBesideTheGameIsLookedAtBeforeItIsRead)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("debug_head_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string game = (dir / "run.win").string(), beside = (dir / "run.kxdebug").string();
    const struct {
        const char* what;
        uint64_t size;
        std::vector<uint8_t> head;
    } cases[] = {
        {"zeros", uint64_t(64) << 20, {}},
        {"a FORM of the wrong length", uint64_t(64) << 20, {'F', 'O', 'R', 'M', 12, 0, 0, 0}},
        {"past the bound", kFormFileBound + 1, {'F', 'O', 'R', 'M', 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(beside, std::ios::binary).write(reinterpret_cast<const char*>(c.head.data()), std::streamsize(c.head.size()));
        std::filesystem::resize_file(beside, c.size);
        const int64_t before = bytes_read::SoFar();
        EXPECT_FALSE(DebugInfo_LoadBeside(game));
        EXPECT_LT(bytes_read::SoFar() - before, 64 << 10);
        EXPECT_FALSE(DebugInfo_Loaded());
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

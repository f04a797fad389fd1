// The highscore table: insertion order, the file's layout, reading damaged
// files, the write that never loses the old table, and the drawn layout.
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "input/highscore.h"

namespace fs = std::filesystem;

namespace {

// The table is global, so it is reset before and after each test. Files go into a folder named
// after the test, which keeps the tests out of each other's files.
class Highscore : public ::testing::Test {
protected:
    void SetUp() override
    {
        Highscore_Reset();
        folder_ = fs::temp_directory_path() / ("highscore_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a run that was cut short may have left.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        path_ = (folder_ / "hiscore.dat").string();
    }
    void TearDown() override
    {
        fs::remove_all(folder_);
        Highscore_Reset();
    }

    // A missing file reads as no bytes, so tests that compare contents first assert that the write
    // succeeded.
    std::vector<uint8_t> FileBytes() const
    {
        std::ifstream in(path_, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    void WriteBytes(const std::vector<uint8_t>& bytes) const
    {
        std::ofstream out(path_, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Turns a null name into "(none)", since a string can't be built from null. It stays distinct
    // from an empty name and from "<nobody>".
    static std::string Name(int32_t position)
    {
        const char* n = Score_GetName(position);
        return n != nullptr ? n : "(none)";
    }
    static void ExpectCleared()
    {
        for (int32_t p = 1; p <= 10; ++p) {
            EXPECT_EQ(Name(p), "<nobody>") << "position " << p;
            EXPECT_EQ(Score_GetValue(p), 0) << "position " << p;
        }
    }

    fs::path folder_;
    std::string path_;
};

// Lowest byte first, whatever the machine's own order: 300 becomes 44, 1, 0, 0.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// A file whose records are given raw; the length field is the true length.
std::vector<uint8_t> FileOf(const std::vector<uint8_t>& records)
{
    // The length counts the tag and itself, 8 bytes, besides the records.
    std::vector<uint8_t> out = {'H', 'I', 'S', 'C'};
    PutU32(out, uint32_t(8 + records.size()));
    out.insert(out.end(), records.begin(), records.end());
    return out;
}

// The length field holds the bare name length, without the padding. A negative score is stored as
// its two's complement bits.
void PutRecord(std::vector<uint8_t>& out, const std::string& name, int32_t score)
{
    PutU32(out, uint32_t(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    // Five bytes need (4 - 1) % 4 = 3 more. The outer remainder turns the 4 that a full multiple
    // would give into 0.
    out.insert(out.end(), (4 - name.size() % 4) % 4, 0xF0);
    PutU32(out, uint32_t(score));
}

// A new score goes below those equal to it: the second 50 lands at position 3 behind the first,
// and the 70 moves both down.
TEST_F(Highscore, EqualScoresKeepTheOlderEntryAhead)
{
    EXPECT_TRUE(Score_Add("first", 50));
    EXPECT_TRUE(Score_Add("best", 70));
    EXPECT_TRUE(Score_Add("second", 50));
    EXPECT_EQ(Name(1), "best");
    EXPECT_EQ(Score_GetValue(1), 70);
    EXPECT_EQ(Name(2), "first");
    EXPECT_EQ(Name(3), "second");
    EXPECT_EQ(Score_GetValue(3), 50);
    for (int32_t p = 4; p <= 10; ++p) {
        EXPECT_EQ(Name(p), "<nobody>");
        EXPECT_EQ(Score_GetValue(p), 0);
    }
    EXPECT_TRUE(Score_Changed());
}

// Scores 10 to 110 come in rising order, so each goes to the top and the eleventh pushes out p1
// with 10. The last entry is then p2 with 20, which another 20 doesn't beat.
TEST_F(Highscore, TheEleventhBestDropsOutAndPositionsOutsideTheTableNameNothing)
{
    for (int32_t s = 1; s <= 11; ++s) Score_Add(("p" + std::to_string(s)).c_str(), s * 10);
    EXPECT_EQ(Name(1), "p11");
    EXPECT_EQ(Name(10), "p2");
    EXPECT_FALSE(Score_Add("low", 20)) << "20 is not strictly above the last entry";
    EXPECT_EQ(Score_GetName(0), nullptr);
    EXPECT_EQ(Score_GetName(11), nullptr);
    EXPECT_EQ(Score_GetValue(-1), 0);
}

// Saving depends on the changed flag. A refused score leaves it unset, so not even an empty file
// is made.
TEST_F(Highscore, ZeroAndNegativeScoresChangeNothingAndWriteNothing)
{
    EXPECT_FALSE(Score_Add("zero", 0));
    EXPECT_FALSE(Score_Add("negative", -5));
    ExpectCleared();
    EXPECT_FALSE(Score_Changed());
    Score_Save(path_.c_str());
    EXPECT_FALSE(fs::exists(path_));
}

// The write clears the changed flag and Score_Reset doesn't set it, so the save that follows
// leaves the stored scores alone.
TEST_F(Highscore, ClearingThenQuittingLeavesTheFileAsItWas)
{
    Score_Add("kept", 90);
    ASSERT_TRUE(Score_Write(path_.c_str()));
    const std::vector<uint8_t> before = FileBytes();
    Score_Reset();
    ExpectCleared();
    Score_Save(path_.c_str());
    EXPECT_EQ(FileBytes(), before);
}

TEST_F(Highscore, AFiveByteNameIsPaddedToFourBytesBeforeItsScore)
{
    Score_SetEntry(1, "Alice", 300);
    Score_SetEntry(2, nullptr, 55);
    const std::vector<uint8_t> bytes = Score_Encode();
    std::vector<uint8_t> expected;
    PutRecord(expected, "Alice", 300);
    PutU32(expected, 0);  // a nameless entry: length 0 and score 0, whatever its score
    PutU32(expected, 0);
    for (int i = 3; i <= 10; ++i) PutRecord(expected, "<nobody>", 0);
    EXPECT_EQ(bytes, FileOf(expected));
    // Skips the 8 header bytes. The first record is 4 for the length, 8 for the padded name and 4
    // for the score, 16 in all.
    const std::vector<uint8_t> record(bytes.begin() + 8, bytes.begin() + 24);
    EXPECT_EQ(record, (std::vector<uint8_t> {5, 0, 0, 0, 'A', 'l', 'i', 'c', 'e', 0xF0, 0xF0, 0xF0, 44, 1, 0, 0}));
}

TEST_F(Highscore, AFullTableRoundTripsThroughTheFile)
{
    const std::string names[10] = {"a", "bb", "ccc", "dddd", "eeeee", "", "ggggggg", "h", "ii", "jjj"};
    // Position 6 gets no name, so its empty string is not used. Position 3 gets 979 - 5000 =
    // -4021, out of order and negative, to show that entries keep their place and their sign
    // through the file.
    for (int32_t p = 1; p <= 10; ++p) Score_SetEntry(p, p == 6 ? nullptr : names[p - 1].c_str(), 1000 - p * 7 - (p == 3 ? 5000 : 0));
    Score_Add("x", 2000);  // sets the flag, drops the last
    ASSERT_TRUE(Score_Changed());
    std::vector<std::string> written;
    std::vector<int32_t> scores;
    // Expected values are taken after the add, which moved each entry down by one. The nameless
    // one is now at 7, not 6.
    for (int32_t p = 1; p <= 10; ++p) {
        written.push_back(Name(p));
        scores.push_back(Score_GetValue(p));
    }
    Score_Save(path_.c_str());
    EXPECT_FALSE(Score_Changed());
    Highscore_Reset();
    Score_Read(path_.c_str());
    for (int32_t p = 1; p <= 10; ++p) {
        EXPECT_EQ(Name(p), written[size_t(p - 1)]) << "position " << p;
        // The nameless entry comes back with score 0.
        EXPECT_EQ(Score_GetValue(p), Score_GetName(p) == nullptr ? 0 : scores[size_t(p - 1)]) << "position " << p;
    }
    EXPECT_EQ(Score_GetName(7), nullptr);
    EXPECT_FALSE(Score_Changed());
}

// Whatever is wrong with the file, nothing of it may reach the table, and the read must return
// normally.
TEST_F(Highscore, DamagedFilesLeaveTheClearedTable)
{
    std::vector<uint8_t> good;
    for (int i = 0; i < 10; ++i) PutRecord(good, "name", 10 - i);
    std::vector<uint8_t> truncated = FileOf(good);
    // The file now holds 125 bytes while its length field still says 128.
    truncated.resize(truncated.size() - 3);
    std::vector<uint8_t> foreign = FileOf(good);
    foreign[0] = 'X';
    std::vector<uint8_t> oversized;
    // One more than the longest name allowed. The 260 bytes are its padded size, so the record is
    // well formed apart from the length.
    PutU32(oversized, 257);
    oversized.insert(oversized.end(), 260, 'n');
    PutU32(oversized, 99);
    std::vector<uint8_t> huge_length;
    // Near the top of 32 bits, where sums wrap. Added to offset 12, just after the length field,
    // it gives 0xFFFFFFFC, and four score bytes more make 0, which would seem to lie inside the
    // file.
    PutU32(huge_length, 0xFFFFFFF0u);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"truncated", truncated},
        {"foreign tag", foreign},
        {"name longer than 256", FileOf(oversized)},
        {"name length near 4 GB", FileOf(huge_length)},
        {"header only", FileOf({})},
        {"shorter than the header", {'H', 'I', 'S'}},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        Highscore_Reset();
        WriteBytes(c.bytes);
        Score_Read(path_.c_str());
        SCOPED_TRACE(c.what);
        ExpectCleared();
    }
    // The last case has no file at all.
    Highscore_Reset();
    fs::remove(path_);
    Score_Read(path_.c_str());
    ExpectCleared();
}

// Records read before the bad one stay, so a partly readable file gives a partly filled table. The
// name limit is 256, so a length of 300 stops the reading, and the record after it isn't looked
// for.
TEST_F(Highscore, ReadingStopsAtAnOversizedNameOrTheEndOfTheData)
{
    std::vector<uint8_t> records;
    PutRecord(records, "one", 30);
    PutRecord(records, "two", 20);
    PutU32(records, 300);  // ends the reading here
    PutRecord(records, "never", 10);
    Highscore_Reset();
    // Sets the changed flag, so the check below can show that reading clears it. The entry itself
    // is at position 1 and is replaced by the first record.
    Score_Add("older", 5);
    WriteBytes(FileOf(records));
    Score_Read(path_.c_str());
    EXPECT_EQ(Name(1), "one");
    EXPECT_EQ(Name(2), "two");
    EXPECT_EQ(Score_GetValue(2), 20);
    EXPECT_EQ(Name(3), "<nobody>") << "the later entries keep what they held";
    EXPECT_EQ(Score_GetValue(3), 0);
    EXPECT_FALSE(Score_Changed()) << "reading clears the flag";

    // The second record's score would run past the end.
    records.clear();
    // The second record has its name but no score bytes. It is dropped whole, and its name doesn't
    // appear without a score.
    PutRecord(records, "one", 30);
    PutU32(records, 4);
    records.insert(records.end(), {'t', 'w', 'o', 'o'});
    Highscore_Reset();
    WriteBytes(FileOf(records));
    Score_Read(path_.c_str());
    EXPECT_EQ(Name(1), "one");
    EXPECT_EQ(Name(2), "<nobody>");
}

// The old file must survive byte for byte when its replacement can't be written.
TEST_F(Highscore, AFailedWriteKeepsTheOldFile)
{
    Score_Add("old", 10);
    ASSERT_TRUE(Score_Write(path_.c_str()));
    const std::vector<uint8_t> before = FileBytes();
    // The new file cannot be written whole: a size limit of one byte.
    rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit tiny = saved;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be put back.
    tiny.rlim_cur = 1;
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, the write
    // just fails with an error.
    const auto old_handler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &tiny);
    Score_Add("new", 20);
    const bool written = Score_Write(path_.c_str());
    // Limit and signal are restored before the checks, so the test's own output isn't held to one
    // byte.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(written);
    EXPECT_FALSE(Score_Changed()) << "the flag is cleared even when the file cannot be written";
    EXPECT_EQ(FileBytes(), before);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path_).parent_path()), fs::directory_iterator()), 1);

    // Missing folders are made.
    const std::string nested = (folder_ / "a" / "b" / "hiscore.dat").string();
    EXPECT_TRUE(Score_Write(nested.c_str()));
    EXPECT_TRUE(fs::exists(nested));
}

// Equality is exact, which works because the expected positions are whole numbers.
struct DrawnText {
    float x, y;
    std::string text;
    bool operator==(const DrawnText& o) const { return x == o.x && y == o.y && text == o.text; }
};
std::ostream& operator<<(std::ostream& os, const DrawnText& d) { return os << "(" << d.x << ", " << d.y << ", " << d.text << ")"; }
// Shared by the draw callback and the test, as the callback has no captures; the test empties it
// first.
std::vector<DrawnText>& Drawn()
{
    static std::vector<DrawnText> drawn;
    return drawn;
}

TEST_F(Highscore, DrawingLaysOutTenRowsWithScoresRightAligned)
{
    Score_Add("Ann", 1234);
    Score_SetEntry(2, nullptr, 7);
    HighscoreText text;
    text.draw = [](float x, float y, const char* t) { Drawn().push_back({x, y, t}); };
    // Eight pixels for each character, so "1234" is 32 wide and starts at 300 - 32 = 268.
    text.width = [](const char* t) { return int(std::string(t).size()) * 8; };
    Drawn().clear();
    // The coordinates are cut to 10, 20, 300 and 125. The step of 10.5 is cut as well, so the last
    // row is at 20 + 9 * 10 = 110.
    Score_Draw(10.7, 20.9, 300.2, 125.0, text);  // step (125 - 20) / 10 = 10
    ASSERT_EQ(Drawn().size(), 20u);
    // Each row draws its name and then its score, so row r has entries 2 * r and 2 * r + 1,
    // counting from 0.
    EXPECT_EQ(Drawn()[0], (DrawnText {10, 20, "Ann"}));
    EXPECT_EQ(Drawn()[1], (DrawnText {300 - 32, 20, "1234"}));
    EXPECT_EQ(Drawn()[2], (DrawnText {10, 30, ""})) << "an entry without a name draws an empty name";
    EXPECT_EQ(Drawn()[3], (DrawnText {300 - 8, 30, "7"}));
    EXPECT_EQ(Drawn()[18], (DrawnText {10, 110, "<nobody>"}));
    EXPECT_EQ(Drawn()[19], (DrawnText {292, 110, "0"}));
}

}  // namespace

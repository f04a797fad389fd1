// Unzipping into the save area: entries land under the destination, folders
// and empty entries are not written, names that would leave the destination
// are refused, and an archive that cannot be opened answers 0. Archives of
// hostile shapes (entries sharing one stream, too many bytes or entries in
// all) are refused whole before anything is written, and an entry that does
// not read back whole leaves nothing behind.
#include <zip.h>

#include <cstring>
#include <utility>

#include "data/json.h"
#include "data/zip.h"
#include "data/zip_library.h"
#include "data_test_support.h"
#include "../support/cpu_reference.h"
#include "../support/hostile_files.h"

namespace {

class ZipTest : public DataTest {
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        Json_RegisterBuiltins();
    }

    // Entries named with a trailing '/' are folders.
    static void MakeArchive(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        fs::create_directories(path.parent_path());
        int error = 0;
        zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(archive, nullptr);
        for (const auto& [name, bytes] : entries) {
            if (!name.empty() && name.back() == '/') {
                ASSERT_GE(zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8), 0) << name;
                continue;
            }
            zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
            ASSERT_NE(source, nullptr);
            ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0) << name;
        }
        ASSERT_EQ(zip_close(archive), 0);
    }
};

TEST_F(ZipTest, EntriesLandUnderTheDestinationInTheSaveArea)
{
    MakeArchive(save / "pack.zip", {{"folder/", ""}, {"a.txt", "alpha"}, {"folder/b.bin", std::string("b\0b", 3)}});
    EXPECT_EQ(CallReal("zip_unzip", {Text("pack.zip"), Text("out")}), 3);
    EXPECT_EQ(ReadFile(save / "out" / "a.txt"), "alpha");
    EXPECT_EQ(ReadFile(save / "out" / "folder" / "b.bin"), std::string("b\0b", 3));
}

TEST_F(ZipTest, TheBundleIsReadWhenTheSaveAreaHasNoArchive)
{
    MakeArchive(game / "levels.zip", {{"l1.txt", "one"}});
    EXPECT_EQ(CallReal("zip_unzip", {Text("levels.zip"), Text("lv")}), 1);
    EXPECT_EQ(ReadFile(save / "lv" / "l1.txt"), "one");
    EXPECT_FALSE(fs::exists(game / "lv"));
}

TEST_F(ZipTest, NamesLeavingTheDestinationAreRefused)
{
    MakeArchive(save / "bad.zip", {{"../evil", "x"},
                                    {"ok/../../evil2", "x"},
                                    {"/abs/evil3", "x"},
                                    {"C:evil4", "x"},
                                    {"..\\evil5", "x"},
                                    {"fine.txt", "kept"}});
    EXPECT_EQ(CallReal("zip_unzip", {Text("bad.zip"), Text("dest")}), 6);
    EXPECT_EQ(ReadFile(save / "dest" / "fine.txt"), "kept");
    EXPECT_FALSE(fs::exists(save / "evil"));
    EXPECT_FALSE(fs::exists(save / "evil2"));
    EXPECT_FALSE(fs::exists(save / "dest" / "abs"));
    EXPECT_FALSE(fs::exists(root / "abs"));
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find("evil"), std::string::npos) << entry.path();
    }
    EXPECT_TRUE(error_console.Has("UNZIP: Refused entry ../evil\n"));
}

TEST_F(ZipTest, EntryNameCheck)
{
    const std::pair<const char*, bool> cases[] = {
        {"a.txt", true},   {"a/b/c", true},   {"..a/b", true},   {"a/..b", true},  {"", false},
        {"..", false},     {"a/..", false},   {"/a", false},     {"\\a", false},   {"a\\..\\b", false},
        {"D:\\a", false},  {"a/../b", false},
    };
    for (const auto& [name, safe] : cases) EXPECT_EQ(Zip_EntryNameIsSafe(name), safe) << name;
}

TEST_F(ZipTest, AnArchiveThatCannotBeOpenedAnswersZero)
{
    EXPECT_EQ(CallReal("zip_unzip", {Text("missing.zip"), Text("out")}), 0);
    WriteFile(save / "junk.zip", "not a zip at all");
    EXPECT_EQ(CallReal("zip_unzip", {Text("junk.zip"), Text("out")}), 0);
    const std::string expected = "Unable to open " + (save / "junk.zip").string() + " for decompression\n";
    EXPECT_TRUE(error_console.Has(expected));
}

TEST_F(ZipTest, NameSlotsReceiveTheDestinationPaths)
{
    MakeArchive(save / "s.zip", {{"one.txt", "1"}, {"a-much-longer-name.txt", "2"}});
    char first[64] = {}, second[12] = {};
    char* slots[] = {first, second};
    const std::string folder = SaveText() + "o";
    EXPECT_EQ(Command_Unzip((save / "s.zip").c_str(), folder.c_str(), 2, 12, slots), 2);
    EXPECT_EQ(std::string(first), (folder + "/one.txt").substr(0, 11));
    EXPECT_EQ(std::string(second), (folder + "/a-much-longer-name.txt").substr(0, 11));
    EXPECT_EQ(ReadFile(save / "o" / "one.txt"), "1");
}

// Every file under the save area, by its path below it.
std::vector<std::string> FilesUnder(const fs::path& root)
{
    std::vector<std::string> files;
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

// Eight entries of one stream and one name (the stream's local header
// matches each), behind an end record followed by a plain archive of one
// entry whose local header does not match its record: the library keeps the
// directory it finds consistent, the eight, where the last record names the
// one entry.
std::string SharedStreamBehindAPlainArchive()
{
    std::string archive = hostile::Zip(8, 16 << 20, true);
    for (size_t at = archive.find("PK\x01\x02"); at != std::string::npos; at = archive.find("PK\x01\x02", at + 1))
        archive[at + 46] = '0';  // "N.bin" becomes "0.bin"
    const auto local = uint32_t(archive.size());
    const std::string record = hostile::ZipCentralRecord("a.txt", local);
    return archive + hostile::ZipLocalHeader("b.txt") + record +
           hostile::ZipEndRecord(1, uint32_t(record.size()), local + 35);
}

// Eight entries whose directory records all point at one stream: it took
// two minutes and 2 GB of disk at 256 MB a stream. Too many bytes in all,
// or too many entries, refuse the archive the same way, before any write.
TEST_F(ZipTest, HostileArchivesAreRefusedWholeBeforeAnythingIsWritten)
{
    struct Case {
        const char* what;
        std::string archive;
        const char* why;
    };
    const Case cases[] = {
        {"entries sharing one stream", hostile::Zip(8, 16 << 20, true), "entries share their bytes"},
        {"those entries behind a plain archive", SharedStreamBehindAPlainArchive(),
         "its end records name more than one directory"},
        {"the issue's archive", hostile::Zip(8, 256 << 20, true), "its entries hold too many bytes in all"},
        {"too many bytes in all", hostile::Zip(3, 200 << 20, false), "its entries hold too many bytes in all"},
        {"too many entries", hostile::Zip(int(ZIP_MAX_ENTRIES) + 1, 1, false), "too many entries"},
        // 7.8 MB of 16,000 entries 100 folders deep made 1.6 million folders (6 GB) in 90 s.
        {"too many folders", hostile::Zip(200, 1, false, 100), "its names make too many folders"},
    };
    for (const Case& c : cases) {
        WriteFile(save / "bomb.zip", c.archive);
        // What reading the archive's directory costs here: a refusal costs a
        // few times that (the fault it is after wrote gigabytes over minutes).
        const double opened = LeastCpuSeconds(3, [&] {
            return CpuSecondsOf([&] {
                int error = 0;
                zip_t* archive = zip_open((save / "bomb.zip").c_str(), ZIP_RDONLY, &error);
                ASSERT_NE(archive, nullptr) << c.what;
                EXPECT_GT(zip_get_num_entries(archive, 0), 0) << c.what;
                zip_discard(archive);
            });
        });
        const double refused =
            CpuSecondsOf([&] { EXPECT_EQ(CallReal("zip_unzip", {Text("bomb.zip"), Text("out")}), 0) << c.what; });
        EXPECT_LT(refused, 8 * opened + kCpuNoiseSeconds)
            << c.what << ": " << refused << " s against " << opened << " s to read its directory";
        EXPECT_EQ(FilesUnder(save / "out"), std::vector<std::string>{}) << c.what;
        EXPECT_TRUE(error_console.Has("UNZIP: Refused " + (save / "bomb.zip").string() + ": " + c.why + "\n")) << c.what;
        fs::remove_all(save / "out");
    }
    // Within every bound, the same shapes unpack.
    WriteFile(save / "fine.zip", hostile::Zip(3, 1 << 20, false));
    EXPECT_EQ(CallReal("zip_unzip", {Text("fine.zip"), Text("out")}), 3);
    EXPECT_EQ(FilesUnder(save / "out"), (std::vector<std::string>{"0.bin", "1.bin", "2.bin"}));
    EXPECT_EQ(ReadFile(save / "out" / "2.bin"), std::string(1 << 20, '\0'));
    WriteFile(save / "deep.zip", hostile::Zip(100, 1, false, 100));
    EXPECT_EQ(CallReal("zip_unzip", {Text("deep.zip"), Text("deep")}), 100);
    EXPECT_EQ(FilesUnder(save / "deep").size(), 100u);
}

// The zip64 end record, through its locator, with the short record after
// them giving its fields or leaving some at their limits: one directory,
// unpacked.
TEST_F(ZipTest, AZip64EndRecordNamesTheSameDirectory)
{
    MakeArchive(save / "plain.zip", {{"a.txt", "alpha"}});
    const std::string plain = ReadFile(save / "plain.zip");
    const size_t end = plain.rfind("PK\x05\x06");
    ASSERT_NE(end, std::string::npos);
    uint32_t size = 0, at = 0;
    std::memcpy(&size, plain.data() + end + 12, 4);
    std::memcpy(&at, plain.data() + end + 16, 4);
    std::string wide;
    hostile::Le32(&wide, 0x06064b50);
    hostile::Le32(&wide, 44);  // the record's size after this field, in 64 bits
    hostile::Le32(&wide, 0);
    hostile::Le32(&wide, 0x002D002D);  // versions
    hostile::Le32(&wide, 0);  // disks
    hostile::Le32(&wide, 0);
    for (const uint32_t v : {1u, 1u, size, at}) {
        hostile::Le32(&wide, v);
        hostile::Le32(&wide, 0);
    }
    hostile::Le32(&wide, 0x07064b50);
    hostile::Le32(&wide, 0);
    hostile::Le32(&wide, uint32_t(end));
    hostile::Le32(&wide, 0);
    hostile::Le32(&wide, 1);
    const struct {
        const char* what;
        uint32_t count, size, at;
    } records[] = {
        {"fields at their limits", 0xFFFF, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"the count at its limit", 0xFFFF, size, at},
        {"fields given", 1, size, at},
    };
    for (const auto& record : records) {
        SCOPED_TRACE(record.what);
        const std::string archive =
            plain.substr(0, end) + wide + hostile::ZipEndRecord(record.count, record.size, record.at);
        WriteFile(save / "wide.zip", archive);
        EXPECT_EQ(CallReal("zip_unzip", {Text("wide.zip"), Text("out")}), 1);
        EXPECT_EQ(ReadFile(save / "out" / "a.txt"), "alpha");
        fs::remove_all(save / "out");
    }
}

// An entry whose bytes do not match its check sum is not written, nor is a
// part of it left under a temporary name; the good entries beside it are.
TEST_F(ZipTest, AnEntryThatDoesNotReadBackWholeLeavesNothing)
{
    std::string archive = hostile::Zip(2, 100000, false);
    // The second entry's check sum, in its local header and its directory record.
    const uint32_t crc = hostile::Crc32OfZeros(100000);
    const std::string wrong = std::string(reinterpret_cast<const char*>(&crc), 4);
    const size_t local = archive.find("PK\x03\x04", 1), central = archive.find("PK\x01\x02", archive.find("PK\x01\x02") + 1);
    ASSERT_NE(local, std::string::npos);
    ASSERT_NE(central, std::string::npos);
    ASSERT_EQ(archive.substr(local + 14, 4), wrong);
    archive[local + 14] = char(archive[local + 14] ^ 1);
    archive[central + 16] = char(archive[central + 16] ^ 1);
    WriteFile(save / "bad.zip", archive);
    EXPECT_EQ(CallReal("zip_unzip", {Text("bad.zip"), Text("out")}), 2);
    EXPECT_EQ(FilesUnder(save / "out"), std::vector<std::string>{"0.bin"});
    EXPECT_TRUE(error_console.Has("UNZIP: Failed to write compressed file entry :o\n"));
}

// An entry whose stream holds fewer bytes than its records say: the short
// read is a line of the error console, as the other unzip notices are, and
// nothing of it reaches standard output (which a headless run keeps quiet).
// libzip is opened by the first archive unpacked: when it cannot be, the
// archive answers 0 with the reason on the error console and nothing is written.
TEST_F(ZipTest, WithoutTheLibraryAnArchiveAnswersZeroAndSaysWhy)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing opened libzip yet
    MakeArchive(save / "pack.zip", {{"a.txt", "alpha"}});
    EXPECT_EXIT(
        {
            ZipLibrary_SetName("libzip-absent.so.4");
            if (CallReal("zip_unzip", {Text("pack.zip"), Text("out")}) != 0) std::exit(2);
            const std::string said = "Unable to open " + (save / "pack.zip").string() +
                                     " for decompression: cannot load libzip-absent.so.4 (";
            if (error_console.lines.size() != 1 || error_console.lines[0].rfind(said, 0) != 0) std::exit(3);
            std::exit(fs::exists(save / "out" / "a.txt") ? 5 : 0);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(ZipTest, AShortEntryReadIsSaidOnTheErrorConsole)
{
    std::string archive = hostile::Zip(1, 1000, false);
    const size_t local = archive.find("PK\x03\x04"), central = archive.find("PK\x01\x02");
    ASSERT_NE(local, std::string::npos);
    ASSERT_NE(central, std::string::npos);
    const uint32_t claimed = 2000;  // the uncompressed size, in both records
    std::memcpy(&archive[local + 22], &claimed, 4);
    std::memcpy(&archive[central + 24], &claimed, 4);
    WriteFile(save / "short.zip", archive);
    testing::internal::CaptureStdout();
    EXPECT_EQ(CallReal("zip_unzip", {Text("short.zip"), Text("out")}), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(error_console.Has("read underflow detected\n"));
    EXPECT_TRUE(error_console.Has("UNZIP: Failed to write compressed file entry :o\n"));
    EXPECT_EQ(FilesUnder(save / "out"), std::vector<std::string>{});
}

// Two runners unpacking one archive into one folder once shared a fixed part
// name, each truncating and writing the other's file, so one entry could end
// as a mix of both. Each writer now has a temporary of its own: a file
// already under that old name (here linked to another save, as the other
// runner's open part is the same file) is never written through, and nothing
// but the entry is left.
TEST_F(ZipTest, EachWriterUnpacksIntoATemporaryOfItsOwn)
{
    MakeArchive(save / "pack.zip", {{"a.txt", "alpha"}});
    WriteFile(save / "other.sav", "another save");
    fs::create_directories(save / "out");
    fs::create_hard_link(save / "other.sav", save / "out" / "a.txt.unzip-part");
    EXPECT_EQ(CallReal("zip_unzip", {Text("pack.zip"), Text("out")}), 1);
    EXPECT_EQ(ReadFile(save / "out" / "a.txt"), "alpha");
    EXPECT_EQ(ReadFile(save / "other.sav"), "another save");
    EXPECT_EQ(FilesUnder(save / "out"), (std::vector<std::string>{"a.txt", "a.txt.unzip-part"}));
}

}  // namespace

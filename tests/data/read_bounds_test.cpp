// Every reader of a save-area file held to a bound on the file's size, at
// the bound, a byte under and a byte over, each in a child of its own under
// an address space of 4 GiB: it answers or refuses, never ends the process
// nor gives a fatal report, and at its peak holds at most twice what it
// keeps plus a fixed allowance (a piece of the file, a small file whole).
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "data_test_support.h"

#include "../support/hostile_files.h"
#include "../support/read_bounds.h"
#include "core/memory/size_limits.h"
#include "data/buffer.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"
#include "data/ds/ds_tables.h"
#include "data/ds_csv.h"
#include "data/file_handles.h"
#include "data/ini_file.h"
#include "data/json.h"
#include "data/secure_map.h"
#include "data/zip.h"
#include "room/saving/room_save_game.h"

namespace {

using read_bounds::Answered;
using read_bounds::CallReal;
using read_bounds::kBufferBound;
using read_bounds::kFileBound;
using read_bounds::Outcome;
using read_bounds::Row;
using read_bounds::Text;

// A zip archive of 1024 empty entries whose central directory takes `size`
// bytes, most of them the entries' comments (holes, read as zeros), or
// their extra blocks: a field of no bytes every four.
void ZipWithDirectory(const std::string& path, uint64_t size, bool extras = false)
{
    constexpr uint32_t kEntries = 1024;
    auto name = [](uint32_t i) {
        char text[8];
        std::snprintf(text, sizeof text, "f%04u", i);
        return std::string(text);
    };
    std::string locals;
    for (uint32_t i = 0; i < kEntries; ++i) locals += hostile::ZipLocalHeader(name(i));
    const uint64_t fixed = kEntries * uint64_t(46 + 5);
    const uint64_t holes = size - fixed;
    read_bounds::SparseFile(path, locals.size() + size + 22, locals);
    uint64_t at = locals.size();
    for (uint32_t i = 0; i < kEntries; ++i) {
        const auto hole = uint16_t(holes / kEntries + (i < holes % kEntries ? 1 : 0));
        const std::string entry =
            hostile::ZipCentralRecord(name(i), i * uint32_t(30 + 5), extras ? hole : 0, extras ? 0 : hole);
        read_bounds::Poke(path, at, entry);
        at += entry.size() + hole;
    }
    read_bounds::Poke(path, at, hostile::ZipEndRecord(kEntries, uint32_t(size), uint32_t(locals.size())));
}

// An archive whose end record counts one entry where its directory holds
// 700,000 (the library counts what the directory holds).
void UndercountedZip(const std::string& path)
{
    std::string archive = hostile::ZipLocalHeader("x");
    for (uint32_t i = 0; i < 700000; ++i) archive += hostile::ZipCentralRecord(std::to_string(10000000 + i), 0);
    const auto directory = uint32_t(archive.size() - 31);
    archive += hostile::ZipEndRecord(1, directory, 31);
    read_bounds::SparseFile(path, archive.size(), archive);
}

// A small archive whose last end record follows another naming a directory
// of 128 MB from the file's start: 2,000 entries, their extra blocks holes.
void ZipBehindAnEarlierRecord(const std::string& path)
{
    constexpr uint32_t kEntries = 2000, kExtra = 65532;
    const uint64_t directory = uint64_t(kEntries) * (46 + 5 + kExtra);
    std::string archive = hostile::ZipLocalHeader("a.txt");
    const auto local = uint32_t(directory);
    const std::string record = hostile::ZipCentralRecord("a.txt", local);
    archive += record + hostile::ZipEndRecord(kEntries, uint32_t(directory), 0) +
               hostile::ZipEndRecord(1, uint32_t(record.size()), local + 35);
    read_bounds::SparseFile(path, directory + archive.size());
    for (uint32_t i = 0; i < kEntries; ++i)
        read_bounds::Poke(path, i * (46 + 5 + kExtra),
                          hostile::ZipCentralRecord("g" + std::to_string(1000 + i), 0, kExtra));
    read_bounds::Poke(path, directory, archive);
}

// An archive of 2,048 entries whose end record, written 20 times, names its
// directory and 46 bytes of zeros after it: the library reads every entry
// for each record before it finds no 2,049th.
void ZipOfEarlyEndingDirectory(const std::string& path)
{
    const std::string whole = hostile::Zip(2048, 1, false);
    uint32_t size = 0, at = 0;
    std::memcpy(&size, whole.data() + whole.size() - 10, 4);
    std::memcpy(&at, whole.data() + whole.size() - 6, 4);
    std::string archive = whole.substr(0, whole.size() - 22) + std::string(46, '\0');
    for (int i = 0; i < 20; ++i) archive += hostile::ZipEndRecord(2048, size + 46, at);
    read_bounds::SparseFile(path, archive.size(), archive);
}

class ReadBoundsTest : public DataTest {
protected:
    std::string File() const { return (save / "bound.dat").string(); }

    void Check(const Row& row) { read_bounds::Check(row, File()); }
};

TEST_F(ReadBoundsTest, EachFileReaderAtItsBound)
{
    fs::create_directories(save);
    Json_RegisterBuiltins();
    const std::string header = SecureMap_MakeHeader();
    const Row rows[] = {
        // A file of zeros is one field past the text bound.
        {"load_csv", kFileBound, false, [] { return Answered(Csv_LoadGrid("bound.dat") >= 0); }},
        {"file_text_open_read", kFileBound, true, [] { return Answered(File_TextOpenRead("bound.dat") >= 0); }},
        {"file_bin_open", kFileBound, true, [] { return Answered(File_BinOpen("bound.dat", 2) >= 0); }},
        {"file_text_open_append", kFileBound, true, [] { return Answered(File_TextOpenAppend("bound.dat") >= 0); }},
        {"file_open_append", kFileBound, true,
         [] {
             File_OpenAppend("bound.dat");
             const int before = read_bounds::ReportsSeen();
             File_WriteString("");  // a runtime error when nothing was opened
             return Answered(read_bounds::ReportsSeen() == before);
         }},
        {"ini_open", uint64_t(INI_MAX_FILE_BYTES), false,
         [] {
             Ini_Open("bound.dat");
             return Answered(CurrentIni != nullptr && !CurrentIni->Sections().empty());
         }},
        {"buffer_load", kBufferBound, true,
         [] {
             return Answered(CallReal("buffer_load", {Text("bound.dat")}) >= 0);
         }},
        {"buffer_load_ext", kBufferBound, true,
         [] {
             const int32_t b = Buffer_Create(1, BUFFER_GROW, 1);
             CallReal("buffer_load_ext", {RValue_MakeReal(b), Text("bound.dat"), RValue_MakeReal(0)});
             return Answered(Buffer_Get(b)->size > 1);
         }},
        // A part of a file of any size loads: the part alone is read.
        {"buffer_load_partial", kBufferBound, false,
         [] {
             const int32_t b = Buffer_Create(1 << 20, BUFFER_FIXED, 1);
             CallReal("buffer_load_partial", {RValue_MakeReal(b), Text("bound.dat"), RValue_MakeReal(1 << 20),
                                              RValue_MakeReal(1 << 20), RValue_MakeReal(0)});
             return 0;
         },
         nullptr, true},
        // A saved game past what a buffer holds was never written.
        {"game_load", kBufferBound, true, [] { return Answered(Game_LoadFromFile("bound.dat")); }},
        // This machine's header, then no Base64: no JSON text.
        {"ds_map_secure_load", kFileBound, false, [] { return Answered(SecureMap_Load("bound.dat") >= 0); },
         [&header](const std::string& path, uint64_t size) { read_bounds::SparseFile(path, size, header); }},
        // The listing: a central directory of the bound's size.
        {"zip_unzip", uint64_t(ZIP_MAX_DIRECTORY_BYTES), false,
         [] { return Answered(Zip_Unzip("bound.dat", "out") > 0); },
         [](const std::string& path, uint64_t size) { ZipWithDirectory(path, size); }},
    };
    for (const Row& row : rows) Check(row);
}

// Zip archives whose listing costs the library far more than their
// directory's bytes are refused from their records before it lists them:
// empty fields in the entries' extra blocks (a directory at its bound
// listed as 512 MB), an end record counting one entry of 700,000 (the
// library lists what the directory holds: 160 MB), and an end record before
// the last naming a directory past the bound (the library tries every one
// it finds: gigabytes).
TEST_F(ReadBoundsTest, AZipDirectoryIsJudgedBeforeItIsListed)
{
    fs::create_directories(save);
    const struct {
        const char* what;
        void (*make)(const std::string& path);
        const char* why;
    } rows[] = {
        {"empty extra fields",
         [](const std::string& path) { ZipWithDirectory(path, uint64_t(ZIP_MAX_DIRECTORY_BYTES), true); },
         "its directory is too large"},
        {"an end record counting one entry", UndercountedZip, "too many entries"},
        {"an earlier end record", ZipBehindAnEarlierRecord, "its directory is too large"},
        // Judged by the count they claim, though their bytes hold no entry.
        {"a sparse directory claiming 46 million entries",
         [](const std::string& path) { read_bounds::SparseZipClaimingEntries(path); }, "too many entries"},
        {"a good archive and a claim of 46 million entries",
         [](const std::string& path) { read_bounds::SparseZipClaimingEntries(path, hostile::Zip(3, 1000, false)); },
         "too many entries"},
        // The library takes the locator's disks, not the zip64 record's.
        {"a claim of 46 million entries whose zip64 record names other disks",
         [](const std::string& path) {
             const uint64_t end64_at = (uint64_t(2) << 30) - 98;
             read_bounds::SparseFile(path, end64_at + 98);
             read_bounds::Poke(path, end64_at, read_bounds::Zip64EndRecords(end64_at / 46, end64_at, 0, end64_at, 7));
         },
         "too many entries"},
        {"an end record written twice",
         [](const std::string& path) { read_bounds::ZipWithRepeatedEndRecords(path, 4, 2); },
         "its directory is named by more than one end record"},
        {"end records of a directory that ends early", ZipOfEarlyEndingDirectory, "too many end records"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.make(File());
        const std::string line = "UNZIP: Refused " + File() + ": " + row.why + "\n";
        const Outcome out = read_bounds::Run(
            [&] {
                if (Zip_Unzip("bound.dat", "out") != 0) return 0;
                return error_console.Has(line) ? 1 : 2;
            },
            0, 0, false, 60);
        EXPECT_EQ(out.status, 1);
        unlink(File().c_str());
    }
}

// Files whose cost lies in zip and JSON libraries: lying counts in sparse
// archives, repeated end records, a text of short values.
TEST_F(ReadBoundsTest, FilesWhoseCostLiesInALibrary)
{
    fs::create_directories(save);
    read_bounds::CheckCostlyFiles("zip_unzip", File(), [] { return Answered(Zip_Unzip("bound.dat", "out") > 0); });
    const std::string path = File();
    read_bounds::CheckCostlyFiles("json_decode", path, [&path] {
        RValue text = RValue_MakeUndefined();
        {
            std::ifstream in(path, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            RValue_CreateString(&text, bytes.c_str());
        }
        const DsIndex map = Json_Decode(&text);
        RValue_Free(&text);
        return Answered(map >= 0);
    });
    EXPECT_FALSE(fs::exists(save / "out")) << "a refused archive writes nothing";
}

// A part of a file loaded round a wrap buffer is read straight into it, as
// into any other buffer: no copy of the part beside it (256 MB held twice).
TEST_F(ReadBoundsTest, APartLoadedRoundAWrapBufferIsReadIntoIt)
{
    fs::create_directories(save);
    constexpr int32_t kSize = 256 << 20;
    read_bounds::SparseFile(File(), uint64_t(kSize) + 4);
    read_bounds::Poke(File(), uint64_t(kSize), "tail");
    const int32_t b = Buffer_Create(kSize, BUFFER_WRAP, 1);
    std::memset(Buffer_Get(b)->data, 1, size_t(kSize));  // held already, as a buffer in use is
    const Outcome out = read_bounds::Run(
        [b] {
            // The file's bytes from 4 on, from two bytes before the buffer's end round to where they began.
            CallReal("buffer_load_partial", {RValue_MakeReal(b), Text("bound.dat"), RValue_MakeReal(4),
                                             RValue_MakeReal(kSize), RValue_MakeReal(kSize - 2)});
            const uint8_t* data = Buffer_Get(b)->data;
            const bool laid = std::memcmp(data + kSize - 6, "tail", 4) == 0 && data[kSize - 7] == 0 &&
                              data[kSize - 2] == 0 && data[kSize - 1] == 0 && data[0] == 0;
            return laid ? 0 : 2;
        },
        uint64_t(kSize) + 4, uint64_t(kSize) + 4, false, 60);
    EXPECT_EQ(out.status, 0);
    Buffer_Free(b);
}

// A grid read from a file holds its cells once: no copy of the text beside
// them. Fields of about 3 MiB (a comma between, a line end every 20th), so
// that they run over the pieces the file is read in; their bytes are holes.
// 512 MiB holds its size once; a file a byte under the bound is held in an
// address space of 4 GiB.
TEST_F(ReadBoundsTest, AGridFromAFileHoldsItsCellsOnce)
{
    fs::create_directories(save);
    constexpr uint64_t kField = (uint64_t(3) << 20) + 12345;
#if RUNNER_SANITIZED
    // The checked copy costs several times the time: a smaller file shows the same.
    const std::vector<uint64_t> sizes = {uint64_t(64) << 20};
#else
    const std::vector<uint64_t> sizes = {uint64_t(512) << 20, kFileBound - 1};
#endif
    for (const uint64_t size : sizes) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        read_bounds::SparseFile(File(), size);
        uint64_t fields = 0;
        for (uint64_t at = kField; at < size; at += kField + 1) read_bounds::Poke(File(), at, ++fields % 20 == 0 ? "\n" : ",");
        const int64_t lines = int64_t(fields / 20 + 1);
        const Outcome out = read_bounds::Run(
            [lines] {
                const DsIndex g = Csv_LoadGrid("bound.dat");
                CDS_Grid* grid = DS_Grid_Get(g);
                if (grid == nullptr) return 1;
                const RValue* cell = grid->Cell(0, 1);
                const bool whole = grid->Width() == 20 && grid->Height() == lines && cell->kind == VALUE_STRING &&
                                   cell->pString->length == int32_t(kField);
                return whole ? 0 : 2;
            },
            size, kFileBound, false, 120);
        EXPECT_EQ(out.status, 0);
        EXPECT_GE(out.kept, int64_t(size) * 9 / 10);
        EXPECT_LE(out.peak, out.kept + read_bounds::kAllowance);

    }
}

// The text forms a game reads back from its files, as long as a text a
// built-in makes: a text of another kind is refused from its tag, not
// decoded whole first (half its length: 128 MiB held for nothing).
TEST_F(ReadBoundsTest, ATextOfAnotherKindIsRefusedFromItsTag)
{
    // Hexadecimal digits all: the tag reads 0, which no structure has.
    static const std::string text(size_t(SIZE_MAX_TEXT_BYTES), '0');
    const struct {
        const char* reader;
        bool (*read)();
    } rows[] = {
        {"ds_list_read", [] { return CDS_List().ReadText(text.c_str(), false); }},
        {"ds_map_read", [] { return CDS_Map().ReadText(text.c_str()); }},
        {"ds_grid_read", [] { return CDS_Grid(1, 1).ReadText(text.c_str(), false); }},
        {"ds_stack_read", [] { return CDS_Stack().ReadText(text.c_str(), false); }},
        {"ds_queue_read", [] { return CDS_Queue().ReadText(text.c_str(), false); }},
        {"ds_priority_read", [] { return CDS_Priority().ReadText(text.c_str(), false); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reader);
        const Outcome out = read_bounds::Run([&row] { return Answered(row.read()); }, text.size(), text.size(), false, 60);
        EXPECT_EQ(out.status, 1);
    }
}

}  // namespace

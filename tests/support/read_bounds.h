// A reader of a file held to a bound, run in a child process of its own and
// measured there: what it answered, the resident memory it kept and its
// peak, whether a fatal report came, and whether the process ended. The
// files are sparse (a head, then a hole), so a file at a bound of gigabytes
// takes no disk; reading it still costs its size.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "hostile_files.h"
#include "core/errors/error.h"
#include "core/memory/size_limits.h"
#include "core/values/rvalue.h"
#include "script/builtins/builtin_registry.h"
#include "data/save_area.h"
#include "resident_memory.h"
#include "sanitizer_scale.h"

namespace read_bounds {

// Bytes a reader may hold at its peak beyond twice what it keeps: its
// working pieces, and a file of a reader bounded at 64 MiB read whole. The
// address checker keeps what was freed resident in its quarantine (up to
// 256 MB) before it hands it out again: the peak counts it there.
#if RUNNER_SANITIZED
constexpr int64_t kAllowance = int64_t(96 + 256) << 20;
#else
constexpr int64_t kAllowance = int64_t(96) << 20;
#endif
// The address space a child has beyond what it holds when it starts, where
// the address checker does not run: with the half gigabyte a test program
// holds, a machine of 4 GiB, which a reader at a 2 GiB bound must fit. (It
// is counted from the child's own size: the address space a process holds
// grows with the threads it ever ran, whose heaps the C library keeps.)
constexpr uint64_t kAddressSpace = uint64_t(7) << 29;
// The C library's first mmap and trim thresholds (128 KiB).
constexpr int kMmapThreshold = 128 << 10;

// A file of `size` bytes: `head` at its start, a hole after it. A file of
// that name is cut or stretched to the size, not made anew: what the system
// keeps of its holes from the last reading serves the next.
inline void SparseFile(const std::string& path, uint64_t size, const std::string& head = std::string())
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(write(fd, head.data(), head.size()), ssize_t(head.size())) << path;
    EXPECT_EQ(ftruncate(fd, off_t(size)), 0) << path;
    close(fd);
}

// Bytes written at places of a sparse file (a separator every so many bytes).
inline void Poke(const std::string& path, uint64_t at, const std::string& bytes)
{
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), off_t(at)), ssize_t(bytes.size())) << path;
    close(fd);
}

// A text argument.
inline RValue Text(const char* text)
{
    RValue v = RValue_MakeUndefined();
    RValue_CreateString(&v, text);
    return v;
}

// A registered built-in called by name; its result as a real (-2 when it
// is not registered).
inline double CallReal(const char* name, std::vector<RValue> args)
{
    int id = -1;
    BuiltinRoutine routine = nullptr;
    if (!Builtin_Find(name, &id)) return -2;
    Builtin_Get(id, nullptr, &routine, nullptr, nullptr);
    RValue result = RValue_MakeReal(-2);
    routine(&result, nullptr, nullptr, int(args.size()), args.data());
    for (RValue& a : args) RValue_Free(&a);
    return result.val;
}

struct Outcome {
    bool ended = false;  // the child exited by itself (not killed, no signal)
    int status = -1;     // its exit status: 0 the call answered, 1 it refused, 2 the test's check failed
    bool fatal = false;  // a fatal report came
    int64_t kept = 0;    // resident bytes more after the call than before it
    int64_t peak = 0;    // the most resident bytes more during the call than before it
};

// The child's reports so far, and whether one was fatal.
inline int& ReportsSeen()
{
    static int seen = 0;
    return seen;
}
inline bool& FatalSeen()
{
    static bool seen = false;
    return seen;
}

// One measured child at a time on the machine, across test programs and
// runs of them: readers at a 2 GiB bound measured together (the tables of
// three programs, two runs of the tests) would ask the machine for the sum,
// and one ended for want of memory would read as a reader that ended the
// process. Held while the child runs.
class OneChildAtATime {
public:
    OneChildAtATime()
    {
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
        const std::filesystem::path path = (error ? std::filesystem::path("/tmp") : folder) / "runner_read_bounds.lock";
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        while (fd_ >= 0 && flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~OneChildAtATime()
    {
        if (fd_ >= 0) close(fd_);
    }
    OneChildAtATime(const OneChildAtATime&) = delete;
    OneChildAtATime& operator=(const OneChildAtATime&) = delete;

private:
    int fd_ = -1;
};

// Runs call (answering 0 for an answer, 1 for a refusal, 2 for a wrong one)
// in a child under the address space above (where the address checker does
// not run), measures it, and ends the child within `seconds` (scaled for
// the checkers' builds).
template <typename Call>
Outcome Measure(Call call, double seconds)
{
    const OneChildAtATime alone;
    int results[2];
    if (pipe(results) != 0) {
        ADD_FAILURE() << "no pipe";
        return Outcome();
    }
    const pid_t child = child_process::Fork([&] {
        close(results[0]);
#if !RUNNER_SANITIZED
        const int64_t held = resident_memory::StatusBytes("VmSize");
        const rlimit space {rlim_t(held) + kAddressSpace, rlim_t(held) + kAddressSpace};
        if (held < 0 || setrlimit(RLIMIT_AS, &space) != 0) return 3;
#endif
        Error_SetSink([](const char*, bool fatal) {
            ++ReportsSeen();
            FatalSeen() = FatalSeen() || fatal;
        });
        // The allocator's thresholds as a fresh process has them, and fixed:
        // the ones inherited grew with the blocks the parent freed before
        // (its earlier tests, its threads), and with them the freed blocks a
        // heap keeps resident instead of unmapping.
        mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
        mallopt(M_TRIM_THRESHOLD, kMmapThreshold);
        malloc_trim(0);
        const int64_t before = resident_memory::Held();
        resident_memory::Rise rise;
        const int answer = call();
        Outcome out;
        out.peak = rise.Bytes();
        malloc_trim(0);
        out.kept = resident_memory::Held() - before;
        out.fatal = FatalSeen();
        out.status = answer;
        const bool written = write(results[1], &out, sizeof out) == ssize_t(sizeof out);
        return written ? answer : 4;
    });
    close(results[1]);
    Outcome out;
    if (child < 0) {
        close(results[0]);
        ADD_FAILURE() << "no child";
        return out;
    }
    const int status = child_process::Wait(child, seconds * kSanitizerSlowdown, "a read of a file at its bound");
    const bool read_all = read(results[0], &out, sizeof out) == ssize_t(sizeof out);
    close(results[0]);
    out.ended = WIFEXITED(status) && read_all;
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

constexpr uint64_t kFileBound = LOADSAVE_NO_LIMIT;
constexpr uint64_t kBufferBound = uint64_t(SIZE_MAX_BUFFER_BYTES);

inline int Answered(bool answered) { return answered ? 0 : 1; }

// One size of a reader's file: it ended by itself, gave no fatal report and
// no wrong answer, refused a file past its bound (unless it reads a part of
// a file of any size), and held at its peak at most twice what it kept
// plus the allowance.
inline Outcome Run(const std::function<int()>& call, uint64_t size, uint64_t bound, bool any_size, double seconds)
{
    // A peak over the bound is measured again, up to three runs, the least
    // kept: once, on a loaded machine, one run's peak came out at twice the
    // others' (50 MB) with nothing else changed; a reader that really holds
    // too much is over in every run.
    const auto excess = [](const Outcome& o) { return o.peak - (2 * std::max<int64_t>(o.kept, 0) + kAllowance); };
    Outcome out = Measure(call, seconds);
    for (int run = 1; run < 3 && out.ended && excess(out) > 0; ++run) {
        const Outcome again = Measure(call, seconds);
        if (again.ended && again.status == out.status && excess(again) < excess(out)) out = again;
    }
    EXPECT_TRUE(out.ended) << "the process ended (status " << out.status << ")";
    EXPECT_FALSE(out.fatal) << "a fatal report";
    EXPECT_LE(out.status, 1) << "a wrong answer";
    if (size > bound && !any_size) {
        EXPECT_EQ(out.status, 1) << "past the bound: refused";
    }
    EXPECT_LE(out.peak, 2 * std::max<int64_t>(out.kept, 0) + kAllowance)
        << "a peak of " << out.peak << " bytes against " << out.kept << " kept";
    return out;
}

// A reader of one file, at its bound, a byte under and a byte over.
struct Row {
    const char* reader;
    uint64_t bound;  // the largest file read
    // Keeps the file whole: at a bound of gigabytes, measured at the bound
    // and past it only (a byte under costs as much and tells nothing more),
    // and not under the address checker, whose copy of each byte would take
    // gigabytes more.
    bool whole;
    std::function<int()> call;  // 0 answered, 1 refused, 2 a wrong answer
    // Makes the file of `size`; by default a hole of that size.
    std::function<void(const std::string& path, uint64_t size)> make = nullptr;
    bool any_size = false;  // reads a part of a file of any size
};

inline void Check(const Row& row, const std::string& path)
{
#if RUNNER_SANITIZED
    if (row.whole && row.bound > (uint64_t(1) << 30)) return;
#endif
    std::vector<uint64_t> sizes = {row.bound, row.bound + 1};
    if (!row.whole || row.bound <= kBufferBound) sizes.insert(sizes.begin(), row.bound - 1);
    for (const uint64_t size : sizes) {
        SCOPED_TRACE(std::string(row.reader) + ", " + std::to_string(size) + " bytes");
        if (row.make) row.make(path, size);
        else SparseFile(path, size);
        // A deadline for a reader that hangs, no bound on its pace: a file of
        // gigabytes read whole on a loaded machine took more than a minute.
        const Outcome out = Run(row.call, size, row.bound, row.any_size, row.whole ? 300 : 60);
        // A reader that keeps the file holds it once.
        if (row.whole && size <= row.bound) {
            EXPECT_EQ(out.status, 0);
            EXPECT_GE(out.kept, int64_t(size) * 9 / 10);
            EXPECT_LE(out.peak, out.kept + kAllowance);
        }
    }
    unlink(path.c_str());
}

// Files whose cost lies in a library, not in their bytes: small (or sparse,
// taking no disk), they would make the library hold or work through far
// more than they are. Each is answered or refused as its row says, within
// twice what the call keeps plus the allowance, and within a time a frame
// can bear (the deadline kills a call that works through it).

// The end records of a zip64 archive naming a directory of `count` entries,
// `size` bytes at `at`, the zip64 record at `end64_at`: the zip64 record,
// its locator and the short record that defers to them (98 bytes). The zip64
// record's disk numbers as given (the locator's say the first disk).
inline std::string Zip64EndRecords(uint64_t count, uint64_t size, uint64_t at, uint64_t end64_at, uint32_t disk = 0)
{
    std::string out;
    auto le64 = [&out](uint64_t v) {
        hostile::Le32(&out, uint32_t(v));
        hostile::Le32(&out, uint32_t(v >> 32));
    };
    hostile::Le32(&out, 0x06064b50);
    le64(44);                       // the record's size after this field
    hostile::Le32(&out, 0x002D002D);  // versions
    hostile::Le32(&out, disk);      // disks
    hostile::Le32(&out, disk);
    le64(count);
    le64(count);
    le64(size);
    le64(at);
    hostile::Le32(&out, 0x07064b50);
    hostile::Le32(&out, 0);
    le64(end64_at);
    hostile::Le32(&out, 1);
    return out + hostile::ZipEndRecord(0xFFFF, 0xFFFFFFFFu, 0xFFFFFFFFu);
}

// A zip archive of two gigabytes whose only bytes are zip64 end records (98
// of them), naming a directory of the whole file: as many entries as it
// has room for, 46 million, which the library's table takes 1.5 GB to hold
// before it reads the first and finds none. After `archive` (an archive
// whose directory follows at once: its entries at the file's start, its
// directory and end record moved to just before the lying records), the
// library unpacks it once it has taken that table.
inline void SparseZipClaimingEntries(const std::string& path, const std::string& archive = std::string())
{
    const uint64_t size = uint64_t(2) << 30;
    const uint64_t end64_at = size - 98;
    SparseFile(path, size);
    uint64_t tail = end64_at;
    if (!archive.empty()) {
        uint32_t directory = 0, directory_size = 0;
        std::memcpy(&directory_size, archive.data() + archive.size() - 10, 4);
        std::memcpy(&directory, archive.data() + archive.size() - 6, 4);
        Poke(path, 0, archive.substr(0, directory));
        const std::string records = archive.substr(directory, directory_size);
        tail -= 22 + records.size();
        const auto moved = uint32_t(tail);
        const uint16_t count = uint16_t(uint8_t(archive[archive.size() - 12]) | uint8_t(archive[archive.size() - 11]) << 8);
        Poke(path, tail, records + hostile::ZipEndRecord(count, directory_size, moved));
    }
    Poke(path, end64_at, Zip64EndRecords(end64_at / 46, end64_at, 0, end64_at));
}

// A zip archive of `entries` small entries whose end record is written
// `copies` times: the library lists the directory again for each.
inline void ZipWithRepeatedEndRecords(const std::string& path, int entries, int copies)
{
    std::string archive = hostile::Zip(entries, 1, false);
    const std::string end = archive.substr(archive.size() - 22);
    for (int i = 1; i < copies; ++i) archive += end;
    SparseFile(path, archive.size(), archive);
}

// A JSON object text of one array of `values` zeros: some 40 times its size
// as a parsed tree. `first` leads them: a value, or a token the parser takes
// whose quote a careless count would read as a string to the text's end.
inline void JsonOfShortValues(const std::string& path, uint64_t values, const std::string& first = std::string())
{
    std::string text = "{\"a\":[" + first;
    text.reserve(size_t(values) * 2 + 16);
    for (uint64_t i = 0; i < values; ++i) text += i == 0 ? "0" : ",0";
    text += "]}";
    SparseFile(path, text.size(), text);
}

// A vector sprite file (".kxs") of one bitmap item whose image is a JPEG of
// 16 x 8 with an alpha blob of a gigabyte of zeros, deflated to a megabyte.
inline void VectorFileWithAlphaBomb(const std::string& path)
{
    const std::string jpeg = hostile::Jpeg(16, 8, 64), alpha = hostile::ZlibZeros(uint64_t(1) << 30);
    std::string file;
    // No tables, one item: a bitmap (2), its id, image type 2 (a JPEG and
    // its alpha), its size and the lengths of its three blobs.
    for (const uint32_t word : {0u, 1u, 2u, 0u, 2u, 16u, 8u, uint32_t(jpeg.size()), uint32_t(alpha.size()), 0u})
        hostile::Le32(&file, word);
    file += jpeg + alpha;
    file.append((4 - file.size() % 4) % 4, '\0');
    file.append(9 * 4, '\0');  // no frames, no bounds, no masks
    SparseFile(path, file.size(), file);
}

// A vector sprite file (".kxs") whose shared tables hold a whole JPEG of 64
// M pixels, and three bitmap items of the kind decoded after the tables, of
// no bytes of their own: each decodes the tables' image.
inline void VectorFileOfImagesInItsTables(const std::string& path)
{
    std::string tables = hostile::Jpeg(8192, 8192, 8192 * 8192 / 256);
    std::string file;
    hostile::Le32(&file, uint32_t(tables.size()));
    tables.append((4 - tables.size() % 4) % 4, '\0');
    file += tables;
    hostile::Le32(&file, 3);
    // A bitmap (2), its id, image type 0 (after the tables), its size and
    // its three blobs, all empty.
    for (uint32_t id = 0; id < 3; ++id)
        for (const uint32_t word : {2u, id, 0u, 8192u, 8192u, 0u, 0u, 0u}) hostile::Le32(&file, word);
    file.append(9 * 4, '\0');  // no frames, no bounds, no masks
    SparseFile(path, file.size(), file);
}

struct CostlyFile {
    const char* reader;  // the call that takes it
    const char* what;
    std::function<void(const std::string& path)> make;
    int expected;  // 0 answered, 1 refused
};

inline std::vector<CostlyFile> CostlyFiles()
{
    return {
        {"zip_unzip", "a sparse archive of 98 bytes claiming 46 million entries",
         [](const std::string& path) { SparseZipClaimingEntries(path); }, 1},
        {"zip_unzip", "a good archive and end records claiming 46 million entries",
         [](const std::string& path) { SparseZipClaimingEntries(path, hostile::Zip(3, 1000, false)); }, 1},
        {"zip_unzip", "an archive of 2,048 entries and 100 copies of its end record",
         [](const std::string& path) { ZipWithRepeatedEndRecords(path, 2048, 100); }, 1},
        {"json_decode", "a JSON text of 12.5 million short values",
         [](const std::string& path) { JsonOfShortValues(path, 12500000); }, 1},
        {"json_decode", "a JSON text of 12.5 million short values after a comment holding a quote",
         [](const std::string& path) { JsonOfShortValues(path, 12500000, "/*\"*/"); }, 1},
        {"json_decode", "a JSON text of 12.5 million short values after a line comment holding a quote",
         [](const std::string& path) { JsonOfShortValues(path, 12500000, "// \"\n"); }, 1},
        {"json_decode", "a JSON text of 12.5 million short values after a string in single quotes holding a quote",
         [](const std::string& path) { JsonOfShortValues(path, 12500000, "'\"',"); }, 1},
        {"sprite_add", "a vector bitmap whose alpha blob inflates to a gigabyte", VectorFileWithAlphaBomb, 0},
        {"sprite_add", "three vector bitmaps decoding a JPEG of 64 M pixels held in the shared tables",
         VectorFileOfImagesInItsTables, 1},
    };
}

// Each costly file of the reader, taken by `call` (0 answered, 1 refused, 2 a
// wrong answer). The rows of one reader are all run: none is left out by a
// reader's name spelt otherwise.
inline void CheckCostlyFiles(const char* reader, const std::string& path, const std::function<int()>& call)
{
    int rows = 0;
    for (const CostlyFile& file : CostlyFiles()) {
        if (std::string(file.reader) != reader) continue;
        ++rows;
        SCOPED_TRACE(std::string(file.reader) + ": " + file.what);
        file.make(path);
        const Outcome out = Run(call, 0, 0, false, 60);
        EXPECT_EQ(out.status, file.expected);
        unlink(path.c_str());
    }
    EXPECT_GT(rows, 0) << "no costly file of " << reader;
}

}  // namespace read_bounds

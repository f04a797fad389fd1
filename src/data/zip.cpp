#include "data/zip.h"


#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/system/console.h"
#include "core/memory/memory.h"
#include "core/streams/unaligned.h"
#include "data/save_area.h"
#include "data/zip_library.h"
#include "os/files/files.h"

namespace {

constexpr size_t kMaxPath = 1023;
// Entries are copied out through a buffer of this size.
constexpr size_t kCopyBytes = 64 * 1024;

void CopyToSlot(char* slot, int32_t slot_size, const std::string& text)
{
    if (slot == nullptr || slot_size <= 0) return;
    const size_t n = std::min(text.size(), size_t(slot_size - 1));
    std::memcpy(slot, text.data(), n);
    slot[n] = '\0';
}

bool ReadArchiveAt(std::FILE* file, uint64_t at, void* out, size_t size)
{
    return fseeko(file, off_t(at), SEEK_SET) == 0 && std::fread(out, 1, size, file) == size;
}

// Where an entry's local header and data lie in the archive: [start, end).
struct EntrySpan {
    uint64_t start, end;
};

struct OpenArchive {
    std::FILE* f = nullptr;
    uint64_t size = 0;
    explicit OpenArchive(const char* path)
    {
        f = std::fopen(path, "rb");
        if (f == nullptr) return;
        if (fseeko(f, 0, SEEK_END) != 0) return;
        const off_t end = ftello(f);
        size = end > 0 ? uint64_t(end) : 0;
    }
    ~OpenArchive()
    {
        if (f != nullptr) std::fclose(f);
    }
};

// What an end record (or its zip64 form) says of the central directory.
struct Directory {
    uint64_t count = 0, size = 0, at = 0;
    bool operator==(const Directory&) const = default;
};

// A directory an end record names, and where the record lies.
struct EndRecord {
    Directory directory;
    uint64_t record_at = 0;
};

// The directories of the end records the library reads. It tries every
// place in the last 64 KiB where a record's signature begins (a comment or
// an entry's bytes may hold one), takes the zip64 record alone when its
// locator stands just before, and keeps the directory it finds most
// consistent: so every one is judged, not the last alone. It sizes its
// table of entries from a record's count before it reads a byte of the
// directory, unless the record is one it passes over first: disks other
// than the first, two counts that differ, a directory that does not end
// before the record (a zip64 record: or more entries than its bytes hold).
// A field the short record leaves at its limit is the zip64 record's; one
// that the zip64 record contradicts names a second directory.
std::vector<EndRecord> EndRecords(const OpenArchive& archive)
{
    std::vector<EndRecord> found;
    if (archive.f == nullptr || archive.size < 22) return found;
    const uint64_t size = archive.size;
    const size_t tail = size_t(std::min<uint64_t>(size, 22 + 65535));
    std::vector<uint8_t> back(tail);
    if (!ReadArchiveAt(archive.f, size - tail, back.data(), tail)) return found;
    for (size_t at = 0; at + 22 <= tail; ++at) {
        const uint8_t* record = back.data() + at;
        if (Unaligned_Load<uint32_t>(record) != 0x06054b50u) continue;
        Directory plain {Unaligned_Load<uint16_t>(record + 10), Unaligned_Load<uint32_t>(record + 12),
                         Unaligned_Load<uint32_t>(record + 16)};
        const uint64_t record_at = size - tail + at;
        uint8_t locator[20], end64[56];
        if (record_at >= 20 && ReadArchiveAt(archive.f, record_at - 20, locator, 20) &&
            Unaligned_Load<uint32_t>(locator) == 0x07064b50u &&
            ReadArchiveAt(archive.f, Unaligned_Load<uint64_t>(locator + 8), end64, 56) &&
            Unaligned_Load<uint32_t>(end64) == 0x06064b50u) {
            const Directory wide {Unaligned_Load<uint64_t>(end64 + 32), Unaligned_Load<uint64_t>(end64 + 40),
                                  Unaligned_Load<uint64_t>(end64 + 48)};
            const uint64_t end64_at = Unaligned_Load<uint64_t>(locator + 8);
            // The disks the locator names, the zip64 record's where it leaves them at their limit.
            uint32_t disks = Unaligned_Load<uint16_t>(locator + 4), disk = Unaligned_Load<uint16_t>(locator + 6);
            if (disks == 0xFFFF) disks = Unaligned_Load<uint32_t>(end64 + 16);
            if (disk == 0xFFFF) disk = Unaligned_Load<uint32_t>(end64 + 20);
            const bool passed_over = disks != 0 || disk != 0 || Unaligned_Load<uint64_t>(end64 + 24) != wide.count ||
                                     wide.at + wide.size < wide.at || wide.at + wide.size > end64_at + size ||
                                     wide.count > wide.size / 46;
            if (passed_over) continue;
            if (plain.count == 0xFFFF) plain.count = wide.count;
            if (plain.size == 0xFFFFFFFFu) plain.size = wide.size;
            if (plain.at == 0xFFFFFFFFu) plain.at = wide.at;
            if (!(wide == plain)) found.push_back({wide, record_at});
        } else if (Unaligned_Load<uint32_t>(record + 4) != 0 || Unaligned_Load<uint16_t>(record + 8) != plain.count ||
                   plain.at + plain.size > record_at) {
            continue;
        }
        found.push_back({plain, record_at});
    }
    return found;
}

// The fixed part of a directory entry and the lengths after it.
struct EntryHead {
    uint8_t fixed[46];
    size_t name = 0, extra = 0, comment = 0;
    size_t Bytes() const { return 46 + name + extra + comment; }
};

// Walks a directory as the library reads it: entry after entry for as many
// bytes as it says it has (a count that says fewer is grown past), up to
// the first that is not one. `visit` takes each entry with its name and
// extra block and answers false to stop. Answers the entries walked, and
// whether the walk met the directory's end exactly.
template <typename Visit>
uint64_t WalkDirectory(const OpenArchive& archive, const Directory& directory, bool* whole, Visit visit)
{
    *whole = false;
    if (directory.at > archive.size) return 0;
    const uint64_t end = directory.at + std::min(directory.size, archive.size - directory.at);
    std::vector<uint8_t> name_and_extra;
    uint64_t entries = 0;
    EntryHead head;
    for (uint64_t p = directory.at; p < end; p += head.Bytes()) {
        if (end - p < 46 || !ReadArchiveAt(archive.f, p, head.fixed, 46) ||
            Unaligned_Load<uint32_t>(head.fixed) != 0x02014b50u)
            return entries;
        head.name = Unaligned_Load<uint16_t>(head.fixed + 28);
        head.extra = Unaligned_Load<uint16_t>(head.fixed + 30);
        head.comment = Unaligned_Load<uint16_t>(head.fixed + 32);
        if (end - p < head.Bytes()) return entries;
        name_and_extra.resize(head.name + head.extra);
        if (!name_and_extra.empty() && !ReadArchiveAt(archive.f, p + 46, name_and_extra.data(), name_and_extra.size()))
            return entries;
        ++entries;
        if (!visit(head, name_and_extra.data())) return entries;
    }
    *whole = directory.size <= archive.size - directory.at;
    return entries;
}

// What the library's listing of a directory costs: a record for each entry,
// its name (with a converted copy: up to three bytes a byte), its comment,
// and a record for each field of its extra block with the field's bytes.
constexpr uint64_t kEntryCost = 320, kFieldCost = 48;

// Whether the archive may be listed: every directory an end record names
// is within the bounds of entries and bytes by what the record claims,
// whether or not its bytes hold an entry (the library sizes its table from
// the claim), and by what its listing costs; there is one directory that
// holds an entry (two could be listed together, and the one the library
// keeps unpacked unchecked), one record that names it (the library lists it
// again for each, and compares each listing with every entry's local
// header), and the entries the library reads over every record stay within
// ZIP_MAX_ENTRY_READS. Answers the reason to refuse, or null with *chosen
// the directory (empty when none holds an entry).
const char* JudgeDirectories(const OpenArchive& archive, Directory* chosen)
{
    *chosen = Directory();
    struct Walked {
        Directory directory;
        uint64_t entries;
        bool whole;
    };
    std::vector<Walked> walked;
    bool found = false;
    uint64_t chosen_at = 0, reads = 0;
    for (const EndRecord& record : EndRecords(archive)) {
        const Directory& directory = record.directory;
        if (directory.count > uint64_t(ZIP_MAX_ENTRIES)) return "too many entries";
        if (directory.size > uint64_t(ZIP_MAX_DIRECTORY_BYTES)) return "its directory is too large";
        reads += std::max<uint64_t>(directory.count, 1);
        if (reads > uint64_t(ZIP_MAX_ENTRY_READS)) return "too many end records";
        // A directory named again is walked once.
        auto same = std::find_if(walked.begin(), walked.end(), [&](const Walked& w) { return w.directory == directory; });
        if (same == walked.end()) {
            uint64_t cost = 0, seen = 0;
            bool whole = false;
            auto count_cost = [&](const EntryHead& head, const uint8_t* bytes) {
                cost += kEntryCost + 4 * uint64_t(head.name) + head.comment;
                const uint8_t* extra = bytes + head.name;
                for (size_t e = 0; e + 4 <= head.extra; e += 4 + Unaligned_Load<uint16_t>(extra + e + 2))
                    cost += kFieldCost + Unaligned_Load<uint16_t>(extra + e + 2);
                return cost <= uint64_t(ZIP_MAX_LISTING_BYTES) && ++seen <= uint64_t(ZIP_MAX_ENTRIES);
            };
            const uint64_t entries = WalkDirectory(archive, directory, &whole, count_cost);
            if (entries > uint64_t(ZIP_MAX_ENTRIES)) return "too many entries";
            if (cost > uint64_t(ZIP_MAX_LISTING_BYTES)) return "its directory is too large";
            same = walked.insert(walked.end(), {directory, entries, whole});
        }
        // Entries past the count are read too (the library grows its table).
        reads += same->entries - std::min(same->entries, directory.count);
        if (reads > uint64_t(ZIP_MAX_ENTRY_READS)) return "too many end records";
        if (same->entries == 0) continue;  // nothing the library lists
        if (found && !(directory == *chosen)) return "its end records name more than one directory";
        if (found && record.record_at != chosen_at && same->whole) return "its directory is named by more than one end record";
        if (!found) chosen_at = record.record_at;
        found = true;
        *chosen = directory;
    }
    return nullptr;
}

// The spans of every entry of the directory (zip64 forms included) from its
// record and its local header; false when either cannot be read, or when
// the directory does not hold `count` entries (what the library listed).
bool ReadSpans(const OpenArchive& archive, const Directory& directory, uint64_t count, std::vector<EntrySpan>* spans)
{
    const uint64_t size = archive.size;
    bool ok = true, whole = false;
    auto span = [&](const EntryHead& head, const uint8_t* bytes) {
        const uint8_t* fixed = head.fixed;
        uint64_t compressed = Unaligned_Load<uint32_t>(fixed + 20), plain = Unaligned_Load<uint32_t>(fixed + 24);
        uint64_t offset = Unaligned_Load<uint32_t>(fixed + 42);
        // Fields at their limit come from the zip64 extra block, in this order.
        const uint8_t* extra = bytes + head.name;
        for (size_t e = 0; e + 4 <= head.extra;) {
            const uint16_t id = Unaligned_Load<uint16_t>(extra + e);
            const uint16_t length = Unaligned_Load<uint16_t>(extra + e + 2);
            if (e + 4 + length > head.extra) return ok = false;
            if (id == 1) {
                size_t field = e + 4;
                for (uint64_t* value : {&plain, &compressed, &offset}) {
                    if (*value != 0xFFFFFFFFu) continue;
                    if (field + 8 > e + 4 + length) return ok = false;
                    *value = Unaligned_Load<uint64_t>(extra + field);
                    field += 8;
                }
            }
            e += 4 + length;
        }
        uint8_t local[30];
        if (offset > size || !ReadArchiveAt(archive.f, offset, local, 30) || Unaligned_Load<uint32_t>(local) != 0x04034b50u)
            return ok = false;
        const uint64_t header = 30 + uint64_t(Unaligned_Load<uint16_t>(local + 26)) + Unaligned_Load<uint16_t>(local + 28);
        if (compressed > size || offset + header + compressed > size) return ok = false;
        spans->push_back({offset, offset + header + compressed});
        return true;
    };
    const uint64_t entries = WalkDirectory(archive, directory, &whole, span);
    return ok && entries == count && (count == 0 || whole);
}

// Whether two entries take the same bytes of the archive (their headers or
// their data): the shape of an archive that inflates one stream many times.
bool SpansOverlap(std::vector<EntrySpan> spans)
{
    std::sort(spans.begin(), spans.end(), [](const EntrySpan& a, const EntrySpan& b) { return a.start < b.start; });
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].start < spans[i - 1].end) return true;
    return false;
}

// One entry to write: its index, destination (the folder, "/", its name)
// and size.
struct PlannedEntry {
    zip_uint64_t index;
    std::string path;
    uint64_t size;
};

// Whether the entries' names make more than `limit` folders below the
// destination. Each name's folders are looked at from the deepest up to the
// first one already counted, so the work is the folders counted and no more.
bool TooManyFolders(const std::vector<PlannedEntry>& plan, size_t folder_length, size_t limit)
{
    std::unordered_set<std::string_view> folders;
    for (const PlannedEntry& entry : plan) {
        const std::string_view name = std::string_view(entry.path).substr(folder_length + 1);
        for (size_t end = name.rfind('/'); end != std::string_view::npos && end > 0; end = name.rfind('/', end - 1)) {
            if (!folders.insert(name.substr(0, end)).second) break;
            if (folders.size() > limit) return true;
        }
    }
    return false;
}

// Copies an entry into its destination through the save area's replace (a
// hidden temporary of this writer's own, renamed there once the whole entry
// was read and its check sum held): a failure, a kill or a second runner
// unpacking the same name leaves the old file or the new one, never a mix.
bool UnpackEntry(const ZipLibrary& zip, zip_t* archive, const PlannedEntry& entry, std::vector<uint8_t>* buffer)
{
    // Written as any file of the save area is: never outside it.
    const std::string path = LoadSave_ResolveSavePath(entry.path.c_str());
    if (path.empty()) return false;
    zip_file_t* file = zip.fopen_index(archive, entry.index, 0);
    if (file == nullptr) return false;
    File_CreateDirectoriesFor(path.c_str());
    auto fill = [&](int fd, std::string* why) {
        uint64_t done = 0;
        while (done < entry.size) {
            const size_t want = size_t(std::min<uint64_t>(buffer->size(), entry.size - done));
            const zip_int64_t got = zip.fread(file, buffer->data(), want);
            if (got > 0 && size_t(got) < want) ErrorConsole->Output("read underflow detected\n");
            if (got <= 0) {
                *why = "the entry cannot be read";
                return false;
            }
            if (!OS_WriteAll(fd, buffer->data(), size_t(got))) {
                *why = std::string("write failed: ") + std::strerror(errno);
                return false;
            }
            done += uint64_t(got);
        }
        // One more read meets the entry's end, where its check sum is compared.
        if (zip.fread(file, buffer->data(), 1) == 0) return true;
        *why = "the entry does not match its check sum";
        return false;
    };
    std::string reason;
    const bool ok = OS_ReplaceFileWith(path.c_str(), fill, &reason);
    zip.fclose(file);
    return ok;
}

}  // namespace

bool Zip_EntryNameIsSafe(const char* name)
{
    if (name == nullptr || name[0] == '\0') return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    if (std::strchr(name, ':') != nullptr) return false;  // drive letters and streams
    const char* segment = name;
    for (const char* c = name;; ++c) {
        if (*c == '/' || *c == '\\' || *c == '\0') {
            if (c - segment == 2 && segment[0] == '.' && segment[1] == '.') return false;
            if (*c == '\0') break;
            segment = c + 1;
        }
    }
    return true;
}

int32_t Command_Unzip(const char* archive_path, const char* folder, int32_t slot_count, int32_t slot_size, char** slots)
{
    // Held to the bounds before the library lists it: the listing costs what
    // the directories say, whatever count and size the end records claim.
    const OpenArchive opened(archive_path);
    Directory directory;
    if (const char* why = JudgeDirectories(opened, &directory)) {
        ErrorConsole->Output("UNZIP: Refused %s: %s\n", archive_path, why);
        return 0;
    }
    std::string missing;
    const ZipLibrary* library = ZipLibrary_Load(&missing);
    if (library == nullptr) {
        ErrorConsole->Output("Unable to open %s for decompression: %s\n", archive_path, missing.c_str());
        return 0;
    }
    const ZipLibrary& zip = *library;
    int error = 0;
    zip_t* archive = zip.open(archive_path, ZIP_RDONLY, &error);
    if (archive == nullptr) {
        ErrorConsole->Output("Unable to open %s for decompression\n", archive_path);
        return 0;
    }
    // The whole archive is judged before anything is written: too many
    // entries, too many bytes in all, or entries that share their bytes.
    const zip_int64_t count = zip.get_num_entries(archive, 0);
    auto refuse = [&](const char* why) {
        ErrorConsole->Output("UNZIP: Refused %s: %s\n", archive_path, why);
        zip.discard(archive);
        return 0;
    };
    if (count > ZIP_MAX_ENTRIES) return refuse("too many entries");
    std::vector<PlannedEntry> plan;
    uint64_t total = 0;
    for (zip_int64_t index = 0; index < count; ++index) {
        const char* name = zip.get_name(archive, zip_uint64_t(index), 0);
        if (name == nullptr) continue;
        const std::string path = std::string(folder) + "/" + name;
        if (slots != nullptr && index < slot_count) CopyToSlot(slots[index], slot_size, path);
        if (!Zip_EntryNameIsSafe(name) || path.size() > kMaxPath) {
            ErrorConsole->Output("UNZIP: Refused entry %s\n", name);
            continue;
        }
        zip_stat_t stat;
        zip.stat_init(&stat);
        if (zip.stat_index(archive, zip_uint64_t(index), 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) continue;
        if (stat.size == 0) continue;  // folders and empty files
        if (stat.size > zip_uint64_t(ZIP_MAX_ENTRY_BYTES)) {
            ErrorConsole->Output("UNZIP: Refused entry %s: too large\n", name);
            continue;
        }
        total += stat.size;
        plan.push_back({zip_uint64_t(index), path, stat.size});
    }
    if (total > uint64_t(ZIP_MAX_TOTAL_BYTES)) return refuse("its entries hold too many bytes in all");
    // Each folder is a file system record of its own: 16,000 entries of
    // 100-deep names made 1.6 million of them (6 GB) in 90 s.
    if (TooManyFolders(plan, std::strlen(folder), size_t(ZIP_MAX_DIRECTORIES))) return refuse("its names make too many folders");
    std::vector<EntrySpan> spans;
    if (!ReadSpans(opened, directory, uint64_t(count), &spans)) return refuse("its directory cannot be read");
    if (SpansOverlap(spans)) return refuse("entries share their bytes");

    std::vector<uint8_t> buffer(kCopyBytes);
    for (const PlannedEntry& entry : plan)
        if (!UnpackEntry(zip, archive, entry, &buffer)) ErrorConsole->Output("UNZIP: Failed to write compressed file entry :o\n");
    zip.discard(archive);
    return int32_t(count);
}
int32_t Zip_Unzip(const char* archive, const char* folder)
{
    if (archive == nullptr) archive = "";
    std::string path;
    if (LoadSave_SaveFileExists(archive)) path = LoadSave_ResolveSavePath(archive);
    else if (LoadSave_BundleFileExists(archive)) path = LoadSave_ResolveBundlePath(archive);
    else path = LoadSave_ResolveSavePath(archive);
    // No folder: the save area itself.
    std::string destination;
    if (folder == nullptr || folder[0] == '\0') {
        destination = LoadSave_GetSaveArea();
        if (!destination.empty()) destination.pop_back();
    } else {
        destination = LoadSave_ResolveSavePath(folder);
    }
    if (destination.empty()) return 0;
    return Command_Unzip(path.c_str(), destination.c_str());
}

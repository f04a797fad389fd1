// Through the runner's loader, so it accepts and refuses exactly what the
// runner's reader does.
#include "inspect.h"

#include <memory>
#include <string>

#include "disassembler.h"
#include "draw/skeleton/atlas.h"
#include "draw/skeleton/skeleton_data.h"
#include "draw/sprites/sprite.h"
#include "draw/sprites/sprite_skeleton.h"
#include "room/scene/room_switch.h"
#include "runner/base/command_line.h"
#include "runner/loading/code_chunks.h"
#include "runner/datafile/data_layout.h"
#include "runner/datafile/data_reader.h"
#include "runner/datafile/debug_info.h"
#include "runner/loading/game_data.h"
#include "runner/datafile/game_header.h"
#include "runner/datafile/game_options.h"
#include "runner/datafile/language.h"
#include "runner/instances/run_state.h"
#include "runner/loop/run_reset.h"
#include "script/code/bytecode.h"
#include "script/code/source_lines.h"

namespace {

// The runner's readers, rooms included, with nothing loaded.
void StartClean()
{
    // Both entry points start here, so that settings and data left by an earlier file in the same
    // process do not affect how this one is read.
    Run_ResetAll();
    GameData_Reset();
    Room_InstallServices();
    Runner_ResetSettings();
    Header_ResetSettings();
    Option_Reset();
    Language_Reset();
    // Names are resolved against registries only the runner fills.
    CodeChunks_Settings().resolve_names = false;
}

void EndClean()
{
    // Drops the loaded file, so error texts and anything that points into its state have to be
    // used before this call. The settings go back to their defaults because StartClean switched
    // name resolving off.
    GameData_Reset();
    CodeChunks_Settings() = CodeChunkSettings();
}

// The first chunk with this tag, where an empty one counts as absent. The pointer leads into the
// loaded state's chunk list and is good for as long as that list stays unchanged.
const ChunkEntry* FindChunkEntry(uint32_t tag)
{
    for (const ChunkEntry& chunk : GameData_State().chunks)
        if (chunk.tag == tag && chunk.length != 0) return &chunk;
    return nullptr;
}

// Keeps null away from printf's %s, for which it is undefined.
const char* Or(const char* text, const char* fallback) { return text ? text : fallback; }

void PrintHeader(std::FILE* out, DataFile& file)
{
    const ChunkEntry* chunk = nullptr;
    // Takes the first non-empty chunk that IsHeaderTag accepts, as the header is not looked up by
    // one fixed tag.
    for (const ChunkEntry& c : GameData_State().chunks)
        if (IsHeaderTag(c.tag) && c.length != 0 && chunk == nullptr) chunk = &c;
    if (chunk == nullptr) {
        std::fprintf(out, "header: none\n");
        return;
    }
    LoadError error;
    // The chunk's offset names its own header, so the data starts kChunkHeaderSize later. The
    // reader is given exactly the range of the chunk's data.
    uint64_t data = chunk->offset + kChunkHeaderSize;
    DataReader r(file, error, chunk->tag, data, data + chunk->length);
    GameHeader h;
    // A header that does not parse is reported in the listing itself; the remaining sections are
    // still printed and the exit code does not change.
    if (!GameHeader_Parse(r, h)) {
        std::fprintf(out, "header: %s\n", LoadError_Text(error).c_str());
        return;
    }
    std::fprintf(out, "header: game \"%s\", display name \"%s\", config \"%s\", version %u.%u.%u.%u, byte code %d\n",
                 Or(h.game_name, ""), Or(h.display_name, ""), Or(h.config_name, ""), h.major, h.minor, h.release,
                 h.build, h.bytecode_version);
    std::fprintf(out, "  window %dx%d, info flags 0x%x, game id %d, rooms in order:", h.window_width, h.window_height,
                 h.info_flags, h.game_id);
    for (int32_t room : h.room_order) std::fprintf(out, " %d", room);
    if (h.has_trailer) std::fprintf(out, "\n  frame rate %g", double(h.frame_rate));
    std::fprintf(out, "\n");
}

// A skeleton sprite's payload as the runner reads it (the record through the
// sprite loader, the texts through the skeleton reader, no page decoded):
// its parts' sizes, then what the skeleton holds or why it does not read.
void PrintSkeleton(std::FILE* out, DataReader& r, uint64_t record)
{
    CSprite sprite;
    // Ends without a message, leaving the sprite's line as it is, when the record does not load or
    // holds no skeleton.
    if (!sprite.Load(r, record, Header_Settings().second_generation) || sprite.skeleton == nullptr) return;
    const CSpriteSkeleton& k = *sprite.skeleton;
    std::fprintf(out, "\n    skeleton: json %zu bytes, atlas %zu bytes, page %dx%d (%zu bytes)", k.json.size(),
                 k.atlas.size(), k.page_width, k.page_height, k.page.size());
    std::string error;
    // The atlas comes first because the JSON reader needs it. When it fails, `data` stays null and
    // the JSON is not tried, so `error` still holds the atlas's reason in the message below.
    std::unique_ptr<skel::Atlas> atlas = skel::Atlas_Read(k.atlas.data(), k.atlas.size(), skel::AtlasHooks(), &error);
    std::unique_ptr<skel::SkeletonData> data;
    if (atlas != nullptr) data = skel::SkeletonJson_Read(k.json.data(), k.json.size(), atlas.get(), &error);
    if (data == nullptr) {
        std::fprintf(out, "\n    does not read: %s", error.c_str());
        return;
    }
    std::fprintf(out, "\n    version \"%s\", %zu bones, %zu slots, %zu skins, %zu regions, animations:",
                 data->version.c_str(), data->bones.size(), data->slots.size(), data->skins.size(),
                 atlas->regions.size());
    for (const skel::Animation& a : data->animations) std::fprintf(out, " %s (%gs)", a.name.c_str(), double(a.duration));
    if (data->animations.empty()) std::fprintf(out, " none");
}

// Size, origin, box (left, top, right, bottom) and frame count of a sprite
// record; an extended record shows its kind instead of frames.
void PrintSpriteDetails(std::FILE* out, DataReader& r, uint64_t record)
{
    // Offsets follow the record as WriteSpriteChunk lays it out. The name is at 0, and the five
    // words from 28 to 44 (transparent, smooth, preload, box mode, precise) are skipped on the way
    // to the origin at 48.
    const int32_t width = r.I32(record + 4), height = r.I32(record + 8);
    const int32_t left = r.I32(record + 12), right = r.I32(record + 16), bottom = r.I32(record + 20),
                  top = r.I32(record + 24);
    const int32_t origin_x = r.I32(record + 48), origin_y = r.I32(record + 52);
    // Negative in an extended record; the version then follows at 60 and the kind at 64.
    const int32_t frames = r.I32(record + 56);
    // One test covers all the reads above. On failure no details are printed, and PrintAssets ends
    // its loop and reports the reason.
    if (!r.ok()) return;
    std::fprintf(out, "  %dx%d origin %d,%d box %d,%d,%d,%d", width, height, origin_x, origin_y, left, top, right, bottom);
    if (frames >= 0) std::fprintf(out, " frames %d", frames);
    else std::fprintf(out, " kind %d", r.I32(record + 64));
    if (frames < 0 && r.I32(record + 64) == kSpriteSkeleton) PrintSkeleton(out, r, record);
}

void PrintAssets(std::FILE* out, DataFile& file)
{
    for (const AssetChunk& kind : kAssetChunks) {
        const ChunkEntry* chunk = FindChunkEntry(kind.tag);
        if (chunk == nullptr) continue;
        char tag[5];
        ChunkTag_Text(kind.tag, tag);
        // A new error and reader for each kind, so a damaged chunk cuts its own list short and the
        // following kinds are still listed.
        LoadError error;
        uint64_t data = chunk->offset + kChunkHeaderSize;
        DataReader r(file, error, kind.tag, data, data + chunk->length);
        RecordList list = r.List(data);
        std::fprintf(out, "%s (%s): %u\n", kind.kind, tag, list.count);
        for (uint32_t i = 0; i < list.count && r.ok(); ++i) {
            // Zero marks an empty slot. It is shown under its index, so the numbers in the listing
            // remain the asset indices.
            uint32_t record = r.Entry(list, i);
            const char* name = record ? r.StringAt(record) : nullptr;
            // Leaves before anything is printed for this record; the reason appears once, after
            // the loop.
            if (!r.ok()) break;
            std::fprintf(out, "  %u %s", i, record == 0 ? "(empty)" : name ? name : "(no name)");
            if (record != 0 && kind.tag == tags::SPRT) PrintSpriteDetails(out, r, record);
            std::fprintf(out, "\n");
        }
        if (!r.ok()) std::fprintf(out, "  %s\n", LoadError_Text(error).c_str());
    }
}

// Every code entry disassembled, indented so each entry's text can be taken
// back as it is.
bool PrintCode(std::FILE* out, std::FILE* err, const char* path)
{
    std::vector<DisassembledEntry> entries;
    bool new_format = true;
    std::string error;
    if (!DisassembleLoadedCode(&entries, &new_format, &error)) {
        std::fprintf(err, "%s: %s\n", path, error.c_str());
        return false;
    }
    // A file without code entries counts as success and gets no code section.
    if (entries.empty()) return true;
    std::fprintf(out, "code (CODE): %zu, %s format\n", entries.size(), new_format ? "new" : "old");
    for (size_t i = 0; i < entries.size(); ++i) {
        const DisassembledEntry& e = entries[i];
        // Such an entry has no text of its own; its instructions appear under the entry that owns
        // the block, from the named label on.
        if (!e.shares.empty()) {
            std::fprintf(out, "  %zu %s: shares %s at %s\n", i, e.name.c_str(), e.shares.c_str(), e.at.c_str());
            continue;
        }
        std::fprintf(out, "  %zu %s: locals %d [", i, e.name.c_str(), e.locals);
        for (size_t k = 0; k < e.local_names.size(); ++k) std::fprintf(out, "%s%s", k ? " " : "", e.local_names[k].c_str());
        std::fprintf(out, "], arguments %d, flags %d, %u bytes\n", e.arguments, e.flags, e.length);
        // Source lines from the debug information, as comments where the
        // line changes and its text is not the instruction itself.
        std::vector<uint32_t> pairs;
        const char* source = DebugInfo_SourceText(int(i));
        VMBuffer* table = nullptr;
        // The table stays null when there is no source text or no line table for this entry, and
        // the listing then carries no source notes.
        if (source != nullptr && DebugInfo_LineTable(int(i), &pairs))
            table = VMBuffer_Create(reinterpret_cast<const uint8_t*>(pairs.data()), int32_t(pairs.size() * 4), true);
        int last_line = 0;
        size_t at = 0;
        // Splits the text at line breaks, with `line` kept in step with line_offsets. A last line
        // without a break is printed too, and a break at the very end adds no empty line.
        for (size_t line = 0; at < e.text.size(); ++line) {
            size_t end = e.text.find('\n', at);
            if (end == std::string::npos) end = e.text.size();
            const std::string text = e.text.substr(at, end - at);
            std::string note;
            // Labels carry UINT32_MAX and get no note, and neither does a line past the end of
            // line_offsets.
            const uint32_t offset = line < e.line_offsets.size() ? e.line_offsets[line] : UINT32_MAX;
            const VMLineEntry* entry = offset != UINT32_MAX ? VM_FindLineEntry(table, offset) : nullptr;
            // The lookup may give an entry that starts at another offset, so the offsets are
            // compared. A note thus goes to the instruction where a line entry begins, not to
            // those that follow within it.
            const int number = entry != nullptr && entry->offset == offset ? VM_SourceLine(entry, source, nullptr) : -1;
            if (number > 0 && number != last_line) {
                last_line = number;
                std::string source_line = VM_SourceLineText(entry, source);
                while (!source_line.empty() && (source_line.back() == '\r' || source_line.back() == ' '))
                    source_line.pop_back();
                size_t first = source_line.find_first_not_of(" \t");
                source_line = first == std::string::npos ? "" : source_line.substr(first);
                // When the source is the assembler text itself, the note would only repeat the
                // instruction, so it is dropped; last_line has moved on all the same.
                if (source_line != text) note = "  ; " + std::to_string(number) + ": " + source_line;
            }
            std::fprintf(out, "    %s%s\n", text.c_str(), note.c_str());
            at = end + 1;
        }
        VMBuffer_Free(table);
    }
    return true;
}

}  // namespace

// Returns 0 when the file loads and its code disassembles, else 1. Damage in the header or an
// asset list shows up in the output but does not affect the result.
int PrintDataFileInfo(const char* path, std::FILE* out, std::FILE* err)
{
    StartClean();
    bool loaded = GameData_LoadFile(path) && GameData_ReadHeader();
    const GameDataState& state = GameData_State();
    if (!loaded) {
        // The error text is fetched before EndClean, which resets the state it comes from.
        std::fprintf(err, "%s: %s\n", path, LoadError_Text(GameData_Error()).c_str());
        EndClean();
        return 1;
    }
    std::fprintf(out, "%s: %llu bytes, %zu chunks\n", path, (unsigned long long)state.file.size, state.chunks.size());
    for (const ChunkEntry& chunk : state.chunks) {
        char tag[5];
        ChunkTag_Text(chunk.tag, tag);
        std::fprintf(out, "  %s  offset %10llu  length %10u\n", tag, (unsigned long long)chunk.offset, chunk.length);
    }
    // Has to come before PrintCode, which takes its source notes from here. The result is not
    // looked at, since the listing is complete without debug information.
    DebugInfo_LoadBeside(path);
    DataFile file = state.file;  // a view of the loaded bytes for reading names
    PrintHeader(out, file);
    std::fprintf(out, "strings: %u\n", state.strings.count);
    PrintAssets(out, file);
    // Kept in a variable so that EndClean runs before the result is returned, on failure too.
    const bool code = PrintCode(out, err, path);
    EndClean();
    return code ? 0 : 1;
}

bool DisassembleDataFile(const char* path, std::vector<DisassembledEntry>* entries, std::string* error)
{
    StartClean();
    bool new_format = true;
    const bool read = GameData_LoadFile(path) && GameData_ReadHeader();
    if (!read) *error = LoadError_Text(GameData_Error());
    // When loading failed the disassembler is not run, so `error` keeps the loader's reason. The
    // format flag is required by the call and not passed on.
    const bool done = read && DisassembleLoadedCode(entries, &new_format, error);
    EndClean();
    Run_ResetAll();
    return done;
}

std::string OneLine(const std::string& text)
{
    std::string out;
    bool pending = false;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            // A break is only noted here and written once more text follows, so runs of breaks
            // collapse to one separator, and those at the start or end vanish: "\na\r\n\nb\n"
            // becomes "a: b".
            pending = !out.empty();
            continue;
        }
        if (pending) out += ": ";
        pending = false;
        out += c;
    }
    return out;
}

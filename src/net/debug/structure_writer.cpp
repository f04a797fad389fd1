/*
 * Serialises the loaded game's static tables into a debugger reply as one flat run of counts, ids
 * and strings. Debug_WriteGameStructure drives it: it writes a tag, then calls the section writer,
 * which walks a runner table and appends to the same buffer. Counts are never patched in
 * afterwards, so a section that leaves entries out settles its count first, by an extra pass or a
 * list of kept records. No section length is sent: a reader has to parse a section completely to
 * find the next tag, so any change of layout here must be matched on the reading side.
 */
#include "net/debug/structure_writer.h"

#include <cstring>
#include <variant>

#include "core/system/console.h"
#include "data/buffer.h"
#include "net/debug/state_writer.h"
#include "net/debug/value_writer.h"
#include "net/debug/wire.h"
#include "os/system/system_info.h"
#include "room/scene/room.h"
#include "room/scene/room_table.h"
#include "runner/datafile/debug_info.h"
#include "runner/instances/event_type.h"
#include "runner/loading/game_data.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/object.h"
#include "runner/events/timeline.h"
#include "script/builtins/builtin_registry.h"
#include "script/variables/builtin_variables.h"
#include "script/code/code.h"
#include "script/code/script.h"
#include "script/variables/variables.h"

namespace {

// Variable ids share one number space: non-global slots go out unchanged, globals from 100000 and
// locals from 200000. Slot 7 becomes 7, 100007 or 200007. The ranges stay apart only while a table
// holds at most 100000 slots.
constexpr int32_t kGlobalNameBase = 100000;
constexpr int32_t kLocalNameBase = 200000;

// The order of the tests matters: null is ruled out before any member is read, and a native entry
// is turned away before its code buffer is followed. code_base and Debug_WriteCodeBytes both ask
// here, so they agree on which entries have byte code.
bool has_bytes(const CCode* entry)
{
    return entry != nullptr && entry->native == nullptr && Code_HasByteCode(entry) && entry->code->code != nullptr;
}

uint64_t code_base(const CCode* entry) { return has_bytes(entry) ? Debug_CodeBase(entry->code) : 0; }

uint32_t le32(const uint8_t* p)
{
    uint32_t v;
    // A copy, because an offset taken from the file need not be 4-byte aligned.
    std::memcpy(&v, p, 4);
    return v;
}

// The code name the debug-information file gives the n-th instance with
// creation code; null when it gives none or its offsets leave the file.
const char* instance_code_name(uint32_t n)
{
    uint64_t size = 0;
    const uint8_t* file = DebugInfo_Loaded() ? DebugInfo_Bytes(&size) : nullptr;
    const uint8_t* table = DebugInfo_Instances();
    if (file == nullptr || table == nullptr || n >= DebugInfo_InstanceCount()) return nullptr;
    // Two hops lead to the text: slot n of the table holds a record's file offset, and the
    // record's first word holds the text's file offset. Offsets are widened to 64 bits before 4 is
    // added, so the bounds tests cannot wrap.
    const uint64_t at = uint64_t(table - file) + uint64_t(n) * 4;
    if (at + 4 > size) return nullptr;
    const uint32_t record = le32(file + at);
    if (record == 0 || uint64_t(record) + 4 > size) return nullptr;
    const uint32_t text = le32(file + record);
    if (text == 0 || text >= size) return nullptr;
    // The terminator must lie inside the file, since Debug_WriteString measures the text with
    // strlen.
    const void* end = std::memchr(file + text, 0, size_t(size - text));
    return end != nullptr ? reinterpret_cast<const char*>(file + text) : nullptr;
}

// STRG entry `index` of the loaded file; null when the entry is empty or
// its text does not lie whole inside the file.
const char* data_string(uint32_t index)
{
    const GameDataState& state = GameData_State();
    const DataFile& file = state.file;
    const uint64_t at = state.strings.entries + uint64_t(index) * 4;
    if (file.bytes == nullptr || index >= state.strings.count || at + 4 > file.size) return nullptr;
    const uint32_t record = le32(file.bytes + at);
    // The text starts 4 bytes into the record and needs at least one byte for its NUL, hence >=
    // where the table test uses >. A record at offset 100 needs a file of 105 bytes or more.
    if (record == 0 || uint64_t(record) + 4 >= file.size) return nullptr;
    const uint8_t* text = file.bytes + record + 4;
    return std::memchr(text, 0, size_t(file.size - record - 4)) != nullptr ? reinterpret_cast<const char*>(text) : nullptr;
}

CCode* creation_code(int32_t slot) { return slot >= 0 ? Code_GetByIndex(slot) : nullptr; }

}  // namespace

void Debug_WriteCodeReference(IBuffer* buffer, const CCode* entry)
{
    // A native entry still sends its own index beside code base 0, while a null entry sends
    // 0xFFFFFFFF. Both forms take 12 bytes.
    Debug_WriteU32(buffer, uint32_t(entry != nullptr ? entry->index : -1));
    Debug_WriteU64(buffer, code_base(entry));
}

void Debug_WriteCodeBytes(IBuffer* buffer, const CCode* entry)
{
    if (!has_bytes(entry) || entry->code->size <= 0) return Debug_WriteU32(buffer, 0);
    const uint32_t n = uint32_t(entry->code->size);
    Debug_WriteU32(buffer, n);
    Debug_WriteBytes(buffer, entry->code->code, n);
    static const uint8_t zeros[4] = {};
    // The count sent is n without the padding, so the reader has to round up itself: 10 bytes of
    // code go out as the count 10, the 10 bytes and 2 zeros. A multiple of 4 gets no padding.
    if (n % 4 != 0) Debug_WriteBytes(buffer, zeros, 4 - n % 4);
}

int64_t Debug_WriteCodeBuffers(IBuffer* buffer)
{
    Debug_WriteU32(buffer, uint32_t(Code_ListCount()));
    int32_t count = 0;
    for (const CCode* entry = Code_ListHead(); entry != nullptr; entry = entry->next) {
        Debug_WriteU32(buffer, uint32_t(entry->index));
        Debug_WriteString(buffer, entry->name);
        // An entry with a non-zero codeOffset begins part way into its byte code, so only its
        // index, name and a zero size are sent. Debug_WriteScripts supplies the starting point of
        // such code as base plus offset.
        if (entry->codeOffset != 0) Debug_WriteU32(buffer, 0);
        else Debug_WriteCodeBytes(buffer, entry);
        ++count;
    }
    // The position covers whatever the buffer already held, not this section alone. A buffer of
    // another class reports 0.
    const auto* base = dynamic_cast<const Buffer_Base*>(buffer);
    const int64_t used = base != nullptr ? base->position : 0;
    ErrorConsole->Output("%d code buffers added (%d)\n", count, int(used));
    return used;
}

void Debug_WriteObjects(IBuffer* buffer)
{
    int32_t count = 0;
    // Empty object slots are skipped, so they are counted out beforehand; the object's own index
    // is sent because its place in the list does not tell it.
    for (int32_t i = 0; i < Object_Count(); ++i) count += Object_Get(i) != nullptr ? 1 : 0;
    Debug_WriteU32(buffer, uint32_t(count));
    for (int32_t i = 0; i < Object_Count(); ++i) {
        const CObject* object = Object_Get(i);
        if (object == nullptr) continue;
        // The runner's flag bits are repacked into fixed wire bits, 1 solid, 2 visible and 4
        // persistent, so a solid persistent object sends 5 whatever the OBJECT_ values are.
        const uint32_t flags = ((object->flags & OBJECT_SOLID) ? 1u : 0u) | ((object->flags & OBJECT_VISIBLE) ? 2u : 0u) |
                               ((object->flags & OBJECT_PERSISTENT) ? 4u : 0u);
        for (int32_t v : {object->index, int32_t(flags), object->sprite, object->mask, object->depth, object->parent_index})
            Debug_WriteU32(buffer, uint32_t(v));
        Debug_WriteString(buffer, object->name);
        // Each event type sends a count, even 0, because the reader knows the type only by its
        // position in this run.
        for (int32_t type = 0; type < EVENT_TYPE_COUNT; ++type) {
            const CObject::EventArray& list = object->events[type];
            // One test serves both the count and the write loop; if they differed, the count would
            // no longer match the entries behind it.
            auto with_code = [&](int32_t k) { return list.events[k] != nullptr && list.events[k]->code != nullptr; };
            uint32_t n = 0;
            for (int32_t k = 0; k < list.count; ++k) n += with_code(k) ? 1 : 0;
            Debug_WriteU32(buffer, n);
            for (int32_t k = 0; k < list.count; ++k) {
                if (!with_code(k)) continue;
                const CCode* code = list.events[k]->code;
                // k is the slot in the type's event array, sent explicitly because slots without
                // code are left out.
                Debug_WriteU32(buffer, uint32_t(k));
                Debug_WriteCodeReference(buffer, code);
                Debug_WriteString(buffer, code->name);
            }
        }
    }
}

void Debug_WriteScripts(IBuffer* buffer)
{
    int32_t count = 0;
    for (int i = 0; i < Script_GetCount(); ++i) count += Script_Get(i) != nullptr ? 1 : 0;
    Debug_WriteU32(buffer, uint32_t(count));
    for (int i = 0; i < Script_GetCount(); ++i) {
        const CScript* script = Script_Get(i);
        if (script == nullptr) continue;
        const CCode* code = script->GetCode();
        // A script without a code entry falls back on its stored codeId, which may be negative.
        const int32_t index = code != nullptr ? code->index : script->codeId;
        Debug_WriteU32(buffer, uint32_t(index));
        // The two u64 fields exist only for an index of 0 or more; a negative index is followed
        // directly by the name.
        if (index >= 0) {
            const uint64_t base = code_base(code);
            Debug_WriteU64(buffer, base);
            // The address of the script's first instruction: base 0x500000000 with codeOffset 0x40
            // gives 0x500000040. A null code has base 0, so the test also keeps code from being
            // dereferenced.
            Debug_WriteU64(buffer, base != 0 ? base + uint64_t(uint32_t(code->codeOffset)) : 0);
        }
        Debug_WriteString(buffer, Script_GetName(i));
    }
}

void Debug_WriteFunctionNames(IBuffer* buffer)
{
    const bool first_generation = !Header_Settings().second_generation;
    const int functions = Builtin_Count();
    Debug_WriteU32(buffer, uint32_t(functions));
    for (int id = 0; id < functions; ++id) {
        const char* name = nullptr;
        Builtin_Get(id, &name, nullptr, nullptr, nullptr);
        Debug_WriteString(buffer, name);
    }
    // The built-in variable names here and the string table at the end are sent for
    // first-generation games only. No marker tells the reader, who must know the generation to
    // parse the section.
    if (first_generation) {
        const int32_t variables = Variable_BuiltinCount();
        Debug_WriteU32(buffer, uint32_t(variables));
        for (int32_t id = 0; id < variables; ++id) Debug_WriteString(buffer, Variable_GetBuiltinName(id));
    }
    // The non-global table goes first, then the global one. Unnamed slots are dropped, so each
    // name carries its id.
    for (const bool global : {false, true}) {
        const int32_t slots = Variable_NameTableSize(global);
        uint32_t named = 0;
        for (int32_t n = 0; n < slots; ++n) named += Variable_NameTableItem(global, n) != nullptr ? 1 : 0;
        Debug_WriteU32(buffer, named);
        for (int32_t n = 0; n < slots; ++n) {
            const char* name = Variable_NameTableItem(global, n);
            if (name == nullptr) continue;
            Debug_WriteS32(buffer, global ? kGlobalNameBase + n : n);
            Debug_WriteString(buffer, name);
        }
    }
    const int32_t tables = Variable_LocalTableCount();
    Debug_WriteU32(buffer, uint32_t(tables));
    for (int32_t t = 0; t < tables; ++t) {
        const int32_t k = Variable_LocalTableSize(t);
        Debug_WriteString(buffer, Variable_LocalTableName(t));
        Debug_WriteU32(buffer, uint32_t(k));
        for (int32_t n = 0; n < k; ++n) {
            // Ids restart at 200000 in each table, so a local is identified by its table and id
            // together.
            Debug_WriteS32(buffer, kLocalNameBase + n);
            Debug_WriteString(buffer, Variable_LocalTableItem(t, n));
        }
    }
    if (first_generation) {
        // The table is known by where its list lies in the file, not by an address.
        const GameDataState& state = GameData_State();
        const uint32_t strings = state.file.bytes != nullptr ? state.strings.count : 0;
        Debug_WriteU64(buffer, strings != 0 ? state.strings.entries : 0);
        Debug_WriteU32(buffer, strings);
        // An unreadable string still sends an entry, "<null>", so that positions in the list
        // remain string indices.
        for (uint32_t n = 0; n < strings; ++n) Debug_WriteString(buffer, data_string(n));
    }
}

void Debug_WriteRooms(IBuffer* buffer)
{
    const int32_t rooms = Room_Count();
    Debug_WriteU32(buffer, uint32_t(rooms));
    // instance_code_name takes a running number over the whole game, so this must not restart with
    // each room. If room 0 keeps 3 instances, the first one kept in room 1 asks for name 3.
    uint32_t visited = 0;  // instances with creation code so far, over all rooms
    for (int32_t r = 0; r < rooms; ++r) {
        const CRoom* room = Room_Get(r);
        Debug_WriteString(buffer, Room_GetName(r));
        const CCode* code = room != nullptr ? room->creation_code : nullptr;
        // A room without code sends the index word alone, with no u64 code base after it, unlike
        // the null form of Debug_WriteCodeReference.
        if (code != nullptr) Debug_WriteCodeReference(buffer, code);
        else Debug_WriteU32(buffer, 0xFFFFFFFFu);
        std::vector<RoomInstanceRecord> placed;
        if (room != nullptr) {
            for (int32_t k = 0; k < room->stored_instances.count; ++k) {
                RoomInstanceRecord record;
                std::memcpy(&record, room->stored_instances.records[k], sizeof record);
                const CCode* made = creation_code(record.creation_code);
                // Only instances that pass here are counted and take a name number, so changing
                // this test shifts the names of all later instances.
                if (record.object_index < 0 || made == nullptr || made->index == -1) continue;
                placed.push_back(record);
            }
        }
        Debug_WriteU32(buffer, uint32_t(placed.size()));
        for (const RoomInstanceRecord& record : placed) {
            const CCode* made = creation_code(record.creation_code);
            Debug_WriteCodeReference(buffer, made);
            Debug_WriteString(buffer, instance_code_name(visited++));
            Debug_WriteU32(buffer, uint32_t(record.object_index));
        }
    }
}

void Debug_WriteTimelines(IBuffer* buffer)
{
    const int32_t count = TimeLine_Number();
    Debug_WriteU32(buffer, uint32_t(count));
    for (int32_t t = 0; t < count; ++t) {
        const CTimeLine* line = TimeLine_Get(t);
        Debug_WriteString(buffer, TimeLine_GetName(t));
        const int32_t moments = line != nullptr ? line->GetMomentCount() : 0;
        Debug_WriteU32(buffer, uint32_t(moments));
        for (int32_t m = 0; m < moments; ++m) {
            Debug_WriteU32(buffer, uint32_t(line->GetMomentTime(m)));
            // Held in a local because the get_if pointers below point into it.
            const MomentEntry entry = line->GetMomentEvent(m);
            const CCode* code = nullptr;
            if (const auto* event = std::get_if<std::shared_ptr<CEvent>>(&entry); event != nullptr && *event)
                code = (*event)->code;
            else if (const auto* script = std::get_if<int32_t>(&entry); script != nullptr && Script_Get(*script))
                code = Script_Get(*script)->GetCode();
            // A moment whose event is empty, or whose script does not exist, still sends a
            // reference with index -1, which keeps the moment count true.
            Debug_WriteCodeReference(buffer, code);
        }
    }
}

// The request carries no arguments that are read here. Reordering these calls changes the order of
// sections on the wire.
void Debug_WriteGameStructure(IBuffer* reply, DebugRequest&)
{
    Debug_WriteU32(reply, DEBUG_TAG_VERSION);
    Debug_WriteU32(reply, kDebugStructureVersion);
    Debug_WriteU32(reply, uint32_t(OS_GetType()));
    Debug_WriteU32(reply, DEBUG_TAG_CODE);
    Debug_WriteCodeBuffers(reply);
    Debug_WriteU32(reply, DEBUG_TAG_OBJECTS);
    Debug_WriteObjects(reply);
    Debug_WriteU32(reply, DEBUG_TAG_SCRIPTS);
    Debug_WriteScripts(reply);
    Debug_WriteU32(reply, DEBUG_TAG_NAMES);
    Debug_WriteFunctionNames(reply);
    Debug_WriteU32(reply, DEBUG_TAG_ROOMS);
    Debug_WriteRooms(reply);
    Debug_WriteU32(reply, DEBUG_TAG_TIMELINES);
    Debug_WriteTimelines(reply);
}

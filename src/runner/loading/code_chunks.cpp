// Checking comes first and writes nothing: layouts, then every chain walked
// into a list of claimed words. Only then are names resolved and words
// written, so a refused file is left as it was read.
#include "runner/loading/code_chunks.h"

#include <algorithm>
#include <cstring>

#include "core/system/console.h"
#include "core/errors/error.h"
#include "lang/gc/gc.h"
#include "lang/objects/script_object.h"
#include "runner/base/command_line.h"
#include "runner/datafile/data_layout.h"
#include "runner/datafile/debug_info.h"
#include "runner/loading/game_data.h"
#include "runner/datafile/game_header.h"
#include "runner/base/runner_hooks.h"
#include "runner/events/with_iteration.h"
#include "script/builtins/builtin_registry.h"
#include "script/code/bytecode.h"
#include "script/code/code.h"
#include "script/code/script.h"
#include "script/code/script_host.h"
#include "script/variables/variables.h"
#include "script/vm/vm.h"

namespace {

// A VARI record with this id has no index of its own: the range check skips it and VARI_Load
// defines the variable by name.
constexpr int32_t kLookUpId = -6;
// Given to "arguments" both when the tables are set up and when a look-up record names it, so the
// two definitions agree.
constexpr int32_t kArgumentsIndex = 10000000;
// The name tables are sized by VARI's head; larger counts are refused rather
// than allocated.
constexpr uint32_t kMaxVariableCount = 1u << 20;

CodeChunkSettings g_settings;
// Indexed by code id. CODE_Load copies the checked layouts here, and EntryCount, BuildEntry and
// CodeChunks_CheckEntries read them until the reset.
std::vector<CodeEntryLayout> g_entries;
// Tells CodeChunks_Reset whether there are hooks of this loader to take out again.
bool g_services_installed = false;

// The three chunks checked together, once per load, before any word is written.
struct CheckedCode {
    // Set before the checks run, so a failed check is not repeated; its stored error is handed to
    // each later chunk instead.
    bool done = false;
    LoadError error;  // the first fault; clear when everything holds
    CodeReferences refs;
    VariableHead head;
    std::vector<NameRecord> variables, functions;
    // File offsets of the bytes between the last function record and the end of the chunk; an
    // empty span means there are no local names to load.
    uint64_t locals = 0, locals_end = 0;  // FUNC's local-name section (new format)
};
// Kept after the checks because the three loaders and PlaceOfOperand all work from it.
CheckedCode g_checked;
std::vector<RunnerRefusal> g_refused_names;

// A chunk of length zero counts as absent.
const ChunkEntry* FindChunk(uint32_t tag)
{
    for (const ChunkEntry& chunk : GameData_State().chunks)
        if (chunk.tag == tag && chunk.length != 0) return &chunk;
    return nullptr;
}

// Keeps the first fault and ignores later ones. The result is false in both cases, so a caller can
// return it directly.
bool Fail(LoadError& error, uint32_t tag, uint64_t offset, const char* what)
{
    if (error.failed) return false;
    error.failed = true;
    error.tag = tag;
    error.offset = offset;
    std::snprintf(error.what, sizeof error.what, "%s", what);
    return false;
}

// The merged range holding [offset, offset + 4), or null.
bool InsideCode(const CodeReferences& refs, uint64_t offset)
{
    // Finds the first range that starts past the offset, which leaves the one before it as the
    // sole candidate, since merged ranges neither overlap nor touch. For a range 100 to 120,
    // offset 116 passes (116 + 4 = 120) and 118 does not.
    auto it = std::upper_bound(refs.ranges.begin(), refs.ranges.end(), std::make_pair(offset, UINT64_MAX));
    if (it == refs.ranges.begin()) return false;
    --it;
    return offset >= it->first && offset + 4 <= it->second;
}

// Walks `count` references from `first`; the distance to the next is the low
// `bits` bits of the referred word, sign-extended. Each referred word must be
// word-aligned code not claimed before.
bool WalkChain(CodeReferences& refs, DataReader& r, const char* chunk, uint32_t index, const char* name,
               uint64_t record, uint32_t first, uint32_t count, int bits, std::vector<uint64_t>* words)
{
    uint64_t reference = first;
    words->clear();
    for (uint32_t i = 0; i < count; ++i) {
        // A reference is the offset of an instruction; the word that holds the link, and later the
        // id, is its operand four bytes on.
        const uint64_t word = reference + 4;
        if (word < refs.chunk_begin || word + 4 > refs.chunk_end || (word - refs.chunk_begin) % 4 != 0 ||
            !InsideCode(refs, word))
            return r.Fail(record, "%s record %u (\"%s\"): reference %u at offset %llu is not a word of any code entry",
                          chunk, index, name, i, (unsigned long long)reference);
        // One flag for each word of the chunk, shared by the VARI and FUNC chains, so two records
        // cannot claim the same operand. It also stops a looping chain at its first repeated word,
        // whatever the count says.
        uint8_t& claimed = refs.claimed[(word - refs.chunk_begin) / 4];
        if (claimed)
            return r.Fail(record,
                          "%s record %u (\"%s\"): reference %u at offset %llu names a word already referred to "
                          "(the chain is longer than it should be or loops)",
                          chunk, index, name, i, (unsigned long long)reference);
        claimed = 1;
        // The words are collected because writing an id destroys the distance stored there; after
        // that the chain can no longer be walked.
        words->push_back(word);
        const uint32_t value = r.U32(word);
        int64_t distance = int32_t(value);
        if (bits < 32) {
            // With 28 bits, a low part of 0x0FFFFFF8 has its sign bit (bit 27) set and becomes
            // 0x0FFFFFF8 - 0x10000000 = -8, so the next reference lies eight bytes back. The bits
            // above are left out of the distance.
            const uint32_t low = value & ((1u << bits) - 1);
            distance = (low & (1u << (bits - 1))) ? int64_t(low) - (int64_t(1) << bits) : int64_t(low);
        }
        // The sum made after the last reference is not looked at, so the last word may hold any
        // distance.
        reference = uint64_t(int64_t(reference) + distance);
    }
    return r.ok();
}

// Text of STRG entry `index` for the instruction dump.
const char* DataString(int32_t index)
{
    const GameDataState& state = GameData_State();
    if (index < 0 || uint32_t(index) >= state.strings.count || state.file.bytes == nullptr) return nullptr;
    uint32_t record;
    // The table holds 4-byte file offsets of the records, and the text starts four bytes into its
    // record. A zero offset gives null.
    std::memcpy(&record, state.file.bytes + state.strings.entries + uint64_t(index) * 4, 4);
    return record == 0 ? nullptr : reinterpret_cast<const char*>(state.file.bytes + record + 4);
}

int EntryCount() { return int(g_entries.size()); }

// Fills a code object from the layout with the same id; an id out of range leaves the entry
// untouched. The program bytes come straight from the loaded file, so they are the words after the
// loaders have written their ids.
void BuildEntry(CCode* entry, int codeId)
{
    if (codeId < 0 || size_t(codeId) >= g_entries.size()) return;
    const CodeEntryLayout& e = g_entries[size_t(codeId)];
    VMBuffer* code = VMBuffer_Create(GameData_State().file.bytes + e.code, int32_t(e.length), false);
    // Old code declares no locals: any name of the list may be one.
    code->locals = Header_Settings().new_code_format ? e.locals : Variable_NameListCount();
    code->arguments = e.arguments;
    entry->code = code;
    entry->name = e.name;
    if (const char* text = DebugInfo_SourceText(codeId)) entry->sourceText = text;
    std::vector<uint32_t> words;
    // The line table is set only when debug information has one for this code.
    if (DebugInfo_LineTable(codeId, &words))
        entry->lineTable =
            VMBuffer_Create(reinterpret_cast<const uint8_t*>(words.data()), int32_t(words.size() * 4), true);
    if (Header_Settings().new_code_format) {
        // Several entries may name the same block of code; this is the byte offset at which this
        // one begins within it.
        entry->codeOffset = int32_t(e.start);
        entry->localsCount = e.locals;
        // The low 13 bits are the argument count and the rest are flags: 0x2002 gives two
        // arguments and flag value 1.
        entry->argCount = e.arguments & 0x1FFF;
        entry->argFlags = e.arguments >> 13;
    }
}

bool HasCode(const VMBuffer* code) { return code != nullptr && code->size > 0; }

// Connects the byte code, interpreter, script and error layers to this loader. Apart from the byte
// code services, which are set whole, each table is read, changed and put back, so members that
// others have set survive.
void InstallServices()
{
    ByteCodeServices services;
    services.entryCount = EntryCount;
    services.build = BuildEntry;
    services.hasCode = HasCode;
    services.execute = VM_CodeExecute;
    services.holdBegin = VM_HoldBegin;
    services.holdRun = VM_HoldRun;
    services.holdEnd = VM_HoldEnd;
    Code_SetByteCodeServices(services);
    // The interpreter's services: strings of the file, locals from the
    // object layer's free list, the window's message pump, the trace switch.
    VMHooks hooks = VM_Hooks();
    // Above INT32_MAX the cast would not keep the index, so such a value is answered with null
    // first.
    hooks.dataString = [](uint32_t index) { return index > uint32_t(INT32_MAX) ? nullptr : DataString(int32_t(index)); };
    hooks.newLocals = [](int32_t count) -> CInstanceBase* { return VM_NewLocalsObject(count); };
    hooks.disposeLocals = VM_DisposeLocalsObject;
    hooks.pumpMessages = [] {
        // The hook is looked up at each call, so one set or removed after the load takes effect.
        if (Runner_Hooks().process_messages) Runner_Hooks().process_messages();
    };
    // With-statements collect as the compiled code's do.
    static_assert(sizeof(VMWithState) == sizeof(WithIterator), "one with-state layout");
    // The interpreter passes its own with-state as an untyped pointer, and the code here uses that
    // storage as a WithIterator; hence the size check above.
    hooks.withBegin = [](void* state, CInstance** self, CInstance** other, int32_t target) {
        return VM_WithBegin(static_cast<WithIterator*>(state), self, other, target);
    };
    hooks.withEnd = [](void* state, CInstance** self, CInstance** other) {
        VM_WithEnd(static_cast<WithIterator*>(state), self, other);
    };
    VM_SetHooks(hooks);
    // Copied at load time; a later change of the runner's setting does not reach the interpreter
    // from here.
    VM_Settings().trace = Runner_Settings().trace;
    // Reports name the running code, its line and the script levels.
    ScriptHost host = Script_Host();
    host.runningCodeName = VM_RunningCodeName;
    host.scriptOwnerName = Script_FindOwner;
    Script_SetHost(host);
    ErrorServices errors = Error_GetServices();
    errors.interpreterPosition = VM_InterpreterPosition;
    Error_SetServices(errors);
    g_services_installed = true;
}

// The place of the instruction whose operand is the word at a file offset:
// the first entry whose code holds it.
CodePlace PlaceOfOperand(uint64_t word)
{
    // Undoes the step of four that WalkChain made from the instruction to its operand.
    const uint64_t instruction = word - 4;
    const std::vector<CodeEntryLayout>& entries = g_checked.refs.entries;
    // Where entries share a block, the lowest code id is reported. A word in no entry gives a
    // default CodePlace.
    for (size_t i = 0; i < entries.size(); ++i)
        if (instruction >= entries[i].code && instruction < entries[i].code + entries[i].length)
            return CodePlace{int(i), int32_t(instruction - entries[i].code)};
    return CodePlace();
}

// A name the load cannot resolve stops the load; the uses are kept for
// tools that show where it is used.
void RefuseName(const char* kind, const NameRecord& record)
{
    RunnerRefusal refusal;
    refusal.text = std::string("Error on load\nUnable to find ") + kind + " " + record.name + "\n";
    for (uint64_t word : record.words) refusal.places.push_back(PlaceOfOperand(word));
    // Recorded before the error is raised, so the list holds the refusal however Error_Fatal ends.
    g_refused_names.push_back(refusal);
    Error_Fatal("%s", refusal.text.c_str());
}

// Writes `id` into the low 28 bits of every word, keeping the top 4.
void WriteVariableId(DataReader& r, const NameRecord& record, int32_t id)
{
    // With the low 28 bits replaced, a word 0xA0000123 given id 5 becomes 0xA0000005.
    for (uint64_t word : record.words) r.SetU32(word, (r.U32(word) & ~VM_REF_ID_MASK) | (uint32_t(id) & VM_REF_ID_MASK));
}

// Checks CODE, VARI and FUNC of the loaded file (first call of a load) and
// hands a fault on to the reader of the chunk being loaded.
bool CheckAll(DataReader& r)
{
    CheckedCode& c = g_checked;
    if (!c.done) {
        c.done = true;
        DataFile& file = r.file();
        // CODE goes first, since the chains of the other two are checked against its ranges and
        // claim flags.
        if (CodeReferences_Build(c.refs, c.error)) {
            if (const ChunkEntry* vari = FindChunk(tags::VARI)) {
                // The records begin eight bytes past the chunk's offset. Each reader reports into
                // the shared error, so a fault in VARI also keeps FUNC from being read.
                DataReader v(file, c.error, tags::VARI, vari->offset + 8, vari->offset + 8 + vari->length);
                CodeReferences_ReadVariables(c.refs, v, &c.head, &c.variables);
            }
        }
        if (!c.error.failed) {
            if (const ChunkEntry* func = FindChunk(tags::FUNC)) {
                c.locals_end = func->offset + 8 + func->length;
                DataReader f(file, c.error, tags::FUNC, func->offset + 8, c.locals_end);
                CodeReferences_ReadFunctions(c.refs, f, &c.functions, &c.locals);
            }
        }
    }
    // An error the caller's reader already holds is kept.
    if (c.error.failed && !r.error().failed) r.error() = c.error;
    return !c.error.failed;
}

}  // namespace

CodeChunkSettings& CodeChunks_Settings() { return g_settings; }

bool CodeReferences_Build(CodeReferences& refs, LoadError& error)
{
    refs = CodeReferences();
    refs.new_format = Header_Settings().new_code_format;
    const ChunkEntry* chunk = FindChunk(tags::CODE);
    // Without CODE no range exists, so a name record with references is refused later, while one
    // with a count of zero still passes.
    if (chunk == nullptr) return true;
    const GameDataState& state = GameData_State();
    DataFile file = state.file;
    refs.chunk_begin = chunk->offset + 8;
    refs.chunk_end = refs.chunk_begin + chunk->length;
    DataReader r(file, error, tags::CODE, refs.chunk_begin, refs.chunk_end);
    const RecordList list = r.List(refs.chunk_begin);
    // The old header is name and length; the new one adds locals, arguments, the code's relative
    // offset and the entry's start.
    const uint64_t header = refs.new_format ? 20 : 8;
    char what[256];
    for (uint32_t i = 0; i < list.count && r.ok(); ++i) {
        CodeEntryLayout e;
        e.record = r.Entry(list, i);
        if (!r.ok()) return false;
        // Checked before a field is read: the whole header must fit in the chunk and the record
        // must start on one of its words.
        if (e.record < refs.chunk_begin || e.record + header > refs.chunk_end || (e.record - refs.chunk_begin) % 4) {
            std::snprintf(what, sizeof what, "CODE entry %u: record at offset %llu is not a word inside the chunk", i,
                          (unsigned long long)e.record);
            return Fail(error, tags::CODE, list.entries + uint64_t(i) * 4, what);
        }
        e.name = r.StringAt(e.record);
        if (!r.ok()) return false;
        if (e.name == nullptr || *e.name == 0) {
            std::snprintf(what, sizeof what, "CODE entry %u has no name", i);
            return Fail(error, tags::CODE, e.record, what);
        }
        e.length = r.U32(e.record + 4);
        if (e.length % 4 != 0) {
            std::snprintf(what, sizeof what, "CODE entry %u (\"%s\"): code length %u is not a multiple of 4", i, e.name,
                          e.length);
            return Fail(error, tags::CODE, e.record + 4, what);
        }
        if (refs.new_format) {
            e.locals = r.U16(e.record + 8);
            e.arguments = r.U16(e.record + 10);
            // A signed distance from the field itself, so code may lie before its record: a record
            // at 1000 holding -512 has its code at 1012 - 512 = 500.
            e.code = uint64_t(int64_t(e.record + 12) + int64_t(r.I32(e.record + 12)));
            e.start = r.U32(e.record + 16);
        } else {
            // Old code follows its header directly.
            e.code = e.record + 8;
        }
        // The length is compared with the space left after the start is known to be inside the
        // chunk, so the subtraction cannot wrap.
        if (e.code < refs.chunk_begin || e.code > refs.chunk_end || e.length > refs.chunk_end - e.code ||
            (e.code - refs.chunk_begin) % 4 != 0) {
            std::snprintf(what, sizeof what,
                          "CODE entry %u (\"%s\"): code of %u bytes at offset %llu lies outside the chunk or off its words",
                          i, e.name, e.length, (unsigned long long)e.code);
            return Fail(error, tags::CODE, e.record, what);
        }
        // An entry without code must start at 0; otherwise the start must lie before the end. For
        // 40 bytes of code, 36 is accepted and 40 is not.
        if (e.start % 4 != 0 || (e.length == 0 ? e.start != 0 : e.start >= e.length)) {
            std::snprintf(what, sizeof what, "CODE entry %u (\"%s\"): entry offset %u lies outside its %u bytes of code",
                          i, e.name, e.start, e.length);
            return Fail(error, tags::CODE, e.record + 16, what);
        }
        refs.entries.push_back(e);
    }
    if (!r.ok()) return false;

    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (const CodeEntryLayout& e : refs.entries)
        if (e.length != 0) ranges.emplace_back(e.code, e.code + e.length);
    // Sorting by start lets one pass find overlaps and merge neighbours.
    std::sort(ranges.begin(), ranges.end());
    for (size_t k = 0; k < ranges.size(); ++k) {
        // Old-format code is renumbered in place, so no word may belong to two entries.
        if (!refs.new_format && k > 0 && ranges[k].first < ranges[k - 1].second) {
            std::snprintf(what, sizeof what, "CODE: the code at offset %llu overlaps another entry's code",
                          (unsigned long long)ranges[k].first);
            return Fail(error, tags::CODE, ranges[k].first, what);
        }
        // Ranges that touch are joined too: 100 to 120 and 120 to 160 become 100 to 160. The
        // larger end is kept, because a shorter block may lie inside a longer one.
        if (!refs.ranges.empty() && ranges[k].first <= refs.ranges.back().second)
            refs.ranges.back().second = std::max(refs.ranges.back().second, ranges[k].second);
        else
            refs.ranges.push_back(ranges[k]);
    }
    // The extra flag covers a last partial word when the chunk's length is not a multiple of four.
    refs.claimed.assign(size_t(chunk->length / 4 + 1), 0);
    return true;
}

bool CodeReferences_ReadVariables(CodeReferences& refs, DataReader& r, VariableHead* head,
                                  std::vector<NameRecord>* records)
{
    records->clear();
    uint64_t at = r.begin();
    // New records carry a scope and an id between the name and the reference count; old ones go
    // straight from name to count.
    const uint64_t size = refs.new_format ? 20 : 12;
    if (refs.new_format) {
        if (r.length() < 12) return r.Fail(r.begin(), "VARI is %llu bytes, too short for its head", (unsigned long long)r.length());
        head->globals = r.U32(at);
        head->instances = r.U32(at + 4);
        // A head that declares zero instance variables is read as two, so ids 0 and 1 pass the
        // range check below.
        if (head->instances == 0) head->instances = 2;
        head->locals = r.U32(at + 8);
        if (head->globals > kMaxVariableCount || head->instances > kMaxVariableCount || head->locals > kMaxVariableCount)
            return r.Fail(at, "VARI head counts %u, %u, %u: more than %u variables of a kind", head->globals,
                          head->instances, head->locals, kMaxVariableCount);
        at += 12;
    }
    // With whole records assured, the loop below ends exactly at the chunk's end.
    if ((r.end() - at) % size != 0)
        return r.Fail(at, "VARI records take %llu bytes, not a whole number of %llu-byte records",
                      (unsigned long long)(r.end() - at), (unsigned long long)size);
    for (uint32_t index = 0; at < r.end() && r.ok(); at += size, ++index) {
        NameRecord rec;
        rec.record = at;
        rec.name = r.StringAt(at);
        if (!r.ok()) return false;
        if (rec.name == nullptr) return r.Fail(at, "VARI record %u has no name", index);
        uint32_t count, first;
        if (refs.new_format) {
            rec.scope = r.I32(at + 4);
            rec.id = r.I32(at + 8);
            count = r.U32(at + 12);
            first = r.U32(at + 16);
            uint32_t limit = UINT32_MAX;
            // Each scope is held to its own count from the head, and scopes other than global and
            // local use the instance count. With ten globals, ids 0 to 9 pass. The sign is tested
            // before the cast, which would turn a negative id into a large one.
            if (rec.id != kLookUpId) {
                if (rec.scope == VARIABLE_SCOPE_GLOBAL) limit = head->globals;
                else if (rec.scope == VARIABLE_SCOPE_LOCAL) limit = head->locals;
                else limit = head->instances;
                if (rec.id < 0 || uint32_t(rec.id) >= limit)
                    return r.Fail(at + 8, "VARI record %u (\"%s\"): id %d of scope %d is past the declared count %u",
                                  index, rec.name, rec.id, rec.scope, limit);
            }
        } else {
            count = r.U32(at + 4);
            first = r.U32(at + 8);
        }
        // With a count of zero the first reference is not looked at. The distance takes 28 bits in
        // the new format and 29 in the old; the bits above it belong to the instruction's operand
        // and stay out of the sum.
        if (count != 0 &&
            !WalkChain(refs, r, "VARI", index, rec.name, at, first, count, refs.new_format ? 28 : 29, &rec.words))
            return false;
        records->push_back(std::move(rec));
    }
    return r.ok();
}

bool CodeReferences_ReadFunctions(CodeReferences& refs, DataReader& r, std::vector<NameRecord>* records,
                                  uint64_t* locals)
{
    records->clear();
    uint64_t at = r.begin(), end = r.end();
    if (refs.new_format) {
        const uint32_t count = r.WordCount(0, 3);
        if (!r.ok()) return false;
        at += 4;
        // What follows the counted records is the local-name section. If the chunk's data begins
        // at 1000 and holds five records, they run from 1004 to 1064, and the section starts
        // there.
        end = at + uint64_t(count) * 12;
        if (locals) *locals = end;
    } else if (r.length() % 12 != 0) {
        // The old format has no count: the records fill the chunk.
        return r.Fail(at, "FUNC is %llu bytes, not a whole number of 12-byte records", (unsigned long long)r.length());
    }
    for (uint32_t index = 0; at < end && r.ok(); at += 12, ++index) {
        NameRecord rec;
        rec.record = at;
        rec.name = r.StringAt(at);
        if (!r.ok()) return false;
        if (rec.name == nullptr) return r.Fail(at, "FUNC record %u has no name", index);
        const uint32_t count = r.U32(at + 4), first = r.U32(at + 8);
        // A function operand is a distance in all 32 bits, with no flags to keep, which is why
        // FUNC_Load can replace the whole word.
        if (count != 0 && !WalkChain(refs, r, "FUNC", index, rec.name, at, first, count, 32, &rec.words)) return false;
        records->push_back(std::move(rec));
    }
    return r.ok();
}

bool VARI_Load(DataReader& r)
{
    if (!CheckAll(r)) return false;
    const CodeReferences& refs = g_checked.refs;
    const VariableHead& head = g_checked.head;
    // Set even when names are not resolved, so the variable layer knows the file's layout either
    // way.
    Variable_SetOldLayout(!refs.new_format);
    if (!g_settings.resolve_names) return true;

    if (refs.new_format) {
        // The tables take their sizes from the head and must exist before the first name is
        // defined.
        Variable_InitNameTables(int32_t(head.globals), int32_t(head.instances), int32_t(head.locals));
        LogConsole->Output("got %d global variables\n", int(head.globals));
        LogConsole->Output("got %d instance variables\n", int(head.instances));
        LogConsole->Output("got %d local variables\n", int(head.locals));
        Variable_Define("arguments", VARIABLE_SCOPE_SELF, kArgumentsIndex);
    }
    // The object runtime's own member ids are never a name's of the game.
    if (Header_Settings().object_runtime) Variable_ReserveMembers();
    // Points into g_checked.variables, which must not grow or move until the second loop is done.
    std::vector<const NameRecord*> displaced;
    for (const NameRecord& rec : g_checked.variables) {
        int32_t id;
        // This name's index is one the object runtime has reserved, so it has to take another
        // slot; that waits until the other records have claimed theirs.
        if (refs.new_format && Variable_IndexReservedFrom(rec.name, rec.scope, rec.id)) {
            displaced.push_back(&rec);
            continue;
        }
        // Old records carry no scope or id, so the name alone decides.
        if (!refs.new_format) id = Variable_Lookup(rec.name);
        else if (rec.id == kLookUpId && std::strcmp(rec.name, "arguments") == 0)
            id = Variable_Define(rec.name, VARIABLE_SCOPE_SELF, kArgumentsIndex);
        else if (rec.id == kLookUpId) id = Variable_Define(rec.name, VARIABLE_SCOPE_OPEN, 0);
        else id = Variable_Define(rec.name, rec.scope, rec.id);
        if (id < 0) RefuseName("variable", rec);
        WriteVariableId(r, rec, id);
    }
    // After every index the game gives is taken.
    for (const NameRecord* rec : displaced) {
        const int32_t slot = Variable_AddSlot(nullptr, rec->name);
        if (slot < 0) RefuseName("variable", *rec);
        // Slots are numbered apart from ids, so the base is added; a negative result is passed on
        // unchanged.
        WriteVariableId(r, *rec, slot < 0 ? slot : slot + VARIABLE_SLOT_BASE);
    }
    return r.ok();
}

bool CODE_Load(DataReader& r)
{
    LogConsole->Output("Code_Load()\n");
    if (!CheckAll(r)) return false;
    const CodeReferences& refs = g_checked.refs;
    // Rewrites old instructions in the file image. It must come after CheckAll, which needs the
    // words as they were read, and it relies on the check that old entries do not overlap, or
    // shared words would be converted twice.
    if (g_settings.resolve_names && !refs.new_format)
        for (const CodeEntryLayout& e : refs.entries) VM_RemapOldCode(r.MutableBytes(e.code, e.length), e.length);
    g_entries = refs.entries;
    // Comes after g_entries is filled, since the services answer from it.
    InstallServices();
    return r.ok();
}

bool FUNC_Load(DataReader& r)
{
    if (!CheckAll(r)) return false;
    const CheckedCode& c = g_checked;
    // Local names are loaded even when name resolution is off; a chunk that ends with its last
    // record has none.
    if (c.refs.new_format && c.locals < c.locals_end) {
        DataFile& file = r.file();
        const uint8_t* section = r.Bytes(c.locals, c.locals_end - c.locals);
        if (section == nullptr ||
            !Variable_LoadLocalNames(section, size_t(c.locals_end - c.locals), file.bytes, size_t(file.size)))
            return r.Fail(c.locals, "FUNC: the local variable names do not fit the chunk");
    }
    if (!g_settings.resolve_names) return true;
    for (const NameRecord& rec : c.functions) {
        int id = FUNCTION_ID_UNKNOWN;
        if (!Builtin_Find(rec.name, &id)) RefuseName("function", rec);
        // The full word becomes the function's id, so the chain distance is gone afterwards.
        for (uint64_t word : rec.words) r.SetU32(word, uint32_t(id));
    }
    return r.ok();
}

const std::vector<RunnerRefusal>& CodeChunks_RefusedNames() { return g_refused_names; }

// Tries each entry against the interpreter's own check and returns the refused ones in order of
// code id.
std::vector<RunnerRefusal> CodeChunks_CheckEntries()
{
    // The entries of one block share one program: each block is prepared
    // once, whatever number of entries a file gives it, and freed before
    // the next one.
    std::vector<int> order(g_entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    // Entries belong to one block when both offset and length agree.
    const auto block = [](int i) { return std::make_pair(g_entries[size_t(i)].code, g_entries[size_t(i)].length); };
    // Brings entries of one block together, so a change of key marks the point where the shared
    // buffer can be replaced.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return block(a) < block(b); });
    std::vector<RunnerRefusal> found(g_entries.size());
    VMBuffer* shared = nullptr;
    for (size_t k = 0; k < order.size(); ++k) {
        const int i = order[k];
        if (k == 0 || block(i) != block(order[k - 1])) {
            VMBuffer_Free(shared);
            shared = VMBuffer_Create(GameData_State().file.bytes + g_entries[size_t(i)].code,
                                     int32_t(g_entries[size_t(i)].length), false);
        }
        CCode entry(i, 0);
        if (!Code_HasByteCode(&entry)) continue;
        // The entry borrows the shared buffer for the check and gets its own back before it is
        // destroyed, which leaves the shared one for the next entry.
        VMBuffer* const own = entry.code;
        entry.code = shared;
        int32_t offset = 0;
        // A place is filled in for refused entries alone; the last loop uses that to tell them
        // from the rest.
        if (VM_EntryRefusal(&entry, &offset, &found[size_t(i)].text)) found[size_t(i)].places = {CodePlace{i, offset}};
        entry.code = own;
    }
    VMBuffer_Free(shared);
    std::vector<RunnerRefusal> refusals;
    for (RunnerRefusal& refusal : found)
        if (!refusal.places.empty()) refusals.push_back(std::move(refusal));
    return refusals;
}

void CodeChunks_Reset()
{
    g_entries.clear();
    // Also clears the done flag, so the next load checks its chunks afresh. The settings are left
    // as they are.
    g_checked = CheckedCode();
    g_refused_names.clear();
    if (g_services_installed) {
        Code_SetByteCodeServices(ByteCodeServices());
        // Clears the members that InstallServices set and writes the rest back unchanged.
        VMHooks hooks = VM_Hooks();
        hooks.dataString = nullptr;
        hooks.newLocals = nullptr;
        hooks.disposeLocals = nullptr;
        hooks.pumpMessages = nullptr;
        hooks.withBegin = nullptr;
        hooks.withEnd = nullptr;
        VM_SetHooks(hooks);
        ScriptHost host = Script_Host();
        host.runningCodeName = nullptr;
        host.scriptOwnerName = nullptr;
        Script_SetHost(host);
        ErrorServices errors = Error_GetServices();
        errors.interpreterPosition = nullptr;
        Error_SetServices(errors);
    }
    g_services_installed = false;
}

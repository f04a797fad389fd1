/*
 * Creates, tracks, runs and deletes the handles through which game code is started. A handle is
 * bound while it is constructed, to a native row or to byte code built by the installed services,
 * so these must be set beforehand. Handles with an id of 0 or more join a linked list, while a
 * separate growing table owns those made by CodeTable_Add. Running a handle chooses between a
 * native call, the byte-code service and a stored constant. Reset deletes the table's handles
 * before it drops the services.
 */
#include "script/code/code.h"

#include "core/profiling/profiler.h"
#include "core/errors/error.h"
#include "core/memory/memory.h"

bool NativeCodeGame = false;
bool CodeExecutionEnabled = true;

namespace {

const NativeCodeRow* g_native_rows = nullptr;
int g_native_count = 0;
ByteCodeServices g_byte_code;

// The list does not own its entries; they are chained through CCode::next.
CCode* g_list_head = nullptr;
int g_list_count = 0;

CCode** g_table = nullptr;
int g_table_count = 0;
int g_table_capacity = 0;

int game_entry_count()
{
    if (NativeCodeGame) return g_native_count;
    return g_byte_code.entryCount ? g_byte_code.entryCount() : 0;
}

}  // namespace

void Code_SetNativeTable(const NativeCodeRow* rows, int count)
{
    g_native_rows = rows;
    // Null rows force the count to 0, so every id is then out of range.
    g_native_count = rows != nullptr ? count : 0;
    NativeCodeGame = rows != nullptr;
}

const NativeCodeRow* Code_NativeRow(int codeId)
{
    if (codeId < 0 || codeId >= g_native_count) return nullptr;
    return &g_native_rows[codeId];
}

void Code_SetByteCodeServices(const ByteCodeServices& services) { g_byte_code = services; }
const ByteCodeServices& Code_GetByteCodeServices() { return g_byte_code; }
bool Code_HasCodeChunk() { return g_byte_code.entryCount != nullptr; }

CCode::CCode(int codeId, int flag) : constantValue(RValue_MakeReal(0.0)), index(codeId)
{
    if (NativeCodeGame) {
        // An id outside the table leaves native null, and running such an entry does nothing.
        native = Code_NativeRow(codeId);
        if (native != nullptr) name = native->name;
    } else if (codeId >= 0 && codeId < game_entry_count() && g_byte_code.build != nullptr) {
        g_byte_code.build(this, codeId);
    }
    // Copied after build, so that a source text set there is picked up.
    traceText = sourceText;
    valid = 1;
    kind = flag == 1 ? CODE_KIND_RUN_FLAGGED : CODE_KIND_RUN;
    if (codeId >= 0) {
        next = g_list_head;
        g_list_head = this;
        ++g_list_count;
    }
}

CCode::~CCode()
{
    Code_NewEpoch();
    if (!detached) {
        // Walking the links rather than the entries removes the head like any other. An entry with
        // a negative id was never listed and is simply not found.
        for (CCode** link = &g_list_head; *link != nullptr; link = &(*link)->next) {
            if (*link == this) {
                *link = next;
                --g_list_count;
                break;
            }
        }
    }
    if (code != nullptr && g_byte_code.freeBuffer) g_byte_code.freeBuffer(code);
    if (lineTable != nullptr && g_byte_code.freeBuffer) g_byte_code.freeBuffer(lineTable);
    RValue_Free(&constantValue);
}

bool Code_HasByteCode(const CCode* entry)
{
    return entry->code != nullptr && g_byte_code.hasCode != nullptr && g_byte_code.hasCode(entry->code);
}

CCode* Code_ListHead() { return g_list_head; }
int Code_ListCount() { return g_list_count; }

int CodeTable_Add(int codeId, int flag)
{
    if (g_table_count + 1 > g_table_capacity) {
        // Grows by about half: 10 becomes 15 and 1 becomes 2. From 0 the formula gives 0, so the
        // first size is the game's entry count.
        int capacity = (g_table_capacity * 3 + 1) / 2;
        if (capacity == 0) capacity = game_entry_count();
        if (capacity > 0) {
            g_table = static_cast<CCode**>(MM_REALLOC(g_table, sizeof(CCode*) * static_cast<size_t>(capacity)));
            g_table_capacity = capacity;
        }
    }
    if (g_table == nullptr || g_table_count + 1 > g_table_capacity) return 0;
    const bool has_code = NativeCodeGame || Code_HasCodeChunk();
    // Id -1, or a game without code, still takes a slot, but a null one, so later indexes keep
    // counting.
    g_table[g_table_count] = (has_code && codeId != -1) ? new CCode(codeId, flag) : nullptr;
    return g_table_count++;
}

CCode* Code_GetByIndex(int index)
{
    if (index < 0 || index >= g_table_count) return nullptr;
    return g_table[index];
}

int CodeTable_Capacity() { return g_table_capacity; }

bool Code_ExecuteAny(CInstance* self, CInstance* other, CCode* entry, RValue* result, int flag)
{
    if (!CodeExecutionEnabled || entry == nullptr) return true;
    // Cleared only once a run is certain to be attempted; a skipped call keeps the earlier state.
    Error_State().raised = false;
    switch (entry->kind) {
    case CODE_KIND_RUN:
    case CODE_KIND_RUN_FLAGGED: {
        ProfileScope marker(PROFILE_CODE, uint32_t(entry->index));
        if (entry->native != nullptr) {
            // Native code gets no result pointer, so the caller's result stays as it was.
            entry->native->function(self, other, nullptr, 0, nullptr);
        } else if (Code_HasByteCode(entry) && g_byte_code.execute) {
            g_byte_code.execute(self, other, entry, result, flag);
        }
        break;
    }
    case CODE_KIND_CONSTANT:
        // The old content is released before the copy, and undefined gives CopyFrom a clean
        // target.
        RValue_Free(result);
        RValue_SetUndefined(*result);
        result->CopyFrom(entry->constantValue);
        break;
    default: break;
    }
    return true;
}

void Code_Shutdown() {}

void Code_Reset()
{
    // Must come before the services are reset, because the destructor frees buffers through them.
    // Null slots are harmless to delete.
    for (int i = 0; i < g_table_count; ++i) delete g_table[i];
    if (g_table != nullptr) MM_FREE(g_table);
    g_table = nullptr;
    g_table_count = 0;
    g_table_capacity = 0;
    g_native_rows = nullptr;
    g_native_count = 0;
    // The defaults set freeBuffer to VMBuffer_Free again, so entries outside the table can still
    // release their buffers later.
    g_byte_code = ByteCodeServices{};
    NativeCodeGame = false;
    CodeExecutionEnabled = true;
}

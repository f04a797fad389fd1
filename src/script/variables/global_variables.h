// Global variables: the slots of one script object, the global object.
// Global variable n is slot n, id 100000 + n; built-in global variables are
// reached through the registry with the global object as self. The global
// object heads the global scope chain (with the object runtime on, the `zk`
// object stands behind it). Also the per-variable global flags consulted for
// references of the open scope, and the globals section of a saved game.
#pragma once

#include <cstdint>

#include "core/values/rvalue.h"
#include "script/variables/variables.h"

struct CInstanceBase;
struct IBuffer;

constexpr int32_t GLOBAL_FLAG_COUNT = 10000;

// The global object (also the scope head); null until the loader makes one.
void Variable_SetGlobalObject(CInstanceBase* global);
CInstanceBase* Variable_GlobalObject();

// The cell of global id for the interpreter's fast forms: the one the reads
// and writes below use, asked of the global object once (which makes it as
// a first touch does) and kept until the global object changes or releases
// its members; null where those find none (no global object, an id outside
// its slots). A cell only ever changes in place.
struct GlobalCellTable {
    RValue** cells = nullptr;  // by slot; null: not asked yet
    int32_t count = 0;
};
extern GlobalCellTable Variable_GlobalCells;
RValue* Variable_FindGlobalCell(int32_t id);
inline RValue* Variable_GlobalCell(int32_t id)
{
    const uint32_t n = uint32_t(id) - uint32_t(VARIABLE_SLOT_BASE);
    if (n < uint32_t(Variable_GlobalCells.count))
        if (RValue* cell = Variable_GlobalCells.cells[n]) return cell;
    return Variable_FindGlobalCell(id);
}
// The global object's cells are gone (it released its members): they are
// asked for again.
void Variable_ForgetGlobalCells();

// Read and write global id (scope -5; -6 when the global flag says so). An
// unassigned global named like a registered built-in function reads as a
// function reference to it. A first write gives the slot attributes 7; later
// writes keep the slot's attributes.
bool Variable_GetGlobal(int32_t id, int32_t arrayIndex, RValue* out);
void Variable_SetGlobal(int32_t id, int32_t arrayIndex, RValue* value);
// The same along the scope chain (scope -11), with accessor pairs. The id of
// a built-in variable names the member of its name (the zk object keeps the
// global ones as accessors): Variable_GlobalScopedId gives that member's id.
int32_t Variable_GlobalScopedId(int32_t id);
bool Variable_GetGlobalScoped(int32_t id, int32_t arrayIndex, RValue* out);
void Variable_SetGlobalScoped(int32_t id, int32_t arrayIndex, RValue* value);
// The delete operator: true when nothing holds the name or it was deleted,
// false for a value without the configurable attribute.
bool Variable_DeleteGlobalScoped(int32_t id, int32_t arrayIndex);

// The flag of slot id - 100000; 0 outside the table.
uint8_t Variable_GetGlobalFlag(int32_t id);
// (Re)creates the table with 10000 zero bytes.
void Variable_InitGlobalFlags();
void Variable_FreeGlobalFlags();

// The saved-game section: global count, each global slot's value, the flag
// count and each flag. Loading reads everything first and changes nothing
// when the count differs from the game's ("Save game format has changed") or
// the data is short or corrupt: it then answers false.
void Variable_SaveGlobals(IBuffer* buffer);
bool Variable_LoadGlobals(IBuffer* buffer);

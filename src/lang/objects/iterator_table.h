// For-in walks as byte code holds them: a value of kind Iterator carries a
// handle (entry index in the low word, the entry's generation in the high
// word) into this table, which owns the walk records. Copies of the value
// are harmless; a deleted or collected walk answers no record, so a second
// delete or a step after the delete is a run-time error, never a stale
// pointer. Walks no value reaches are freed by the collector, which marks
// the live ones and the objects they walk.
#pragma once

#include <cstdint>

#include "core/values/rvalue.h"

struct PropertyIterator;
struct KXObjectBase;

// Takes the record; the value is a fresh Iterator.
void IteratorTable_Add(RValue* value, PropertyIterator* walk);
// The record the value's handle names, or null (not an Iterator, deleted, collected).
PropertyIterator* IteratorTable_Find(const RValue* value);
// Frees the record; false when the handle names none.
bool IteratorTable_Delete(const RValue* value);
// Marks the walk the value names in pass `number`, calling `visit` with each
// object it walks; false when it was already marked or names none.
bool IteratorTable_Mark(const RValue* value, uint32_t number, void (*visit)(KXObjectBase* object));
// Frees every walk whose mark (or creation) stamp is below `passStart`.
void IteratorTable_Sweep(uint32_t passStart);
// Ends every walk over the object (an instance going away): its next step
// answers the end, and nothing keeps the object's address.
void IteratorTable_ForgetObject(KXObjectBase* object);
// Walks alive now.
int32_t IteratorTable_LiveCount();  // [for tests]
// Frees every walk and starts a new table (generations keep counting, so an
// old handle never names a new walk).
void IteratorTable_Reset();

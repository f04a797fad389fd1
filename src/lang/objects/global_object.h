// The global object: it heads the global scope chain and is the default self
// of calls.
#pragma once

#include <cstdint>

struct KXObjectBase;

// slotCount slots (max of the global and instance variable counts), all
// Unset, no slot array, age 3, no scope link.
KXObjectBase* GlobalObject_Create(int32_t slotCount);
KXObjectBase* GlobalObject_Get();
// The end of a run: the global object and its values are released.
void GlobalObject_Dispose();
// Forgets the global object without releasing it (the object table's reset
// disposes of it with every other object).
void GlobalObject_Forget();

// Built-ins of the data structures: fetch the arguments, check the handle,
// call the structure, set the result. Every map built-in holds DsMutex for
// its whole run once another thread can reach the maps (DsTablesHold); the
// other families are main-thread only.
#include "data/ds/builtins_ds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/memory/memory.h"
#include "core/memory/size_limits.h"
#include "core/values/number_convert.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"
#include "data/ds/ds_tables.h"
#include "script/builtins/builtin_registry.h"

// Names result, argc and args and leaves both instances unnamed, so a routine declared with it has
// no way to read self. DS_RegisterBuiltins relies on that when it marks each entry as not reading
// self.
#define DS_ARGS [[maybe_unused]] RValue* result, CInstance*, CInstance*, [[maybe_unused]] int argc, [[maybe_unused]] RValue* args

namespace {

// One text serves all six families and carries neither the handle nor the family.
const char BAD_HANDLE[] = "Data structure with index does not exist.";

// Reports and comes back. As it returns void, routines can end with "return report_bad_handle();",
// and result then stays as it was unless the routine wrote it earlier.
void report_bad_handle() { Error_ReportRuntime(BAD_HANDLE, false); }

void set_real(RValue* result, double d)
{
    // The assignment below overwrites the whole value, so anything the old result still held has
    // to be released first. This also makes a second set_real on the same result harmless, as in
    // F_MapAdd.
    DsValue_Release(result);
    *result = RValue_MakeReal(d);
}

// Copies an element into result. A null pointer, meaning there is no such element, becomes a
// released result, which the script reads as undefined; no error is reported.
void set_copy(RValue* result, const RValue* value)
{
    if (value == nullptr) {
        DsValue_Release(result);
        return;
    }
    DsValue_Assign(result, value);
}

// In line: every find answers through it.
[[gnu::always_inline]] inline void set_unmarked(RValue* result, const RValue* value)
{
    // Same null rule as set_copy. List finds, map finds and the key walk answer through this one,
    // because elements there can carry ListMark or MapMark in their kind.
    if (value == nullptr) {
        DsValue_Release(result);
        return;
    }
    DsValue_AssignUnmarked(result, value);
}

// Takes over the text buffer: it is freed here after RValue_SetString has read it, so a caller
// must not use or free it again. A null buffer answers the empty text.
void set_text(RValue* result, char* text)
{
    RValue_SetString(result, text != nullptr ? text : "");
    result->flags = 0;
    MM_FREE(text);
}

// Fetches the handle argument and looks it up; reports a bad one.
template <typename T>
[[gnu::always_inline]] inline T* fetch(T* (*get)(DsIndex), const RValue* args, int index)
{
    // T follows from the getter, so DS_Stack_Get yields a CDS_Stack and DS_List_Get a CDS_List. A
    // null return has already been reported; callers simply skip their work and must not report
    // again.
    T* s = get(KXGetInt32(args, index));
    if (s == nullptr) report_bad_handle();
    return s;
}

// The third argument of a _read built-in: legacy when exactly three are
// given and it is above 0 as an integer.
bool legacy_int(int argc, const RValue* args) { return argc == 3 && KXGetInt32(args, 2) > 0; }

// --- ds_set_precision, ds_exists --------------------------------------------

void F_DsSetPrecision(DS_ARGS) { DsEpsilon = std::fabs(KXGetReal(args, 0)); }

// A structure that does not exist is an ordinary answer of 0 here, with no report.
void F_DsExists(DS_ARGS) { set_real(result, DS_Exists(KXGetInt32(args, 0), KXGetInt32(args, 1)) ? 1.0 : 0.0); }

// --- stacks -----------------------------------------------------------------

void F_StackCreate(DS_ARGS) { set_real(result, DS_Stack_Create()); }

void F_StackDestroy(DS_ARGS)
{
    // The destroy routine does its own lookup and answers false when there was nothing to destroy,
    // which is why fetch is not used.
    if (!DS_Stack_DestroyIndex(KXGetInt32(args, 0))) report_bad_handle();
}

void F_StackClear(DS_ARGS)
{
    if (CDS_Stack* s = fetch(DS_Stack_Get, args, 0)) s->Clear();
}

void F_StackCopy(DS_ARGS)
{
    // Both handles are looked up directly and not through fetch, so two bad ones give one report
    // and nothing is copied unless both are good. The same handle twice makes to and from the same
    // object, which Assign then receives as its own source. The other copy routines follow this
    // pattern.
    CDS_Stack* to = DS_Stack_Get(KXGetInt32(args, 0));
    CDS_Stack* from = DS_Stack_Get(KXGetInt32(args, 1));
    if (to == nullptr || from == nullptr) return report_bad_handle();
    to->Assign(from);
}

void F_StackSize(DS_ARGS)
{
    if (CDS_Stack* s = fetch(DS_Stack_Get, args, 0)) set_real(result, s->Size());
}

void F_StackEmpty(DS_ARGS)
{
    if (CDS_Stack* s = fetch(DS_Stack_Get, args, 0)) set_real(result, s->IsEmpty() ? 1.0 : 0.0);
}

void F_StackPush(DS_ARGS)
{
    // With a handle but no value to push, the bad-handle text is reported before the handle is
    // even looked at. F_ListAdd does the same, while F_QueueEnqueue returns without a word.
    if (argc < 2) return report_bad_handle();
    CDS_Stack* s = fetch(DS_Stack_Get, args, 0);
    if (s == nullptr) return;
    // Values go on from left to right, so the last argument ends up on top: pushing 1, 2, 3 runs i
    // from 1 to 3 and leaves 3 as the next value to pop.
    for (int i = 1; i < argc; ++i) s->Push(&args[i]);
}

void F_StackPop(DS_ARGS)
{
    // Pop answers a pointer, and set_copy takes the value from it at once, before any further call
    // on the stack could disturb it.
    if (CDS_Stack* s = fetch(DS_Stack_Get, args, 0)) set_copy(result, s->Pop());
}

void F_StackTop(DS_ARGS)
{
    if (CDS_Stack* s = fetch(DS_Stack_Get, args, 0)) set_copy(result, s->Top());
}

void F_StackWrite(DS_ARGS)
{
    if (CDS_Stack* s = fetch(DS_Stack_Get, args, 0)) set_text(result, s->WriteText());
}

void F_StackRead(DS_ARGS)
{
    CDS_Stack* s = fetch(DS_Stack_Get, args, 0);
    if (s == nullptr) return;
    const char* text = KXGetString(args, 1);
    // With two arguments, legacy_int stops at its argc test and never reads args[2], which was not
    // passed. With a third argument of 1 it answers true; with 0 it answers false.
    s->ReadText(text, legacy_int(argc, args));
}

// --- queues -----------------------------------------------------------------

void F_QueueCreate(DS_ARGS) { set_real(result, DS_Queue_CreateNew()); }

void F_QueueDestroy(DS_ARGS)
{
    if (!DS_Queue_DestroyIndex(KXGetInt32(args, 0))) report_bad_handle();
}

void F_QueueClear(DS_ARGS)
{
    if (CDS_Queue* q = fetch(DS_Queue_Get, args, 0)) q->Clear();
}

void F_QueueCopy(DS_ARGS)
{
    CDS_Queue* to = DS_Queue_Get(KXGetInt32(args, 0));
    CDS_Queue* from = DS_Queue_Get(KXGetInt32(args, 1));
    if (to == nullptr || from == nullptr) return report_bad_handle();
    to->Assign(from);
}

void F_QueueSize(DS_ARGS)
{
    if (CDS_Queue* q = fetch(DS_Queue_Get, args, 0)) set_real(result, q->Size());
}

void F_QueueEmpty(DS_ARGS)
{
    if (CDS_Queue* q = fetch(DS_Queue_Get, args, 0)) set_real(result, q->IsEmpty() ? 1.0 : 0.0);
}

void F_QueueEnqueue(DS_ARGS)
{
    if (argc < 2) return;
    CDS_Queue* q = fetch(DS_Queue_Get, args, 0);
    if (q == nullptr) return;
    // Left to right, so the first argument is also the first to come out: enqueueing 1, 2, 3 makes
    // 1 the earliest of them.
    for (int i = 1; i < argc; ++i) q->Enqueue(&args[i]);
}

void F_QueueDequeue(DS_ARGS)
{
    if (CDS_Queue* q = fetch(DS_Queue_Get, args, 0)) set_copy(result, q->Dequeue());
}

void F_QueueHead(DS_ARGS)
{
    if (CDS_Queue* q = fetch(DS_Queue_Get, args, 0)) set_copy(result, q->Head());
}

void F_QueueTail(DS_ARGS)
{
    if (CDS_Queue* q = fetch(DS_Queue_Get, args, 0)) set_copy(result, q->Tail());
}

void F_QueueWrite(DS_ARGS)
{
    if (CDS_Queue* q = fetch(DS_Queue_Get, args, 0)) set_text(result, q->WriteText());
}

void F_QueueRead(DS_ARGS)
{
    CDS_Queue* q = fetch(DS_Queue_Get, args, 0);
    if (q == nullptr) return;
    const char* text = KXGetString(args, 1);
    q->ReadText(text, legacy_int(argc, args));
}

// --- lists ------------------------------------------------------------------

void F_ListCreate(DS_ARGS) { set_real(result, DS_List_CreateNew()); }

void F_ListDestroy(DS_ARGS)
{
    const DsIndex handle = KXGetInt32(args, 0);
    int32_t count = 0;
    // Only the slot count is wanted; the returned table is ignored. With a count of 3, handles -1
    // and 3 are reported, while handle 1 goes on to DS_List_DestroyIndex whether or not its list
    // is still there.
    DS_List_GetTable(&count);
    // A freed slot in range is passed over silently.
    if (handle < 0 || handle >= count) return report_bad_handle();
    DS_List_DestroyIndex(handle);
}

void F_ListClear(DS_ARGS)
{
    if (CDS_List* l = fetch(DS_List_Get, args, 0)) l->Clear();
}

void F_ListCopy(DS_ARGS)
{
    CDS_List* to = DS_List_Get(KXGetInt32(args, 0));
    CDS_List* from = DS_List_Get(KXGetInt32(args, 1));
    if (to == nullptr || from == nullptr) return report_bad_handle();
    to->Assign(from);
}

void F_ListSize(DS_ARGS)
{
    if (CDS_List* l = fetch(DS_List_Get, args, 0)) set_real(result, l->Size());
}

void F_ListEmpty(DS_ARGS)
{
    if (CDS_List* l = fetch(DS_List_Get, args, 0)) set_real(result, l->IsEmpty() ? 1.0 : 0.0);
}

void F_ListAdd(DS_ARGS)
{
    if (argc < 2) return report_bad_handle();
    CDS_List* l = fetch(DS_List_Get, args, 0);
    if (l == nullptr) return;
    // Appends in argument order, so several values in one call keep their order in the list.
    for (int i = 1; i < argc; ++i) l->Add(&args[i]);
}

void F_ListInsert(DS_ARGS)
{
    // The position is passed on unchecked, so the handling of one outside the list is up to
    // CDS_List, here and in set, replace and delete.
    if (CDS_List* l = fetch(DS_List_Get, args, 0)) l->Insert(KXGetInt32(args, 1), &args[2]);
}

void F_ListSet(DS_ARGS)
{
    if (CDS_List* l = fetch(DS_List_Get, args, 0)) l->Set(KXGetInt32(args, 1), &args[2]);
}

void F_ListSetPost(DS_ARGS)
{
    // Set gets result as an extra argument and fills in the answer itself; nothing is written to
    // result here when the handle is bad.
    if (CDS_List* l = fetch(DS_List_Get, args, 0)) l->Set(KXGetInt32(args, 1), &args[2], result);
}

void F_ListSetPre(DS_ARGS)
{
    CDS_List* l = fetch(DS_List_Get, args, 0);
    if (l == nullptr) return;
    l->Set(KXGetInt32(args, 1), &args[2]);
    // The answer is the new value, taken from the argument and not read back from the list, so it
    // is the same whatever Set did with the position.
    set_copy(result, &args[2]);
}

void F_ListReplace(DS_ARGS)
{
    if (CDS_List* l = fetch(DS_List_Get, args, 0)) l->Replace(KXGetInt32(args, 1), &args[2]);
}

void F_ListDelete(DS_ARGS)
{
    if (CDS_List* l = fetch(DS_List_Get, args, 0)) l->Delete(KXGetInt32(args, 1));
}

void F_ListFindIndex(DS_ARGS)
{
    if (CDS_List* l = fetch(DS_List_Get, args, 0)) set_real(result, l->FindIndex(&args[1]));
}

void F_ListFindValue(DS_ARGS)
{
    // A position that yields no element gives null, and set_unmarked turns that into undefined
    // without a report.
    if (CDS_List* l = fetch(DS_List_Get, args, 0)) set_unmarked(result, l->GetElement(KXGetInt32(args, 1)));
}

// Marks an element inside the list, so that its number is known to stand for a nested list or map,
// and answers the element as well. A bad handle leaves result unwritten.
void mark_element(RValue* result, const RValue* args, uint32_t mark)
{
    CDS_List* l = fetch(DS_List_Get, args, 0);
    if (l == nullptr) return;
    RValue* e = l->GetElement(KXGetInt32(args, 1));
    // The OR changes the stored element in place and keeps the bits already in kind, including its
    // base type. Without an element nothing is marked and the answer is undefined.
    if (e != nullptr) e->kind |= mark;
    set_unmarked(result, e);
}

void F_ListMarkAsList(DS_ARGS) { mark_element(result, args, ListMark); }
void F_ListMarkAsMap(DS_ARGS) { mark_element(result, args, MapMark); }

void F_ListSort(DS_ARGS)
{
    if (CDS_List* l = fetch(DS_List_Get, args, 0)) l->Sort(KXGetBool(args, 1));
}

void F_ListShuffle(DS_ARGS)
{
    if (CDS_List* l = fetch(DS_List_Get, args, 0)) l->Shuffle();
}

void F_ListWrite(DS_ARGS)
{
    if (CDS_List* l = fetch(DS_List_Get, args, 0)) set_text(result, l->WriteText());
}

void F_ListRead(DS_ARGS)
{
    CDS_List* l = fetch(DS_List_Get, args, 0);
    if (l == nullptr) return;
    const char* text = KXGetStringOrNull(args, 1);
    // Unlike the other read routines, a null text ends the call here: the list keeps its contents
    // and no error is reported.
    if (text == nullptr) return;
    l->ReadText(text, legacy_int(argc, args));
}

// --- maps (under DsMutex once other threads can reach them) ---------------

#define MAP_LOCK DsTablesHold ds_hold

// Uses the getter for callers that already hold the tables, so MAP_LOCK has to come first in every
// routine that calls this.
[[gnu::always_inline]] inline CDS_Map* fetch_map(const RValue* args) { return fetch(DS_Map_GetHeld, args, 0); }

void F_MapCreate(DS_ARGS)
{
    // The macro declares a local object, so the hold lasts until the routine returns, by whichever
    // path. Pointers into a map are therefore used and copied out before it ends.
    MAP_LOCK;
    // Without an argument DS_Map_CreateNew gets 256; args[0] is read only when argc says it was
    // passed.
    set_real(result, DS_Map_CreateNew(argc >= 1 ? KXGetInt32(args, 0) : 256));
}

void F_MapDestroy(DS_ARGS)
{
    MAP_LOCK;
    const DsIndex handle = KXGetInt32(args, 0);
    int32_t count = 0;
    DS_Map_GetTable(&count);
    // Same rule as F_ListDestroy: out of range is reported, a freed slot in range is not. The hold
    // covers both the count and the destroy, so the table cannot change in between through another
    // holder.
    if (handle < 0 || handle >= count) return report_bad_handle();
    DS_Map_DestroyIndex(handle);
}

void F_MapClear(DS_ARGS)
{
    MAP_LOCK;
    if (CDS_Map* m = fetch_map(args)) m->Clear();
}

void F_MapCopy(DS_ARGS)
{
    MAP_LOCK;
    CDS_Map* to = DS_Map_GetHeld(KXGetInt32(args, 0));
    CDS_Map* from = DS_Map_GetHeld(KXGetInt32(args, 1));
    if (to == nullptr || from == nullptr) return report_bad_handle();
    to->Assign(from);
}

void F_MapSize(DS_ARGS)
{
    MAP_LOCK;
    if (CDS_Map* m = fetch_map(args)) set_real(result, m->Size());
}

void F_MapEmpty(DS_ARGS)
{
    MAP_LOCK;
    if (CDS_Map* m = fetch_map(args)) set_real(result, m->IsEmpty() ? 1.0 : 0.0);
}

void F_MapAdd(DS_ARGS)
{
    MAP_LOCK;
    // Writing 0 first means that a bad handle answers 0 and does not leave result unwritten. The
    // second set_real replaces it with what Add answers. F_MapReplace and the nested forms work
    // the same way.
    set_real(result, 0.0);
    if (CDS_Map* m = fetch_map(args)) set_real(result, m->Add(&args[1], &args[2]) ? 1.0 : 0.0);
}

void F_MapSet(DS_ARGS)
{
    MAP_LOCK;
    if (CDS_Map* m = fetch_map(args)) m->Set(&args[1], &args[2]);
}

void F_MapSetPre(DS_ARGS)
{
    MAP_LOCK;
    // The copy is made before the lookup, so the new value is answered even with a bad handle.
    // F_ListSetPre returns before its copy in that case.
    set_copy(result, &args[2]);
    if (CDS_Map* m = fetch_map(args)) m->Set(&args[1], &args[2]);
}

void F_MapSetPost(DS_ARGS)
{
    MAP_LOCK;
    if (CDS_Map* m = fetch_map(args)) m->Set(&args[1], &args[2], result);
}

// A nested structure stored under a mark by add: the value must be a plain
// real naming an existing structure of that kind.
void map_add_nested(RValue* result, const RValue* args, bool isMap)
{
    MAP_LOCK;
    set_real(result, 0.0);
    CDS_Map* m = fetch_map(args);
    if (m == nullptr) return;
    const RValue& v = args[2];
    // The exact comparison lets through a plain real only; a value whose kind already carries a
    // mark fails it. The && keeps val from being read for other kinds. The handle is cut to an
    // integer for the lookup, so 3.7 tests structure 3. The list pointer is cast to void* because
    // both arms of the choice need a common type.
    const bool exists = v.kind == VALUE_REAL &&
                        (isMap ? DS_Map_GetHeld(Number_TruncInt32(v.val)) : static_cast<void*>(DS_List_Get(Number_TruncInt32(v.val)))) != nullptr;
    if (!exists) return Error_ReportRuntime(isMap ? "Invalid map index for value" : "Invalid list index for value", false);
    // A fresh real is built from the number, so the script's own argument stays unmarked and
    // nothing needs releasing afterwards. The number is stored as given, not cut to an integer.
    RValue marked = RValue_MakeReal(v.val);
    // The mark replaces kind outright, which works on a value just built here; map_replace_nested
    // starts from a copied argument and has to keep its low bits.
    marked.kind = isMap ? MapMark : ListMark;
    set_real(result, m->Add(&args[1], &marked) ? 1.0 : 0.0);
}

void F_MapAddList(DS_ARGS) { map_add_nested(result, args, false); }
void F_MapAddMap(DS_ARGS) { map_add_nested(result, args, true); }

void F_MapReplace(DS_ARGS)
{
    MAP_LOCK;
    set_real(result, 0.0);
    if (CDS_Map* m = fetch_map(args)) set_real(result, m->Replace(&args[1], &args[2]) ? 1.0 : 0.0);
}

// Differs from map_add_nested in two ways: the nested handle may be any value that KXGetInt32
// converts, not just a plain real, and a map is refused as a value of itself.
void map_replace_nested(RValue* result, const RValue* args, bool isMap)
{
    MAP_LOCK;
    set_real(result, 0.0);
    const DsIndex self = KXGetInt32(args, 0);
    CDS_Map* m = fetch_map(args);
    if (m == nullptr) return;
    const DsIndex nested = KXGetInt32(args, 2);
    // isMap is part of the test because lists and maps are looked up separately: list 3 may be
    // stored in map 3, but map 3 may not.
    if (isMap && nested == self) return Error_ReportRuntime("Unable to use same map for replace", false);
    const bool exists = isMap ? DS_Map_GetHeld(nested) != nullptr : DS_List_Get(nested) != nullptr;
    if (!exists) return Error_ReportRuntime(isMap ? "Invalid map index for value" : "Invalid list index for value", false);
    // Starting from undefined gives DsValue_Assign a valid target, since it would otherwise meet
    // uninitialised memory. Working on a copy keeps the mark out of the script's argument.
    RValue marked = RValue_MakeUndefined();
    DsValue_Assign(&marked, &args[2]);
    // The mask clears the top four bits, dropping a mark the value may already carry, and keeps
    // the type below: a kind of 0x80000005 becomes 0x00000005 before the new mark is put in.
    marked.kind = (marked.kind & 0x0FFFFFFFu) | (isMap ? MapMark : ListMark);
    set_real(result, m->Replace(&args[1], &marked) ? 1.0 : 0.0);
    // The copy belongs to this routine and is released once Replace is done with it. The early
    // returns above need no release because they come before it is made.
    DsValue_Release(&marked);
}

void F_MapReplaceList(DS_ARGS) { map_replace_nested(result, args, false); }
void F_MapReplaceMap(DS_ARGS) { map_replace_nested(result, args, true); }

void F_MapDelete(DS_ARGS)
{
    MAP_LOCK;
    if (CDS_Map* m = fetch_map(args)) m->Delete(&args[1]);
}

void F_MapExists(DS_ARGS)
{
    MAP_LOCK;
    if (CDS_Map* m = fetch_map(args)) set_real(result, m->Exists(&args[1]) ? 1.0 : 0.0);
}

void F_MapFindValue(DS_ARGS)
{
    MAP_LOCK;
    CDS_Map* m = fetch_map(args);
    if (m == nullptr) return;
    // A missing key gives a null entry and so the answer undefined, without a report. A stored
    // undefined looks the same to a script; F_MapExists tells the two apart.
    MapEntry* e = m->Find(&args[1]);
    set_unmarked(result, e != nullptr ? &e->value : nullptr);
}

// A null entry means there is no such key, and the answer is undefined. A script that walks a map
// with find_first and then find_next can stop on that.
void set_key(RValue* result, const MapEntry* e) { set_unmarked(result, e != nullptr ? &e->key : nullptr); }

void F_MapFindFirst(DS_ARGS)
{
    MAP_LOCK;
    if (CDS_Map* m = fetch_map(args)) set_key(result, m->FindFirstKey());
}

void F_MapFindLast(DS_ARGS)
{
    MAP_LOCK;
    if (CDS_Map* m = fetch_map(args)) set_key(result, m->FindLastKey());
}

void F_MapFindNext(DS_ARGS)
{
    MAP_LOCK;
    // No walk position is kept between calls: each step starts again from the key in args[1]. The
    // same holds for F_MapFindPrevious.
    if (CDS_Map* m = fetch_map(args)) set_key(result, m->FindNextKey(&args[1]));
}

void F_MapFindPrevious(DS_ARGS)
{
    MAP_LOCK;
    if (CDS_Map* m = fetch_map(args)) set_key(result, m->FindPreviousKey(&args[1]));
}

void F_MapWrite(DS_ARGS)
{
    MAP_LOCK;
    if (CDS_Map* m = fetch_map(args)) set_text(result, m->WriteText());
}

void F_MapRead(DS_ARGS)
{
    MAP_LOCK;
    CDS_Map* m = fetch_map(args);
    if (m == nullptr) return;
    const char* text = KXGetString(args, 1);
    if (argc == 3) (void)legacy_int(argc, args);  // fetched like the others; the map has no legacy form
    m->ReadText(text);
}

#undef MAP_LOCK

// --- priority queues --------------------------------------------------------

void F_PriorityCreate(DS_ARGS) { set_real(result, DS_Priority_CreateNew()); }

void F_PriorityDestroy(DS_ARGS)
{
    if (!DS_Priority_DestroyIndex(KXGetInt32(args, 0))) report_bad_handle();
}

void F_PriorityClear(DS_ARGS)
{
    if (CDS_Priority* p = fetch(DS_Priority_Get, args, 0)) p->Clear();
}

void F_PriorityCopy(DS_ARGS)
{
    CDS_Priority* to = DS_Priority_Get(KXGetInt32(args, 0));
    CDS_Priority* from = DS_Priority_Get(KXGetInt32(args, 1));
    if (to == nullptr || from == nullptr) return report_bad_handle();
    to->Assign(from);
}

void F_PrioritySize(DS_ARGS)
{
    if (CDS_Priority* p = fetch(DS_Priority_Get, args, 0)) set_real(result, p->Size());
}

void F_PriorityEmpty(DS_ARGS)
{
    if (CDS_Priority* p = fetch(DS_Priority_Get, args, 0)) set_real(result, p->IsEmpty() ? 1.0 : 0.0);
}

void F_PriorityAdd(DS_ARGS)
{
    // args[1] is the value and args[2] its priority; F_PriorityChangePriority takes them in the
    // same order, and the find and delete routines for one value take the value alone.
    if (CDS_Priority* p = fetch(DS_Priority_Get, args, 0)) p->Add(&args[1], &args[2]);
}

void F_PriorityChangePriority(DS_ARGS)
{
    if (CDS_Priority* p = fetch(DS_Priority_Get, args, 0)) p->ChangePriority(&args[1], &args[2]);
}

void F_PriorityFindPriority(DS_ARGS)
{
    if (CDS_Priority* p = fetch(DS_Priority_Get, args, 0)) set_copy(result, p->FindPriority(&args[1]));
}

void F_PriorityDeleteValue(DS_ARGS)
{
    if (CDS_Priority* p = fetch(DS_Priority_Get, args, 0)) p->DeleteValue(&args[1]);
}

void F_PriorityDeleteMin(DS_ARGS)
{
    // DeleteMin writes the answer into result itself, as the entry is leaving the queue.
    // F_PriorityFindMin leaves the entry in place and can copy from a pointer to it. The max pair
    // works the same way.
    if (CDS_Priority* p = fetch(DS_Priority_Get, args, 0)) p->DeleteMin(result);
}

void F_PriorityFindMin(DS_ARGS)
{
    if (CDS_Priority* p = fetch(DS_Priority_Get, args, 0)) set_copy(result, p->FindMin());
}

void F_PriorityDeleteMax(DS_ARGS)
{
    if (CDS_Priority* p = fetch(DS_Priority_Get, args, 0)) p->DeleteMax(result);
}

void F_PriorityFindMax(DS_ARGS)
{
    if (CDS_Priority* p = fetch(DS_Priority_Get, args, 0)) set_copy(result, p->FindMax());
}

void F_PriorityWrite(DS_ARGS)
{
    if (CDS_Priority* p = fetch(DS_Priority_Get, args, 0)) set_text(result, p->WriteText());
}

void F_PriorityRead(DS_ARGS)
{
    CDS_Priority* p = fetch(DS_Priority_Get, args, 0);
    if (p == nullptr) return;
    const char* text = KXGetString(args, 1);
    // Unlike the other families, the legacy argument is a bool here.
    p->ReadText(text, argc == 3 && KXGetBool(args, 2));
}

// --- grids ------------------------------------------------------------------

CDS_Grid* fetch_grid(const RValue* args) { return fetch(DS_Grid_Get, args, 0); }

// A grid past SIZE_MAX_ELEMENTS cells is refused, not allocated.
bool grid_size_fits(const char* routine, int32_t width, int32_t height)
{
    // Size_Product answers a negative number when the product passes the limit, so negative sides
    // are first raised to 0 to keep the two cases apart. A width of -5 and a height of 10 count as
    // 0 times 10, which is 0 cells, and pass; the unchanged sizes then go on to the caller.
    if (Size_Product(std::max(width, 0), std::max(height, 0), SIZE_MAX_ELEMENTS) >= 0) return true;
    // Ample for both callers: "ds_grid_create: Illegal size" is 28 characters and a terminator. A
    // longer routine name would be cut off by snprintf, not overrun the array.
    char text[80];
    std::snprintf(text, sizeof text, "%s: Illegal size", routine);
    Error_ReportRuntime(text, false);
    return false;
}

void F_GridCreate(DS_ARGS)
{
    const int32_t width = KXGetInt32(args, 0), height = KXGetInt32(args, 1);
    // A refused size answers -1 in place of a handle, after grid_size_fits has made its report;
    // DS_Grid_Create is not called then.
    set_real(result, grid_size_fits("ds_grid_create", width, height) ? DS_Grid_Create(width, height) : -1.0);
}

void F_GridDestroy(DS_ARGS)
{
    if (!DS_Grid_DestroyIndex(KXGetInt32(args, 0))) report_bad_handle();
}

void F_GridCopy(DS_ARGS)
{
    CDS_Grid* to = DS_Grid_Get(KXGetInt32(args, 0));
    CDS_Grid* from = DS_Grid_Get(KXGetInt32(args, 1));
    if (to == nullptr || from == nullptr) return report_bad_handle();
    to->Assign(from);
}

void F_GridResize(DS_ARGS)
{
    CDS_Grid* g = fetch_grid(args);
    if (g == nullptr) return;
    const int32_t w = KXGetInt32(args, 1), h = KXGetInt32(args, 2);
    // Stricter than create: any side below 1 is a fatal error, and it is tested before the size
    // limit, so the clamp to 0 in grid_size_fits never comes into play here.
    if (w < 1 || h < 1) return Error_Fatal("Error: Can not resize a grid with a dimension of <=0\n");
    if (grid_size_fits("ds_grid_resize", w, h)) g->Resize(w, h);
}

void F_GridWidth(DS_ARGS)
{
    // The 0 written first is the answer for a bad handle; the size routines of the other families
    // leave result unwritten in that case.
    set_real(result, 0.0);
    if (CDS_Grid* g = fetch_grid(args)) set_real(result, g->Width());
}

void F_GridHeight(DS_ARGS)
{
    set_real(result, 0.0);
    if (CDS_Grid* g = fetch_grid(args)) set_real(result, g->Height());
}

void F_GridClear(DS_ARGS)
{
    if (CDS_Grid* g = fetch_grid(args)) g->Fill(&args[1]);
}

// The checked cell: the grid, or null after the report or the out-of-bounds line.
CDS_Grid* checked_cell(const RValue* args, int32_t* x, int32_t* y)
{
    // Both coordinates are converted and stored before either test, so x and y are set even when
    // null comes back.
    const DsIndex handle = KXGetInt32(args, 0);
    CDS_Grid* g = DS_Grid_Get(handle);
    *x = KXGetInt32(args, 1);
    *y = KXGetInt32(args, 2);
    if (g == nullptr) {
        report_bad_handle();
        return nullptr;
    }
    // A cell outside a live grid only prints a line to the debug console and is not a runtime
    // error, unlike the bad handle above.
    if (!g->Contains(*x, *y)) {
        DebugConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", handle, *x, *y,
                             g->Width(), g->Height());
        return nullptr;
    }
    return g;
}

void F_GridSet(DS_ARGS)
{
    // Left uninitialised on purpose of the call below, which fills in both before anything reads
    // them.
    int32_t x, y;
    if (CDS_Grid* g = checked_cell(args, &x, &y)) g->SetCell(x, y, &args[3]);
}

void F_GridSetPre(DS_ARGS)
{
    int32_t x, y;
    CDS_Grid* g = checked_cell(args, &x, &y);
    if (g == nullptr) return;
    g->SetCell(x, y, &args[3]);
    // Reached only when the cell exists, so a bad handle or cell leaves result unwritten;
    // F_MapSetPre answers the value even then.
    set_copy(result, &args[3]);
}

void F_GridSetPost(DS_ARGS)
{
    int32_t x, y;
    CDS_Grid* g = checked_cell(args, &x, &y);
    if (g == nullptr) return;
    // The old value has to be copied out before SetCell, because Cell answers a pointer to the
    // very cell that is about to be overwritten.
    set_copy(result, g->Cell(x, y));
    g->SetCell(x, y, &args[3]);
}

void F_GridGet(DS_ARGS)
{
    int32_t x, y;
    CDS_Grid* g = checked_cell(args, &x, &y);
    // checked_cell answers null both for a dead handle and for a cell outside the grid; the second
    // lookup is what tells the two apart.
    if (g == nullptr) {
        // A cell outside the grid answers undefined; a handle that names no
        // grid leaves the answer unwritten, as every other ds_ call does.
        if (DS_Grid_Get(KXGetInt32(args, 0)) != nullptr) DsValue_Release(result);
        return;
    }
    set_copy(result, g->Cell(x, y));
}

// Release-mode accessors: no report, but still no access outside a live grid.
CDS_Grid* unchecked_cell(const RValue* args, int32_t* x, int32_t* y)
{
    CDS_Grid* g = DS_Grid_Get(KXGetInt32(args, 0));
    *x = KXGetInt32(args, 1);
    *y = KXGetInt32(args, 2);
    // The order of the && matters: Contains may be called only once g is known not to be null.
    return g != nullptr && g->Contains(*x, *y) ? g : nullptr;
}

// Stands in for F_GridSet when DS_SetGridAccessors is called with false; a bad handle or cell is
// then passed over without a message.
void DS_Grid_SetUnchecked(DS_ARGS)
{
    int32_t x, y;
    if (CDS_Grid* g = unchecked_cell(args, &x, &y)) g->SetCell(x, y, &args[3]);
}

void DS_Grid_GetUnchecked(DS_ARGS)
{
    int32_t x, y;
    CDS_Grid* g = unchecked_cell(args, &x, &y);
    // A dead handle and an outside cell both answer undefined here, whereas F_GridGet leaves
    // result unwritten for a dead handle.
    if (g == nullptr) {
        DsValue_Release(result);
        return;
    }
    set_copy(result, g->Cell(x, y));
}

void grid_cell_op(const RValue* args, GridCellOp op)
{
    const DsIndex handle = KXGetInt32(args, 0);
    CDS_Grid* g = DS_Grid_Get(handle);
    if (g == nullptr) return report_bad_handle();
    // No bounds test is made here, in contrast to F_GridSet. ApplyCell gets the coordinates as
    // they are, along with the handle, which the grid object alone would not give it.
    g->ApplyCell(handle, op, KXGetInt32(args, 1), KXGetInt32(args, 2), &args[3]);
}

void F_GridAdd(DS_ARGS) { grid_cell_op(args, GRID_OP_ADD); }
void F_GridMultiply(DS_ARGS) { grid_cell_op(args, GRID_OP_MULTIPLY); }

// Set, add and multiply differ only in op, so they share one argument layout: grid, four integers,
// then the operand in args[5].
void grid_region_op(const RValue* args, GridCellOp op)
{
    if (CDS_Grid* g = fetch_grid(args))
        g->ApplyRegion(op, KXGetInt32(args, 1), KXGetInt32(args, 2), KXGetInt32(args, 3), KXGetInt32(args, 4), &args[5]);
}

void F_GridSetRegion(DS_ARGS) { grid_region_op(args, GRID_OP_SET); }
void F_GridAddRegion(DS_ARGS) { grid_region_op(args, GRID_OP_ADD); }
void F_GridMultiplyRegion(DS_ARGS) { grid_region_op(args, GRID_OP_MULTIPLY); }

// The three numbers are fetched as reals, so a centre or radius of 2.5 keeps its fraction. With
// one number fewer than a region, the operand sits in args[4].
void grid_disk_op(const RValue* args, GridCellOp op)
{
    if (CDS_Grid* g = fetch_grid(args))
        g->ApplyDisk(op, KXGetReal(args, 1), KXGetReal(args, 2), KXGetReal(args, 3), &args[4]);
}

void F_GridSetDisk(DS_ARGS) { grid_disk_op(args, GRID_OP_SET); }
void F_GridAddDisk(DS_ARGS) { grid_disk_op(args, GRID_OP_ADD); }
void F_GridMultiplyDisk(DS_ARGS) { grid_disk_op(args, GRID_OP_MULTIPLY); }

void grid_grid_op(const RValue* args, GridCellOp op)
{
    CDS_Grid* g = DS_Grid_Get(KXGetInt32(args, 0));
    CDS_Grid* source = DS_Grid_Get(KXGetInt32(args, 1));
    // Both grids must exist before anything is changed, and two bad handles give one report. The
    // operands come from the source grid, so there is no value argument: args[2] to args[7] are
    // all integers.
    if (g == nullptr || source == nullptr) return report_bad_handle();
    g->ApplyGridRegion(op, source, KXGetInt32(args, 2), KXGetInt32(args, 3), KXGetInt32(args, 4), KXGetInt32(args, 5),
                       KXGetInt32(args, 6), KXGetInt32(args, 7));
}

void F_GridSetGridRegion(DS_ARGS) { grid_grid_op(args, GRID_OP_SET); }
void F_GridAddGridRegion(DS_ARGS) { grid_grid_op(args, GRID_OP_ADD); }
void F_GridMultiplyGridRegion(DS_ARGS) { grid_grid_op(args, GRID_OP_MULTIPLY); }

using RegionStat = void (CDS_Grid::*)(RValue*, int32_t, int32_t, int32_t, int32_t);
using DiskStat = void (CDS_Grid::*)(RValue*, double, double, double);

// Takes the statistic as a pointer to a member function, so sum, max, min and mean share one
// fetch. The chosen method writes result itself; a bad handle leaves it unwritten. The brackets
// around g->*stat are required, since the call would otherwise bind first.
void region_stat(RValue* result, const RValue* args, RegionStat stat)
{
    if (CDS_Grid* g = fetch_grid(args))
        (g->*stat)(result, KXGetInt32(args, 1), KXGetInt32(args, 2), KXGetInt32(args, 3), KXGetInt32(args, 4));
}

// The disk form of region_stat, with three reals in place of four integers, hence the separate
// pointer type.
void disk_stat(RValue* result, const RValue* args, DiskStat stat)
{
    if (CDS_Grid* g = fetch_grid(args)) (g->*stat)(result, KXGetReal(args, 1), KXGetReal(args, 2), KXGetReal(args, 3));
}

void F_GridGetSum(DS_ARGS) { region_stat(result, args, &CDS_Grid::GetSum); }
void F_GridGetMax(DS_ARGS) { region_stat(result, args, &CDS_Grid::GetMax); }
void F_GridGetMin(DS_ARGS) { region_stat(result, args, &CDS_Grid::GetMin); }
void F_GridGetMean(DS_ARGS) { region_stat(result, args, &CDS_Grid::GetMean); }
void F_GridGetDiskSum(DS_ARGS) { disk_stat(result, args, &CDS_Grid::GetDiskSum); }
void F_GridGetDiskMin(DS_ARGS) { disk_stat(result, args, &CDS_Grid::GetDiskMin); }
void F_GridGetDiskMax(DS_ARGS) { disk_stat(result, args, &CDS_Grid::GetDiskMax); }
void F_GridGetDiskMean(DS_ARGS) { disk_stat(result, args, &CDS_Grid::GetDiskMean); }

using RegionSearch = void (CDS_Grid::*)(RValue*, int32_t, int32_t, int32_t, int32_t, const RValue*);
using DiskSearch = void (CDS_Grid::*)(RValue*, double, double, double, const RValue*);

// Like region_stat with one argument more: the value to look for, in args[5], passed by address so
// that any kind can be searched. That makes 6 arguments in the table rows.
void region_search(RValue* result, const RValue* args, RegionSearch search)
{
    if (CDS_Grid* g = fetch_grid(args))
        (g->*search)(result, KXGetInt32(args, 1), KXGetInt32(args, 2), KXGetInt32(args, 3), KXGetInt32(args, 4),
                     &args[5]);
}

// The value to look for is args[4] here, as in grid_disk_op.
void disk_search(RValue* result, const RValue* args, DiskSearch search)
{
    if (CDS_Grid* g = fetch_grid(args))
        (g->*search)(result, KXGetReal(args, 1), KXGetReal(args, 2), KXGetReal(args, 3), &args[4]);
}

void F_GridValueExists(DS_ARGS) { region_search(result, args, &CDS_Grid::ValueExists); }
void F_GridValueX(DS_ARGS) { region_search(result, args, &CDS_Grid::ValueX); }
void F_GridValueY(DS_ARGS) { region_search(result, args, &CDS_Grid::ValueY); }
void F_GridValueDiskExists(DS_ARGS) { disk_search(result, args, &CDS_Grid::ValueDiskExists); }
void F_GridValueDiskX(DS_ARGS) { disk_search(result, args, &CDS_Grid::ValueDiskX); }
void F_GridValueDiskY(DS_ARGS) { disk_search(result, args, &CDS_Grid::ValueDiskY); }

void F_GridShuffle(DS_ARGS)
{
    if (CDS_Grid* g = fetch_grid(args)) g->Shuffle();
}

void F_GridSort(DS_ARGS)
{
    // The flag becomes a direction, true giving 1 and false -1. The column number is passed on
    // unchecked.
    if (CDS_Grid* g = fetch_grid(args)) g->SortByColumn(KXGetInt32(args, 1), KXGetBool(args, 2) ? 1 : -1);
}

void F_GridWrite(DS_ARGS)
{
    if (CDS_Grid* g = fetch_grid(args)) set_text(result, g->WriteText());
}

void F_GridRead(DS_ARGS)
{
    CDS_Grid* g = fetch_grid(args);
    if (g == nullptr) return;
    const char* text = KXGetString(args, 1);
    g->ReadText(text, legacy_int(argc, args));
}

// argCount is either a plain count or a range packed by BuiltinArgs. The range (2, 3) goes with
// routines that look at argc for an optional third argument, and BuiltinArgs(0) with push, enqueue
// and add, which loop up to argc and so have to check for too few values themselves.
struct DsBuiltinRow {
    const char* name;
    BuiltinRoutine routine;
    int argCount;
};

// Registration order: precision and exists, stacks, queues, lists, maps,
// priority queues, grids.
const DsBuiltinRow DS_BUILTINS[] = {
    {"ds_set_precision", F_DsSetPrecision, 1},
    {"ds_exists", F_DsExists, 2},
    {"ds_stack_create", F_StackCreate, 0},
    {"ds_stack_destroy", F_StackDestroy, 1},
    {"ds_stack_clear", F_StackClear, 1},
    {"ds_stack_copy", F_StackCopy, 2},
    {"ds_stack_size", F_StackSize, 1},
    {"ds_stack_empty", F_StackEmpty, 1},
    {"ds_stack_push", F_StackPush, BuiltinArgs(0)},
    {"ds_stack_pop", F_StackPop, 1},
    {"ds_stack_top", F_StackTop, 1},
    {"ds_stack_write", F_StackWrite, 1},
    {"ds_stack_read", F_StackRead, BuiltinArgs(2, 3)},
    {"ds_queue_create", F_QueueCreate, 0},
    {"ds_queue_destroy", F_QueueDestroy, 1},
    {"ds_queue_clear", F_QueueClear, 1},
    {"ds_queue_copy", F_QueueCopy, 2},
    {"ds_queue_size", F_QueueSize, 1},
    {"ds_queue_empty", F_QueueEmpty, 1},
    {"ds_queue_enqueue", F_QueueEnqueue, BuiltinArgs(0)},
    {"ds_queue_dequeue", F_QueueDequeue, 1},
    {"ds_queue_head", F_QueueHead, 1},
    {"ds_queue_tail", F_QueueTail, 1},
    {"ds_queue_write", F_QueueWrite, 1},
    {"ds_queue_read", F_QueueRead, BuiltinArgs(2, 3)},
    {"ds_list_create", F_ListCreate, 0},
    {"ds_list_destroy", F_ListDestroy, 1},
    {"ds_list_clear", F_ListClear, 1},
    {"ds_list_copy", F_ListCopy, 2},
    {"ds_list_size", F_ListSize, 1},
    {"ds_list_empty", F_ListEmpty, 1},
    {"ds_list_add", F_ListAdd, BuiltinArgs(0)},
    {"ds_list_insert", F_ListInsert, 3},
    {"ds_list_set", F_ListSet, 3},
    {"ds_list_set_post", F_ListSetPost, 3},
    {"ds_list_set_pre", F_ListSetPre, 3},
    {"ds_list_replace", F_ListReplace, 3},
    {"ds_list_delete", F_ListDelete, 2},
    {"ds_list_find_index", F_ListFindIndex, 2},
    {"ds_list_find_value", F_ListFindValue, 2},
    {"ds_list_mark_as_list", F_ListMarkAsList, 2},
    {"ds_list_mark_as_map", F_ListMarkAsMap, 2},
    {"ds_list_sort", F_ListSort, 2},
    {"ds_list_shuffle", F_ListShuffle, 1},
    {"ds_list_write", F_ListWrite, 1},
    {"ds_list_read", F_ListRead, BuiltinArgs(2, 3)},
    {"ds_map_create", F_MapCreate, BuiltinArgs(0, 1)},
    {"ds_map_destroy", F_MapDestroy, 1},
    {"ds_map_clear", F_MapClear, 1},
    {"ds_map_copy", F_MapCopy, 2},
    {"ds_map_size", F_MapSize, 1},
    {"ds_map_empty", F_MapEmpty, 1},
    {"ds_map_add", F_MapAdd, 3},
    {"ds_map_set", F_MapSet, 3},
    {"ds_map_set_pre", F_MapSetPre, 3},
    {"ds_map_set_post", F_MapSetPost, 3},
    {"ds_map_add_list", F_MapAddList, 3},
    {"ds_map_add_map", F_MapAddMap, 3},
    {"ds_map_replace", F_MapReplace, 3},
    {"ds_map_replace_list", F_MapReplaceList, 3},
    {"ds_map_replace_map", F_MapReplaceMap, 3},
    {"ds_map_delete", F_MapDelete, 2},
    {"ds_map_exists", F_MapExists, 2},
    {"ds_map_find_value", F_MapFindValue, 2},
    {"ds_map_find_first", F_MapFindFirst, 1},
    {"ds_map_find_last", F_MapFindLast, 1},
    {"ds_map_find_next", F_MapFindNext, 2},
    {"ds_map_find_previous", F_MapFindPrevious, 2},
    {"ds_map_write", F_MapWrite, 1},
    {"ds_map_read", F_MapRead, BuiltinArgs(2, 3)},
    {"ds_priority_create", F_PriorityCreate, 0},
    {"ds_priority_destroy", F_PriorityDestroy, 1},
    {"ds_priority_clear", F_PriorityClear, 1},
    {"ds_priority_copy", F_PriorityCopy, 2},
    {"ds_priority_size", F_PrioritySize, 1},
    {"ds_priority_empty", F_PriorityEmpty, 1},
    {"ds_priority_add", F_PriorityAdd, 3},
    {"ds_priority_change_priority", F_PriorityChangePriority, 3},
    {"ds_priority_find_priority", F_PriorityFindPriority, 2},
    {"ds_priority_delete_value", F_PriorityDeleteValue, 2},
    {"ds_priority_delete_min", F_PriorityDeleteMin, 1},
    {"ds_priority_find_min", F_PriorityFindMin, 1},
    {"ds_priority_delete_max", F_PriorityDeleteMax, 1},
    {"ds_priority_find_max", F_PriorityFindMax, 1},
    {"ds_priority_write", F_PriorityWrite, 1},
    {"ds_priority_read", F_PriorityRead, BuiltinArgs(2, 3)},
    {"ds_grid_create", F_GridCreate, 2},
    {"ds_grid_destroy", F_GridDestroy, 1},
    {"ds_grid_copy", F_GridCopy, 2},
    {"ds_grid_resize", F_GridResize, 3},
    {"ds_grid_width", F_GridWidth, 1},
    {"ds_grid_height", F_GridHeight, 1},
    {"ds_grid_clear", F_GridClear, 2},
    {"ds_grid_set", F_GridSet, 4},
    {"ds_grid_set_pre", F_GridSetPre, 4},
    {"ds_grid_set_post", F_GridSetPost, 4},
    {"ds_grid_get", F_GridGet, 3},
    {"ds_grid_add", F_GridAdd, 4},
    {"ds_grid_multiply", F_GridMultiply, 4},
    {"ds_grid_set_region", F_GridSetRegion, 6},
    {"ds_grid_add_region", F_GridAddRegion, 6},
    {"ds_grid_multiply_region", F_GridMultiplyRegion, 6},
    {"ds_grid_set_disk", F_GridSetDisk, 5},
    {"ds_grid_add_disk", F_GridAddDisk, 5},
    {"ds_grid_multiply_disk", F_GridMultiplyDisk, 5},
    {"ds_grid_set_grid_region", F_GridSetGridRegion, 8},
    {"ds_grid_add_grid_region", F_GridAddGridRegion, 8},
    {"ds_grid_multiply_grid_region", F_GridMultiplyGridRegion, 8},
    {"ds_grid_get_sum", F_GridGetSum, 5},
    {"ds_grid_get_max", F_GridGetMax, 5},
    {"ds_grid_get_min", F_GridGetMin, 5},
    {"ds_grid_get_mean", F_GridGetMean, 5},
    {"ds_grid_get_disk_sum", F_GridGetDiskSum, 4},
    {"ds_grid_get_disk_min", F_GridGetDiskMin, 4},
    {"ds_grid_get_disk_max", F_GridGetDiskMax, 4},
    {"ds_grid_get_disk_mean", F_GridGetDiskMean, 4},
    {"ds_grid_value_exists", F_GridValueExists, 6},
    {"ds_grid_value_x", F_GridValueX, 6},
    {"ds_grid_value_y", F_GridValueY, 6},
    {"ds_grid_value_disk_exists", F_GridValueDiskExists, 5},
    {"ds_grid_value_disk_x", F_GridValueDiskX, 5},
    {"ds_grid_value_disk_y", F_GridValueDiskY, 5},
    {"ds_grid_shuffle", F_GridShuffle, 1},
    {"ds_grid_sort", F_GridSort, 3},
    {"ds_grid_write", F_GridWrite, 1},
    {"ds_grid_read", F_GridRead, BuiltinArgs(2, 3)},
};

}  // namespace

// Every routine here reads its arguments alone (DS_ARGS names no self).
void DS_RegisterBuiltins()
{
    // Builtin_Register's answer is one past the new entry's id, hence the -1: an answer of 41
    // means entry 40. Builtin_SetSelfUnread wants the id itself, as replace_accessor shows.
    for (const DsBuiltinRow& row : DS_BUILTINS)
        Builtin_SetSelfUnread(Builtin_Register(row.name, row.routine, row.argCount, 1) - 1);
}

namespace {

// Puts another routine behind a name that is already registered, then marks the entry again as not
// reading self. The id is used only when Builtin_Find succeeds, so the initial -1 never reaches
// the marking call.
void replace_accessor(const char* name, BuiltinRoutine routine)
{
    Builtin_Replace(name, routine);
    int id = -1;
    if (Builtin_Find(name, &id)) Builtin_SetSelfUnread(id);
}

}  // namespace

void DS_SetGridAccessors(bool runtimeChecks)
{
    // The flag and the two accessors are switched together so that they always agree.
    // DS_RegisterBuiltins has to run first, because the names must exist to be replaced. The call
    // can be repeated with either value; ds_grid_set_pre and ds_grid_set_post keep their checked
    // routines in both modes.
    RuntimeChecksFlag = runtimeChecks;
    replace_accessor("ds_grid_set", runtimeChecks ? F_GridSet : DS_Grid_SetUnchecked);
    replace_accessor("ds_grid_get", runtimeChecks ? F_GridGet : DS_Grid_GetUnchecked);
}

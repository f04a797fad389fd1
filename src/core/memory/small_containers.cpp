#include "core/memory/small_containers.h"

#include <cstdarg>
#include <cstring>

void* Code_Alloc(size_t size) { return MM_ALLOC(size); }
void* Code_Realloc(void* block, size_t size) { return MM_REALLOC(block, size); }
void Code_Free(void* block) { MM_FREE(block); }

void cARRAY_MEMORY::SetLength(int32_t n)
{
    if (n < 0) return;
    if (n == 0) {
        if (items != nullptr) {
            for (int32_t i = 0; i < count; ++i) {
                if (MemoryManager_IsAllocated(items[i])) MM_FREE(items[i]);
                items[i] = nullptr;
            }
            MM_FREE(items);
        }
        items = nullptr;
        count = 0;
        return;
    }
    items = static_cast<void**>(Code_Realloc(items, sizeof(void*) * static_cast<size_t>(n)));
    count = n;
}

RingLink* RingList::PushFront(RingLink* link)
{
    if (head.next == link) return link;
    RingLink* first = head.next;
    link->next = first;
    link->prev = &head;
    head.next = link;
    first->prev = link;
    link->list = this;
    return link;
}

void Array_CreateResult(RValue* result, int count, ...)
{
    if (result->IsHeavy()) RValue_Free(result);
    RValue_SetUndefined(*result);
    result->kind = VALUE_ARRAY;
    RValueArray* record = RValueArray_Create(result);
    result->pArray = record;
    if (count < 0) count = 0;
    record->rows = static_cast<RValueArrayRow*>(MM_ALLOC_CLEAR(sizeof(RValueArrayRow)));
    record->rowCount = 1;
    if (count == 0) return;
    auto* elements = static_cast<RValue*>(MM_ALLOC_CLEAR(sizeof(RValue) * static_cast<size_t>(count)));
    va_list values;
    va_start(values, count);
    for (int i = 0; i < count; ++i) elements[i] = RValue_MakeReal(va_arg(values, double));
    va_end(values);
    record->rows[0].elements = elements;
    record->rows[0].count = count;
}

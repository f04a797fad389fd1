// Priority queue storage (two parallel arrays) and its text record.
#include "data/ds/ds_priority.h"

#include <utility>

#include "core/streams/byte_stream.h"
#include "core/memory/memory.h"

namespace {
constexpr int32_t PRIORITY_TAG = 502;
constexpr int32_t PRIORITY_TAG_OLDER = 501;
}  // namespace

CDS_Priority::~CDS_Priority() { Clear(); }

void CDS_Priority::Reserve(int32_t capacity)
{
    if (capacity <= m_capacity) return;
    m_values = DsSlots_Grow(m_values, m_capacity, capacity);
    m_priorities = DsSlots_Grow(m_priorities, m_capacity, capacity);
    m_capacity = capacity;
}

void CDS_Priority::Add(const RValue* value, const RValue* priority)
{
    RValue v = RValue_MakeUndefined();
    RValue p = RValue_MakeUndefined();
    DsValue_Assign(&v, value);
    DsValue_Assign(&p, priority);
    if (m_count >= m_capacity) {
        if (int64_t{m_count} + 16 > INT32_MAX) MemoryManager_OutOfMemory(0);
        Reserve(m_count + 16);
    }
    // Moved in: the new slots' old contents were released by the last removal.
    DsValue_Release(&m_values[m_count]);
    DsValue_Release(&m_priorities[m_count]);
    m_values[m_count] = v;
    m_priorities[m_count] = p;
    ++m_count;
}

int32_t CDS_Priority::FindValue(const RValue* value) const
{
    for (int32_t i = 0; i < m_count; ++i) {
        if (Ds_Compare(&m_values[i], value) == 0) return i;
    }
    return -1;
}

int32_t CDS_Priority::Extreme(bool largest) const
{
    if (m_count == 0) return -1;
    int32_t best = 0;
    for (int32_t i = 1; i < m_count; ++i) {
        const int c = Ds_Compare(&m_priorities[i], &m_priorities[best]);
        if (largest ? c > 0 : c < 0) best = i;
    }
    return best;
}

void CDS_Priority::ChangePriority(const RValue* value, const RValue* priority)
{
    const int32_t i = FindValue(value);
    if (i >= 0) DsValue_Assign(&m_priorities[i], priority);
}

RValue* CDS_Priority::FindPriority(const RValue* value)
{
    const int32_t i = FindValue(value);
    return i >= 0 ? &m_priorities[i] : nullptr;
}

RValue* CDS_Priority::FindMin()
{
    const int32_t i = Extreme(false);
    return i >= 0 ? &m_values[i] : nullptr;
}

RValue* CDS_Priority::FindMax()
{
    const int32_t i = Extreme(true);
    return i >= 0 ? &m_values[i] : nullptr;
}

void CDS_Priority::RemoveAt(int32_t index)
{
    DsValue_Release(&m_values[index]);
    DsValue_Release(&m_priorities[index]);
    const int32_t last = m_count - 1;
    if (index != last) {
        m_values[index] = m_values[last];
        m_priorities[index] = m_priorities[last];
    }
    // The moved element must not be released twice.
    m_values[last] = RValue_MakeReal(0.0);
    m_priorities[last] = RValue_MakeReal(0.0);
    --m_count;
}

void CDS_Priority::DeleteValue(const RValue* value)
{
    const int32_t i = FindValue(value);
    if (i >= 0) RemoveAt(i);
}

void CDS_Priority::DeleteMin(RValue* out)
{
    DsValue_Release(out);
    *out = RValue_MakeReal(0.0);
    const int32_t i = Extreme(false);
    if (i < 0) return;
    DsValue_Assign(out, &m_values[i]);
    RemoveAt(i);
}

void CDS_Priority::DeleteMax(RValue* out)
{
    DsValue_Release(out);
    *out = RValue_MakeReal(0.0);
    const int32_t i = Extreme(true);
    if (i < 0) return;
    DsValue_Assign(out, &m_values[i]);
    RemoveAt(i);
}

void CDS_Priority::Clear()
{
    DsSlots_Free(m_values, m_capacity);
    DsSlots_Free(m_priorities, m_capacity);
    m_values = nullptr;
    m_priorities = nullptr;
    m_count = 0;
    m_capacity = 0;
}

void CDS_Priority::Assign(const CDS_Priority* source)
{
    if (source == this) return;
    if (source == nullptr) {
        Clear();
        return;
    }
    Reserve(source->m_capacity);
    for (int32_t i = 0; i < source->m_capacity; ++i) {
        DsValue_Assign(&m_values[i], &source->m_values[i]);
        DsValue_Assign(&m_priorities[i], &source->m_priorities[i]);
    }
    m_count = source->m_count;
}

void CDS_Priority::Mark(DsValueVisitor visit, void* context)
{
    for (int32_t i = 0; i < m_capacity; ++i) {
        visit(&m_values[i], context);
        visit(&m_priorities[i], context);
    }
}

char* CDS_Priority::WriteText() const
{
    CStream stream;
    stream.WriteInt32(PRIORITY_TAG);
    stream.WriteInt32(m_count);
    for (int32_t i = 0; i < m_count; ++i) WriteValue(&stream, &m_priorities[i]);
    for (int32_t i = 0; i < m_count; ++i) WriteValue(&stream, &m_values[i]);
    return Ds_FinishText(&stream);
}

bool CDS_Priority::ReadText(const char* text, bool legacy)
{
    CStream stream;
    if (!Ds_DecodeText(&stream, text)) return false;
    const int32_t tag = stream.ReadInt32();
    if (tag != PRIORITY_TAG && tag != PRIORITY_TAG_OLDER) return false;
    const DsValueForm form = legacy ? DS_FORM_OLDEST : tag == PRIORITY_TAG_OLDER ? DS_FORM_OLDER : DS_FORM_CURRENT;
    int32_t count = 0;
    if (!Ds_ReadCount(&stream, 2 * DS_MIN_VALUE_BYTES, &count)) return false;
    CDS_Priority fresh;
    if (count > 0) fresh.Reserve(count);
    bool ok = true;
    for (int32_t i = 0; i < count && ok; ++i) ok = ReadValue(&fresh.m_priorities[i], &stream, form);
    for (int32_t i = 0; i < count && ok; ++i) ok = ReadValue(&fresh.m_values[i], &stream, form);
    if (!ok) return false;
    fresh.m_count = count;
    Clear();
    std::swap(m_values, fresh.m_values);
    std::swap(m_priorities, fresh.m_priorities);
    std::swap(m_count, fresh.m_count);
    std::swap(m_capacity, fresh.m_capacity);
    return true;
}

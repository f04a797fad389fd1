// Priority queue storage (two parallel arrays) and its text record.
#include "data/ds/ds_priority.h"

#include <bit>
#include <cmath>
#include <iterator>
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
    Track(&m_priorities[m_count - 1], 1);
    UpdateSlot(m_count - 1);
}

int32_t CDS_Priority::FindValue(const RValue* value) const
{
    for (int32_t i = 0; i < m_count; ++i) {
        if (Ds_Compare(&m_values[i], value) == 0) return i;
    }
    return -1;
}

// Of two slots, left below right, the one the scan from slot 0 keeps at the
// trees' precision: a change made while the game's precision differs must
// not leave nodes the next query, at the trees' precision again, believes.
int32_t CDS_Priority::Winner(int32_t left, int32_t right, bool largest) const
{
    if (left < 0) return right;
    if (right < 0) return left;
    const int c = RValue_Compare(&m_priorities[right], &m_priorities[left], m_treeEpsilon);
    return (largest ? c > 0 : c < 0) ? right : left;
}

// The answer by definition; used whenever the trees may not give it.
int32_t CDS_Priority::Scan(bool largest) const
{
    int32_t best = 0;
    for (int32_t i = 1; i < m_count; ++i) {
        const int c = Ds_Compare(&m_priorities[i], &m_priorities[best]);
        if (largest ? c > 0 : c < 0) best = i;
    }
    return best;
}

namespace {

// How two neighbouring numbers among the priorities compare as reals (or
// bools) do, and as a real with an integer does: in single precision.
bool CloseAsReals(double a, double b, double epsilon) { return std::fabs(b - a) <= epsilon; }
bool CloseAsFloats(double a, double b, double epsilon)
{
    const float difference = static_cast<float>(b) - static_cast<float>(a);
    return std::fabs(difference) <= epsilon;
}

}  // namespace

void CDS_Priority::Track(const RValue* priority, int delta) const
{
    if (!m_tracked) return;
    const RValueKind kind = priority->Kind();
    if (kind == VALUE_STRING && priority->pString != nullptr && priority->pString->text != nullptr) {
        m_strings += delta;
        return;
    }
    double number;
    if ((kind == VALUE_REAL || kind == VALUE_BOOL) && !std::isnan(priority->val)) {
        number = priority->val;
        if (kind == VALUE_BOOL) m_bools += delta;
    } else if (kind == VALUE_INT32) {
        number = priority->v32;
        m_integers += delta;
    } else {
        m_unordered += delta;
        return;
    }
    // Distinct neighbours a and b (a < b) compare equal as RValue_Compare
    // has it; no two further apart can while no two neighbours do (rounding
    // to single precision keeps the order too).
    const double epsilon = m_treeEpsilon;
    const auto count = [this, epsilon, delta](double a, double b, int sign) {
        m_closePairs += sign * delta * (CloseAsReals(a, b, epsilon) ? 1 : 0);
        m_closeFloats += sign * delta * (CloseAsFloats(a, b, epsilon) ? 1 : 0);
    };
    auto it = delta > 0 ? m_reals.try_emplace(number, 0).first : m_reals.find(number);
    if (delta > 0 ? ++it->second > 1 : --it->second > 0) return;
    const auto next = std::next(it);
    const bool hasPrev = it != m_reals.begin(), hasNext = next != m_reals.end();
    if (hasPrev && hasNext) count(std::prev(it)->first, next->first, -1);
    if (hasPrev) count(std::prev(it)->first, it->first, 1);
    if (hasNext) count(it->first, next->first, 1);
    if (delta < 0) m_reals.erase(it);
}

void CDS_Priority::CountClosePairs() const
{
    m_closePairs = m_closeFloats = 0;
    for (auto it = m_reals.begin(), next = it; it != m_reals.end(); it = next) {
        if (++next == m_reals.end()) break;
        if (CloseAsReals(it->first, next->first, m_treeEpsilon)) ++m_closePairs;
        if (CloseAsFloats(it->first, next->first, m_treeEpsilon)) ++m_closeFloats;
    }
}

// Whether the comparison orders every priority held as a sort would: reals
// (and bools, and infinities) with no two distinct ones within the
// precision; integers among them compared in single precision; strings
// above them all. Bools beside strings or integers, integers beside
// strings, NaN and the other kinds compare without such an order.
bool CDS_Priority::TreesOrderAll() const
{
    if (m_unordered != 0 || m_closePairs != 0) return false;
    if (m_bools != 0 && m_strings != 0) return false;
    return m_integers == 0 || (m_bools == 0 && m_strings == 0 && m_closeFloats == 0);
}

void CDS_Priority::BuildTrees() const
{
    if (!m_tracked) {
        m_reals.clear();
        m_closePairs = m_closeFloats = m_bools = m_strings = m_integers = m_unordered = 0;
        m_tracked = true;
        for (int32_t i = 0; i < m_count; ++i) Track(&m_priorities[i], 1);
    }
    if (m_treeEpsilon != DsEpsilon) {
        m_treeEpsilon = DsEpsilon;
        CountClosePairs();
    }
    m_leaves = static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(m_count > 0 ? m_count : 1)));
    m_smallest.assign(2 * static_cast<size_t>(m_leaves), -1);
    m_largest.assign(2 * static_cast<size_t>(m_leaves), -1);
    for (int32_t i = 0; i < m_count; ++i) m_smallest[m_leaves + i] = m_largest[m_leaves + i] = i;
    for (int32_t n = m_leaves - 1; n >= 1; --n) {
        m_smallest[n] = Winner(m_smallest[2 * n], m_smallest[2 * n + 1], false);
        m_largest[n] = Winner(m_largest[2 * n], m_largest[2 * n + 1], true);
    }
    m_treesValid = true;
}

// The slot's priority (or its presence) changed: its leaf and the path up.
void CDS_Priority::UpdateSlot(int32_t slot)
{
    if (!m_treesValid) return;
    if (slot >= m_leaves) {
        m_treesValid = false;  // outgrown: the next query rebuilds, twice as wide
        return;
    }
    int32_t n = m_leaves + slot;
    m_smallest[n] = m_largest[n] = slot < m_count ? slot : -1;
    for (n /= 2; n >= 1; n /= 2) {
        m_smallest[n] = Winner(m_smallest[2 * n], m_smallest[2 * n + 1], false);
        m_largest[n] = Winner(m_largest[2 * n], m_largest[2 * n + 1], true);
    }
}

int32_t CDS_Priority::Extreme(bool largest) const
{
    if (m_count == 0) return -1;
    if (!(DsEpsilon >= 0)) return Scan(largest);  // a NaN precision: nothing is equal
    if (!m_treesValid || !m_tracked || m_treeEpsilon != DsEpsilon) BuildTrees();
    if (!TreesOrderAll()) return Scan(largest);
    return largest ? m_largest[1] : m_smallest[1];
}

void CDS_Priority::ChangePriority(const RValue* value, const RValue* priority)
{
    const int32_t i = FindValue(value);
    if (i < 0) return;
    Track(&m_priorities[i], -1);
    DsValue_Assign(&m_priorities[i], priority);
    Track(&m_priorities[i], 1);
    UpdateSlot(i);
}

const RValue* CDS_Priority::FindPriority(const RValue* value) const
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
    Track(&m_priorities[index], -1);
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
    UpdateSlot(last);
    if (index != last) UpdateSlot(index);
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
    m_treesValid = false;
    m_reals.clear();
    m_closePairs = m_closeFloats = m_bools = m_strings = m_integers = m_unordered = 0;
    m_tracked = true;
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
    m_treesValid = false;
    // The copy's priorities are the source's: so is their order check.
    m_tracked = source->m_tracked;
    if (m_tracked) {
        m_reals = source->m_reals;
        m_treeEpsilon = source->m_treeEpsilon;
        m_closePairs = source->m_closePairs;
        m_closeFloats = source->m_closeFloats;
        m_bools = source->m_bools;
        m_strings = source->m_strings;
        m_integers = source->m_integers;
        m_unordered = source->m_unordered;
    }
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
    if (!Ds_DecodeText(&stream, text, PRIORITY_TAG, PRIORITY_TAG_OLDER)) return false;
    const int32_t tag = stream.ReadInt32();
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
    m_treesValid = false;
    m_tracked = false;
    return true;
}

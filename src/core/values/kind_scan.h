// A scan of a run of values for the few whose kind asks for work (a
// reference to release, an owned record to follow), four kinds a step: rows
// of numbers, the usual ones, pass in a fraction of a one-by-one loop.
#pragma once

#include <cstddef>
#include <cstdint>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "core/values/rvalue.h"

// The first of the `count` values from `values` whose kind lies in [low,
// low + span) (span a power of two), or `count` where none does.
#if defined(__x86_64__)
// Lanes of four values' kinds that lie in the range (all ones), as
// RValue_FindKind takes it.
inline __m128i RValue_KindLanes(__m128i a, __m128i b, __m128i c, __m128i d, uint32_t low, uint32_t keep)
{
    static_assert(sizeof(RValue) == 16 && offsetof(RValue, kind) == 12, "the kind is a value's last word");
    // The last words of four values side by side.
    const __m128i kinds = _mm_unpackhi_epi64(_mm_unpackhi_epi32(a, b), _mm_unpackhi_epi32(c, d));
    const __m128i masked = _mm_and_si128(kinds, _mm_set1_epi32(int32_t(KIND_MASK)));
    const __m128i off = _mm_and_si128(_mm_sub_epi32(masked, _mm_set1_epi32(int32_t(low))), _mm_set1_epi32(int32_t(keep)));
    return _mm_cmpeq_epi32(off, _mm_setzero_si128());
}
#endif

inline size_t RValue_FindKind(const RValue* values, size_t count, uint32_t low, uint32_t span)
{
    const uint32_t keep = KIND_MASK & ~(span - 1);
    size_t i = 0;
#if defined(__x86_64__)
    for (; i + 4 <= count; i += 4) {
        const auto* at = reinterpret_cast<const __m128i*>(values + i);
        const __m128i found = RValue_KindLanes(_mm_loadu_si128(at), _mm_loadu_si128(at + 1), _mm_loadu_si128(at + 2),
                                               _mm_loadu_si128(at + 3), low, keep);
        if (_mm_movemask_epi8(found) != 0) break;
    }
#endif
    for (; i < count; ++i)
        if ((((values[i].kind & KIND_MASK) - low) & keep) == 0) return i;
    return count;
}

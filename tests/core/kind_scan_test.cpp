// The scan for values of a range of kinds, four a step with a one-by-one
// tail: every length and position against the kinds around the range.
#include <gtest/gtest.h>

#include <vector>

#include "core/values/kind_scan.h"
#include "core/values/rvalue.h"

namespace {

RValue value_of_kind(uint32_t kind, uint64_t bits)
{
    RValue v;
    v.v64 = bits;
    v.flags = 0xFFFFFFFFu;  // flags never count
    v.kind = kind;
    return v;
}

TEST(KindScan, FindsTheFirstValueOfTheRangeAtEveryLengthAndPosition)
{
    struct Range {
        uint32_t low, span;
        std::vector<uint32_t> in, out;
    };
    // The heavy kinds (a release), arrays alone (an owner to follow); the
    // kinds next to them, Unset and bits above the kind's mask are outside.
    const Range ranges[] = {
        {VALUE_STRING, 4, {VALUE_STRING, VALUE_ARRAY, VALUE_PTR, VALUE_VEC3, VALUE_ARRAY | 0x7F000000u},
         {VALUE_REAL, VALUE_UNDEFINED, VALUE_INT32, VALUE_BOOL, VALUE_UNSET, VALUE_REAL | 0xFF000000u}},
        {VALUE_ARRAY, 1, {VALUE_ARRAY, VALUE_ARRAY | 0x01000000u}, {VALUE_STRING, VALUE_PTR, VALUE_REAL, VALUE_UNSET}},
    };
    for (const Range& range : ranges) {
        for (size_t length = 0; length <= 13; ++length) {
            for (const uint32_t other : range.out) {
                std::vector<RValue> row(length, value_of_kind(other, 0x1234));
                EXPECT_EQ(RValue_FindKind(row.data(), length, range.low, range.span), length) << length << " " << other;
                for (size_t at = 0; at < length; ++at) {
                    for (const uint32_t kind : range.in) {
                        std::vector<RValue> marked = row;
                        marked[at] = value_of_kind(kind, at);
                        // A second one later: the first is answered.
                        if (at + 2 < length) marked[at + 2] = value_of_kind(kind, 0);
                        EXPECT_EQ(RValue_FindKind(marked.data(), length, range.low, range.span), at)
                            << "length " << length << " at " << at << " kind " << kind;
                    }
                }
            }
        }
    }
}

}  // namespace

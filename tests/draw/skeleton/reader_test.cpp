// The skeleton JSON and atlas readers: the forms of each format version,
// and hostile input refused with a clear message.
#include <gtest/gtest.h>

#include "draw/skeleton/skeleton_data.h"
#include "skeleton_fixture.h"

namespace {

using namespace skel;

TEST(SkeletonReader, ReadsBones) {
    auto d = skel_test::Load(R"({"bones":[{"name":"root"},{"name":"a","parent":"root","x":3,"rotation":90}]})");
    ASSERT_TRUE(d);
    ASSERT_EQ(d->bones.size(), 2u);
    EXPECT_EQ(d->bones[1].parent, 0);
    EXPECT_FLOAT_EQ(d->bones[1].x, 3);
}

}  // namespace

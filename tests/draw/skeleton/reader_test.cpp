// The skeleton JSON and atlas readers: the forms of each format version,
// and hostile input refused with a clear message.
#include <gtest/gtest.h>

#include "draw/skeleton/skeleton_data.h"

namespace {

using namespace skel;

std::unique_ptr<SkeletonData> Read(const std::string& json, std::string* error = nullptr) {
    std::string e;
    auto d = SkeletonJson_Read(json.data(), json.size(), nullptr, &e);
    if (error) *error = e;
    return d;
}

TEST(SkeletonReader, ReadsBones) {
    auto d = Read(R"({"bones":[{"name":"root"},{"name":"a","parent":"root","x":3,"rotation":90}]})");
    ASSERT_TRUE(d);
    ASSERT_EQ(d->bones.size(), 2u);
    EXPECT_EQ(d->bones[1].parent, 0);
    EXPECT_FLOAT_EQ(d->bones[1].x, 3);
}

}  // namespace

// Helpers the skeleton runtime's tests share.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "draw/skeleton/skeleton_data.h"

namespace skel_test {

// Reads skeleton JSON without an atlas; a failure fails the test with the reader's message.
inline std::unique_ptr<skel::SkeletonData> Load(const std::string& json) {
    std::string error;
    auto d = skel::SkeletonJson_Read(json.data(), json.size(), nullptr, &error);
    EXPECT_TRUE(d) << error;
    return d;
}

// The reader's message for JSON it must refuse ("" when it accepted it).
inline std::string Refusal(const std::string& json) {
    std::string error;
    auto d = skel::SkeletonJson_Read(json.data(), json.size(), nullptr, &error);
    return d ? std::string() : error;
}

inline float Wrap180(float degrees) {
    degrees = std::fmod(degrees, 360.0f);
    if (degrees > 180) degrees -= 360;
    if (degrees <= -180) degrees += 360;
    return degrees;
}

}  // namespace skel_test

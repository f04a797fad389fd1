// Shared fixture of the math, string, geometry and array routine tests: the
// generator, the epsilon, the fetchers' scratch and the error machinery start
// clean, and reports are recorded with their fatal flag.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/maths/math_epsilon.h"
#include "core/maths/random.h"
#include "core/values/rvalue.h"
#include "../support/error_sink.h"

struct RecordedReport {
    std::string text;
    bool fatal;
};

inline std::vector<RecordedReport>& math_reports()
{
    static std::vector<RecordedReport> reports;
    return reports;
}

class MathTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset()
    {
        Random_Reset();
        Math_ResetEpsilon();
        Fetch_Reset();
        ArrayIndexError_Reset();
        Error_Reset();
        math_reports().clear();
        error_sink::Install([](const char* text, bool fatal) { math_reports().push_back({text, fatal}); });
        Error_Settings().dialogEnabled = false;
    }

    static std::vector<std::string> report_texts()
    {
        std::vector<std::string> texts;
        for (const auto& r : math_reports()) texts.push_back(r.text);
        return texts;
    }
};

// A value that owns what it holds and releases it when it goes.
struct Held {
    RValue v = RValue_MakeUndefined();
    Held() = default;
    explicit Held(double d) { v = RValue_MakeReal(d); }
    explicit Held(const char* text) { RValue_SetString(&v, text); }
    ~Held() { RValue_Free(&v); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    std::string text() const
    {
        const char* t = RValue_GetStringText(&v);
        return t != nullptr ? t : "";
    }
};

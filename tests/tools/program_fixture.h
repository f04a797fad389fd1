// The built datafile and runner programs run from a test: each test gets a
// folder of its own, and a run answers the exit status and both outputs;
// PNG images of one colour for the manifests' art.
#pragma once

#include <gtest/gtest.h>

#include "../support/child_process.h"
#include "core/memory/memory.h"
#include "gfx/images/image_codecs.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

struct Result {
    int status;
    std::string out, err;
};

inline std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A w x h PNG of one colour given as bytes R, G, B, A.
inline std::vector<uint8_t> SolidPNG(int w, int h, uint32_t rgba)
{
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(rgba >> (24 - 8 * (i % 4)));
    uint8_t* png = nullptr;
    size_t size = 0;
    EXPECT_TRUE(PNG_Encode(pixels.data(), w, h, &png, &size));
    std::vector<uint8_t> bytes(png, png + size);
    MM_FREE(png);
    return bytes;
}

// A text as the inside of a JSON string (code texts of manifests).
inline std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

struct ProgramRunTest : ::testing::Test {
    std::filesystem::path dir;

    void SetUp() override
    {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::path(testing::TempDir()) /
              (std::string(test->test_suite_name()) + "_" + test->name() + "_" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Without a display: a failing runner would otherwise wait on an error box
    // (shown through a dialog program where one is installed).
    Result Run(const std::string& program, const std::string& args, double deadline = 120)
    {
        const std::filesystem::path out = dir / "stdout.txt", err = dir / "stderr.txt";
        const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY '" + program + "' " + args + " >'" +
                                    out.string() + "' 2>'" + err.string() + "'";
        const int raw = child_process::Run(command, deadline);
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadAll(out), ReadAll(err)};
    }
    static std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }
};

// The start-up moves of '@' files in a scratch working folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "os/files/at_files.h"

namespace fs = std::filesystem;

namespace {

struct AtFilesTest : ::testing::Test {
    fs::path root;
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("at_files_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "work");
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path Work() const { return root / "work"; }
    void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    std::string Read(const fs::path& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(AtFilesTest, NamesSpellTheirFoldersAndOnlySafeOnesMove)
{
    Write(Work() / "a@b@c", "abc");
    Write(Work() / "top@x", "x");
    fs::create_directory(Work() / "top");  // an existing folder is used as it is
    Write(Work() / "plain", "p");
    fs::create_directory(Work() / "dir@y");
    const char* refused[] = {"..@escape", ".@z", "@lead", "trail@", "a@@b", "up@..@out"};
    for (const char* name : refused) Write(Work() / name, "r");

    EXPECT_EQ(OS_MoveAtFiles(Work().c_str()), 2);
    EXPECT_EQ(Read(Work() / "a" / "b" / "c"), "abc");
    EXPECT_EQ(Read(Work() / "top" / "x"), "x");
    EXPECT_FALSE(fs::exists(Work() / "a@b@c"));
    EXPECT_TRUE(fs::exists(Work() / "plain"));
    EXPECT_TRUE(fs::is_directory(Work() / "dir@y"));  // folders stay
    for (const char* name : refused) EXPECT_TRUE(fs::exists(Work() / name)) << name;
    EXPECT_FALSE(fs::exists(root / "escape"));
}

TEST_F(AtFilesTest, NeverOverwritesNorFollowsLinksOut)
{
    fs::create_directory(Work() / "d");
    Write(Work() / "d" / "f", "old");
    Write(Work() / "d@f", "new");
    fs::create_directory(root / "outside");
    fs::create_directory_symlink(root / "outside", Work() / "link");
    Write(Work() / "link@g", "g");
    fs::create_symlink(Work() / "d" / "f", Work() / "sym@h");

    EXPECT_EQ(OS_MoveAtFiles(Work().c_str()), 0);
    EXPECT_EQ(Read(Work() / "d" / "f"), "old");
    EXPECT_EQ(Read(Work() / "d@f"), "new");
    EXPECT_FALSE(fs::exists(root / "outside" / "g"));
    EXPECT_TRUE(fs::is_symlink(Work() / "sym@h"));
    EXPECT_EQ(OS_MoveAtFiles((root / "missing").c_str()), 0);
}

}  // namespace

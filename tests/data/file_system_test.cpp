// Whole-file and folder built-ins: queries over the save area and the bundle,
// changes only in the save area, the file search, the path-part functions,
// programs and parameters.
#include "data/file_system.h"

#include <sys/stat.h>

#include "data_test_support.h"
#include "runner/base/command_line.h"
#include "script/variables/builtin_variables.h"

namespace {

using FileSystemTest = DataTest;

TEST_F(FileSystemTest, ExistsDeleteRename)
{
    // One file sits only in the bundle and the other only in the save area, so the two checks that
    // answer 1 show that file_exists looks in both places.
    WriteFile(game / "shipped.txt", "s");
    WriteFile(save / "mine.txt", "m");
    fs::create_directories(save / "folder");
    EXPECT_EQ(CallReal("file_exists", {Text("shipped.txt")}), 1);
    EXPECT_EQ(CallReal("file_exists", {Text("mine.txt")}), 1);
    // The folder is there in the save area, yet file_exists answers 0 because it counts files and
    // not folders.
    EXPECT_EQ(CallReal("file_exists", {Text("folder")}), 0);
    EXPECT_EQ(CallReal("file_exists", {Text("none.txt")}), 0);

    // A file only the bundle has is left alone and the result stays undefined.
    RValue r = Call("file_delete", {Text("shipped.txt")});
    EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
    EXPECT_TRUE(fs::exists(game / "shipped.txt"));

    // With other.txt in place the first rename has an occupied target and answers 0. mine.txt has
    // to survive that refusal, since the next rename moves it.
    WriteFile(save / "other.txt", "o");
    EXPECT_EQ(CallReal("file_rename", {Text("mine.txt"), Text("other.txt")}), 0);  // no overwrite
    EXPECT_EQ(CallReal("file_rename", {Text("mine.txt"), Text("renamed.txt")}), 1);
    EXPECT_EQ(ReadFile(save / "renamed.txt"), "m");
    EXPECT_EQ(CallReal("file_delete", {Text("renamed.txt")}), 1);
    EXPECT_FALSE(fs::exists(save / "renamed.txt"));
    // A source found only in the bundle gives undefined, as file_delete does, which a script can
    // tell apart from the 0 of an occupied target.
    EXPECT_EQ(Call("file_rename", {Text("shipped.txt"), Text("x.txt")}).Kind(), VALUE_UNDEFINED);
}

TEST_F(FileSystemTest, Copy)
{
    WriteFile(game / "levels/one.lvl", "LEVEL");
    // file_copy answers 0 for success and -1 for failure, unlike the 1 and 0 of file_rename. The
    // folder "copies" does not exist yet, so the copy also has to create it.
    EXPECT_EQ(CallReal("file_copy", {Text("levels/one.lvl"), Text("copies/one.lvl")}), 0);
    EXPECT_EQ(ReadFile(save / "copies/one.lvl"), "LEVEL");
    // Onto itself the file keeps its content.
    EXPECT_EQ(CallReal("file_copy", {Text("copies/one.lvl"), Text("copies/one.lvl")}), 0);
    EXPECT_EQ(ReadFile(save / "copies/one.lvl"), "LEVEL");
    EXPECT_EQ(CallReal("file_copy", {Text("none.lvl"), Text("x.lvl")}), -1);
    EXPECT_TRUE(error_console.Has("Unable to open source file none.lvl\n"));
    // The source is the one that copied well above, so this -1 can only come from the destination,
    // an absolute path outside the save area.
    EXPECT_EQ(CallReal("file_copy", {Text("levels/one.lvl"), Text("/etc/x.lvl")}), -1);
    EXPECT_TRUE(error_console.Has("Unable to open destination file /etc/x.lvl\n"));
}

// A file past what a buffer counts (2 GiB) is copied a block at a time, as
// any other: it was refused as a source that cannot be opened. Its holes
// stay holes, so the copy of a sparse file writes its data alone.
TEST_F(FileSystemTest, AFileOfAnySizeIsCopied)
{
    // 2^31 + 5 is 2147483653, which is 6 more than a signed 32-bit count can hold.
    const uint64_t size = (uint64_t(1) << 31) + 5;
    WriteFile(save / "huge.bin", "");
    // Growing the file by resize writes no data, so on a file system with sparse files everything
    // between the two marks written below is a hole.
    fs::resize_file(save / "huge.bin", size);
    {
        // Opening for reading and writing together keeps the existing length; opening for output
        // alone would cut the file back to zero bytes. The inner scope closes the stream, so both
        // marks are flushed before the copy starts.
        std::fstream out(save / "huge.bin", std::ios::binary | std::ios::in | std::ios::out);
        out.write("head", 4);
        out.seekp(std::streamoff(size - 4)).write("tail", 4);
    }
    EXPECT_EQ(CallReal("file_copy", {Text("huge.bin"), Text("copy.bin")}), 0);
    ASSERT_EQ(fs::file_size(save / "copy.bin"), size);
    std::ifstream in(save / "copy.bin", std::ios::binary);
    // The middle buffer starts as ones, because a read that failed and left zeros there would look
    // just like a hole.
    char head[4] = {}, tail[4] = {}, middle[4] = {1, 1, 1, 1};
    in.read(head, 4);
    in.seekg(std::streamoff(size / 2)).read(middle, 4);
    in.seekg(std::streamoff(size - 4)).read(tail, 4);
    EXPECT_EQ(std::string(head, 4), "head");
    EXPECT_EQ(std::string(middle, 4), std::string(4, '\0'));
    EXPECT_EQ(std::string(tail, 4), "tail");
    struct stat st {};
    ASSERT_EQ(stat((save / "copy.bin").c_str(), &st), 0);
    // st_blocks counts units of 512 bytes. A copy with its holes filled would take about 2 GiB,
    // far above the 64 MiB allowed here, while eight bytes of data stay far below it.
    EXPECT_LT(int64_t(st.st_blocks) * 512, int64_t(64) << 20) << "the holes were written";
}

TEST_F(FileSystemTest, Folders)
{
    EXPECT_EQ(CallReal("directory_create", {Text("a/b/c")}), 1);
    EXPECT_TRUE(fs::is_directory(save / "a/b/c"));
    EXPECT_EQ(CallReal("directory_exists", {Text("a/b")}), 1);
    fs::create_directories(game / "music");
    EXPECT_EQ(CallReal("directory_exists", {Text("music")}), 1);

    // Lines left by earlier calls are dropped, so the message checked below must come from this
    // query. A path outside both areas answers 0 and is reported, although nothing is being saved.
    error_console.lines.clear();
    EXPECT_EQ(CallReal("directory_exists", {Text((root / "home").c_str())}), 0);
    EXPECT_TRUE(error_console.Has("Error! not allowing save with filename '" + home.string() + "'\n"));

    // The tree delete never follows a link out of the save area.
    WriteFile(root / "outside/keep.txt", "keep");
    WriteFile(save / "a/b/file.txt", "x");
    // A read-only file inside the tree must not stop the delete: on POSIX, removing a name needs
    // write permission on its folder, not on the file.
    fs::permissions(save / "a/b/file.txt", fs::perms::owner_read);
    fs::create_directory_symlink(root / "outside", save / "a/link");
    Invoke("directory_destroy", {Text("a")});
    EXPECT_FALSE(fs::exists(save / "a"));
    EXPECT_EQ(ReadFile(root / "outside/keep.txt"), "keep");
    Invoke("directory_destroy", {Text("music")});  // only in the bundle: untouched
    EXPECT_TRUE(fs::is_directory(game / "music"));
}

TEST_F(FileSystemTest, FindListsTheSaveAreaFirstAndEachNameOnce)
{
    WriteFile(save / "a.txt", "1");
    WriteFile(game / "a.txt", "2");
    WriteFile(game / "b.txt", "3");
    WriteFile(game / "c.dat", "4");
    // This folder matches the mask "*.txt", so only the attribute argument decides whether it is
    // listed: it is left out with 0 and comes last with 16.
    fs::create_directories(game / "d.txt");
    EXPECT_EQ(CallText("file_find_first", {Text("*.txt"), Real(0)}), "a.txt");
    EXPECT_EQ(CallText("file_find_next"), "b.txt");
    EXPECT_EQ(CallText("file_find_next"), "");
    Invoke("file_find_close");

    EXPECT_EQ(CallText("file_find_first", {Text("*.txt"), Real(16)}), "a.txt");
    EXPECT_EQ(CallText("file_find_next"), "b.txt");
    EXPECT_EQ(CallText("file_find_next"), "d.txt");
    // The search before this one was neither closed nor run to its empty answer; a new
    // file_find_first still starts its own list from the beginning.
    EXPECT_EQ(CallText("file_find_first", {Text("*.*"), Real(0)}), "a.txt");
    EXPECT_EQ(CallText("file_find_next"), "b.txt");
    EXPECT_EQ(CallText("file_find_next"), "c.dat");

    // Setting the permissions to owner_read alone removes every write bit. a.txt also fits "?.txt"
    // but stays writable, so the search with attribute 1 passes over it.
    fs::permissions(game / "b.txt", fs::perms::owner_read);
    EXPECT_EQ(CallText("file_find_first", {Text("?.txt"), Real(1)}), "b.txt");  // read-only files only
    // A mask of 0 asks for no attribute, so the answer is 1 for a file that exists and 0 for a
    // missing one.
    EXPECT_EQ(CallReal("file_attributes", {Text("b.txt"), Real(0)}), 1);
    EXPECT_EQ(CallReal("file_attributes", {Text("none"), Real(0)}), 0);

    EXPECT_EQ(CallText("file_find_first", {Text("*.none"), Real(0)}), "");
    EXPECT_EQ(CallText("file_find_next"), "");
}

TEST_F(FileSystemTest, PathParts)
{
    // Both separators count, and filename_path keeps the last one where filename_dir drops it. The
    // extension starts at the last dot even when that dot is in a folder name, so "dir.v2\file"
    // gives ".v2\file". A bare name that matches no file has an empty path and folder.
    struct Case {
        const char* builtin;
        const char* path;
        const char* expected;
    } cases[] = {
        {"filename_path", "a\\b\\c.txt", "a\\b\\"},
        {"filename_dir", "a\\b\\c.txt", "a\\b"},
        {"filename_name", "a\\b\\c.txt", "c.txt"},
        {"filename_ext", "a\\b\\c.txt", ".txt"},
        {"filename_path", "a/b/c.txt", "a/b/"},
        {"filename_dir", "a/b/c.txt", "a/b"},
        {"filename_name", "a/b/c.txt", "c.txt"},
        {"filename_ext", "dir.v2\\file", ".v2\\file"},
        {"filename_ext", "noext", ""},
        {"filename_drive", "C:\\x", "C:"},
        {"filename_drive", "/x", ""},
        {"filename_path", "unknown.txt", ""},
        {"filename_dir", "unknown.txt", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CallText(c.builtin, {Text(c.path)}), c.expected) << c.builtin << " " << c.path;

    // Once the bare name exists in the bundle, the same two functions answer the bundle's folder
    // instead of an empty text.
    WriteFile(game / "here.txt", "x");
    EXPECT_EQ(CallText("filename_path", {Text("here.txt")}), game.string() + "/");
    EXPECT_EQ(CallText("filename_dir", {Text("here.txt")}), game.string());

    // The old extension is replaced, dot included, by the new text exactly as given, so "a.txt"
    // with "png" becomes "apng". A dot is added only when the path had none and the new text is
    // not empty: "a" with "png" becomes "a.png". An empty path stays empty.
    struct Ext {
        const char* path;
        const char* ext;
        const char* expected;
    } exts[] = {{"a.txt", ".png", "a.png"}, {"a.txt", "png", "apng"}, {"a", "png", "a.png"}, {"a", ".png", "a.png"},
                {"a", "", "a"}, {"", "png", ""}};
    for (const Ext& e : exts)
        EXPECT_EQ(CallText("filename_change_ext", {Text(e.path), Text(e.ext)}), e.expected) << e.path << " " << e.ext;

    RValue nothing = RValue_MakeUndefined();
    nothing.kind = VALUE_STRING;  // a string without text
    error_sink::ExpectFatal expect("null string passed to filename_path");
    Invoke("filename_path", {nothing});
    EXPECT_TRUE(ErrorReported("null string passed to filename_path"));
}

TEST_F(FileSystemTest, ProgramsEnvironmentAndParameters)
{
    // The spaces in the name are the point: split at them, the argument would make touch create
    // other files and the target would be missing.
    const std::string target = (save / "made by touch").string();
    // touch creates no folders, so the save area has to exist before the program runs.
    fs::create_directories(save);
    EXPECT_EQ(CallReal("execute_program", {Text("touch"), Text(("\"" + target + "\"").c_str()), Real(1)}), 0);
    EXPECT_TRUE(fs::exists(target));  // one argument, no shell splitting it
    EXPECT_EQ(CallReal("execute_program", {Text("/no/such/program"), Text(""), Real(1)}), -1);
    EXPECT_TRUE(error_console.Has("Cannot execute /no/such/program\n"));

    // The environment belongs to the whole process, so the variable is removed again after the
    // reads to keep it from later tests.
    setenv("DATA_TEST_VARIABLE", "value", 1);
    EXPECT_EQ(CallText("environment_get_variable", {Text("DATA_TEST_VARIABLE")}), "value");
    EXPECT_EQ(CallText("environment_get_variable", {Text("DATA_TEST_UNSET_VARIABLE")}), "");
    unsetenv("DATA_TEST_VARIABLE");

    // The settings are shared by the process. They are reset first so that only the values set
    // here count, and again at the end so that later tests do not inherit them.
    Runner_ResetSettings();
    Runner_Settings().exe_path = "/games/runner";
    Runner_ParseCommandLine("-game \"my game.win\" -x");
    // The program itself is counted: "/games/runner", "-game", "my game.win" and "-x" make 4.
    // Valid indexes are therefore 0 to 3, and both 4 and -1 give an empty text.
    EXPECT_EQ(CallReal("parameter_count"), 4);
    EXPECT_EQ(CallText("parameter_string", {Real(0)}), "/games/runner");
    EXPECT_EQ(CallText("parameter_string", {Real(2)}), "my game.win");
    EXPECT_EQ(CallText("parameter_string", {Real(4)}), "");
    EXPECT_EQ(CallText("parameter_string", {Real(-1)}), "");
    Runner_ResetSettings();
}

TEST_F(FileSystemTest, FolderVariables)
{
    // The old families are cleared before the file family is added, as clearing later would drop
    // it again. Variable_BuiltIn_Init then runs with the family in place.
    Variable_BuiltIn_Free();
    Variable_ClearAccessorFamilies();
    File_AddVariableFamily();
    Variable_BuiltIn_Init();
    // TMPDIR has to be set before File_InitTempDirectory, which takes the folder from it.
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    File_InitTempDirectory();
    // The working directory ends in a slash, while the temporary one is given just as TMPDIR
    // spells it.
    const std::pair<const char*, std::string> cases[] = {
        {"game_save_id", SaveText()},
        {"working_directory", game.string() + "/"},
        {"temp_directory", (root / "tmp").string()},
    };
    for (const auto& [name, expected] : cases) {
        RValue out = RValue_MakeUndefined();
        ASSERT_TRUE(Variable_GetValue(nullptr, Variable_FindBuiltin(name), ARRAY_INDEX_NO_INDEX, &out)) << name;
        EXPECT_STREQ(RValue_GetStringText(&out), expected.c_str()) << name;
        // The compared text belongs to the value, so the value is freed only after the check, once
        // in each pass.
        RValue_Free(&out);
    }
    // The temporary folder is worked out again without the variable, so later tests are not left
    // with a path under this test's root.
    unsetenv("TMPDIR");
    File_InitTempDirectory();
    Variable_BuiltIn_Free();
    Variable_ClearAccessorFamilies();
}

}  // namespace

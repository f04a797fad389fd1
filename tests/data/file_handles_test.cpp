// Text, binary and legacy file handles: what reaches the disk and when, line
// ends, byte-order marks, the handle limits and the misuse messages.
#include "data/file_handles.h"
#include "core/memory/size_limits.h"
#include "data/buffer.h"
#include "data_test_support.h"

namespace {

using FileHandleTest = DataTest;

TEST_F(FileHandleTest, WrittenClosedAndReopenedByNameFromAFolderHoldingTheSaveArea)
{
    unsetenv("XDG_DATA_HOME");
    LoadSave_SetGame((game / "data.win").c_str(), "duel");
    fs::current_path(home);  // HOME holds ~/.local/share/duel
    const double w = CallReal("file_text_open_write", {Text("progress.txt")});
    ASSERT_GE(w, 1);
    Invoke("file_text_write_string", {Real(w), Text("level 3")});
    Invoke("file_text_close", {Real(w)});
    EXPECT_EQ(ReadFile(home / ".local/share/duel/progress.txt"), "level 3");

    const double r = CallReal("file_text_open_read", {Text("progress.txt")});
    ASSERT_GE(r, 1);
    EXPECT_EQ(CallText("file_text_read_string", {Real(r)}), "level 3");
    Invoke("file_text_close", {Real(r)});

    // The binary family by name, then through the path it resolved to.
    const double b = CallReal("file_bin_open", {Text("blob.bin"), Real(1)});
    Invoke("file_bin_write_byte", {Real(b), Real(7)});
    Invoke("file_bin_close", {Real(b)});
    const double b2 = CallReal("file_bin_open", {Text("blob.bin"), Real(2)});
    EXPECT_EQ(CallReal("file_bin_read_byte", {Real(b2)}), 7);
    Invoke("file_bin_write_byte", {Real(b2), Real(8)});
    Invoke("file_bin_close", {Real(b2)});
    EXPECT_EQ(ReadFile(home / ".local/share/duel/blob.bin"), std::string("\x07\x08"));
    EXPECT_TRUE(data_errors().empty());
}

TEST_F(FileHandleTest, ReadingLinesOfACrLfFile)
{
    WriteFile(game / "lines.txt", "a b\r\nc");
    const double h = CallReal("file_text_open_read", {Text("lines.txt")});
    EXPECT_EQ(CallText("file_text_read_string", {Real(h)}), "a b");
    EXPECT_EQ(CallReal("file_text_eoln", {Real(h)}), 1);
    EXPECT_EQ(CallText("file_text_read_string", {Real(h)}), "");
    EXPECT_EQ(CallText("file_text_readln", {Real(h)}), "\r\n");
    EXPECT_EQ(CallReal("file_text_eof", {Real(h)}), 0);
    EXPECT_EQ(CallText("file_text_read_string", {Real(h)}), "c");
    EXPECT_EQ(CallReal("file_text_eof", {Real(h)}), 1);
    EXPECT_EQ(CallText("file_text_read_string", {Real(h)}), "");
    Invoke("file_text_close", {Real(h)});

    WriteFile(game / "numbers.txt", "  12.5\n-3e2 x");
    const double n = CallReal("file_text_open_read", {Text("numbers.txt")});
    EXPECT_EQ(CallReal("file_text_read_real", {Real(n)}), 12.5);
    EXPECT_EQ(CallReal("file_text_read_real", {Real(n)}), -300);
    EXPECT_EQ(CallReal("file_text_read_real", {Real(n)}), 0);  // no number: 0, nothing consumed
    EXPECT_EQ(CallText("file_text_read_string", {Real(n)}), "x");
    Invoke("file_text_close", {Real(n)});
}

TEST_F(FileHandleTest, WritingTextMakesCrLf)
{
    const double h = CallReal("file_text_open_write", {Text("out/t.txt")});
    Invoke("file_text_write_string", {Real(h), Text("one\ntwo\r\n")});
    Invoke("file_text_write_real", {Real(h), Real(3)});
    Invoke("file_text_write_real", {Real(h), Real(0.1)});
    Invoke("file_text_writeln", {Real(h)});
    Invoke("file_text_write_string", {Real(h), Text("\nend")});
    EXPECT_FALSE(fs::exists(save / "out/t.txt"));  // nothing reaches the disk before the close
    Invoke("file_text_close", {Real(h)});
    EXPECT_EQ(ReadFile(save / "out/t.txt"), "one\r\ntwo\r\n3 0.1 \r\n\r\nend");
}

TEST_F(FileHandleTest, ByteOrderMarks)
{
    WriteFile(game / "bom.txt", "\xEF\xBB\xBFhi");
    const double h = CallReal("file_text_open_read", {Text("bom.txt")});
    EXPECT_EQ(CallText("file_text_read_string", {Real(h)}), "hi");
    Invoke("file_text_close", {Real(h)});
    const double s = CallReal("file_text_open_from_string", {Text("\xEF\xBB\xBFhi\nthere")});
    EXPECT_EQ(CallText("file_text_read_string", {Real(s)}), "\xEF\xBB\xBFhi");
    Invoke("file_text_readln", {Real(s)});
    EXPECT_EQ(CallText("file_text_read_string", {Real(s)}), "there");
    Invoke("file_text_close", {Real(s)});
    EXPECT_EQ(CallReal("file_text_open_from_string", {Real(5)}), -1);
    EXPECT_TRUE(error_console.Has("ERROR!!! :: wrong type for filename\n"));
}

TEST_F(FileHandleTest, AppendingToABundleFileLeavesItAlone)
{
    WriteFile(game / "log.txt", "old\r\n");
    const double h = CallReal("file_text_open_append", {Text("log.txt")});
    Invoke("file_text_write_string", {Real(h), Text("new\n")});
    Invoke("file_text_close", {Real(h)});
    EXPECT_EQ(ReadFile(game / "log.txt"), "old\r\n");
    EXPECT_EQ(ReadFile(save / "log.txt"), "old\r\nnew\r\n");
}

TEST_F(FileHandleTest, ThirtyOneHandlesPerFamily)
{
    std::vector<double> text, binary;
    for (int i = 0; i < 31; ++i) {
        text.push_back(CallReal("file_text_open_write", {Text(("t" + std::to_string(i)).c_str())}));
        binary.push_back(CallReal("file_bin_open", {Text(("b" + std::to_string(i)).c_str()), Real(1)}));
    }
    EXPECT_EQ(text.front(), 1);
    EXPECT_EQ(text.back(), 31);
    EXPECT_EQ(binary.back(), 31);
    EXPECT_TRUE(data_errors().empty());
    EXPECT_EQ(CallReal("file_text_open_write", {Text("one_more")}), -1);
    EXPECT_EQ(CallReal("file_bin_open", {Text("one_more"), Real(1)}), -1);
    EXPECT_EQ(data_errors(), std::vector<std::string>(2, "Cannot open another file (maximum exceeded)."));
    Invoke("file_text_close", {Real(5)});
    EXPECT_EQ(CallReal("file_text_open_write", {Text("again")}), 5);
}

TEST_F(FileHandleTest, BinaryFiles)
{
    EXPECT_EQ(CallReal("file_bin_open", {Text("missing.bin"), Real(0)}), -1);
    EXPECT_TRUE(error_console.Has("Error opening binary file missing.bin\n"));

    const double h = CallReal("file_bin_open", {Text("data/b.bin"), Real(1)});
    ASSERT_GE(h, 1);
    Invoke("file_bin_write_byte", {Real(h), Real(300)});
    Invoke("file_bin_write_byte", {Real(h), Real(-1)});
    EXPECT_EQ(CallReal("file_bin_size", {Real(h)}), 2);
    EXPECT_EQ(CallReal("file_bin_read_byte", {Real(h)}), 0);  // write-only
    EXPECT_TRUE(ErrorReported("Error reading byte."));
    EXPECT_FALSE(fs::exists(save / "data/b.bin"));
    Invoke("file_bin_close", {Real(h)});
    EXPECT_EQ(ReadFile(save / "data/b.bin"), std::string("\x2C\xFF"));

    // Read-write keeps the content and writes it back; seeks past the end grow it.
    const double rw = CallReal("file_bin_open", {Text("data/b.bin"), Real(2)});
    EXPECT_EQ(CallReal("file_bin_read_byte", {Real(rw)}), 44);
    Invoke("file_bin_seek", {Real(rw), Real(3)});
    Invoke("file_bin_write_byte", {Real(rw), Real(9)});
    EXPECT_EQ(CallReal("file_bin_position", {Real(rw)}), 4);
    EXPECT_EQ(CallReal("file_bin_size", {Real(rw)}), 4);
    Invoke("file_bin_seek", {Real(rw), Real(-5)});
    EXPECT_EQ(CallReal("file_bin_position", {Real(rw)}), 0);
    Invoke("file_bin_rewrite", {Real(rw)});
    EXPECT_EQ(ReadFile(save / "data/b.bin"), std::string("\x2C\xFF\x00\x09", 4));
    Invoke("file_bin_write_byte", {Real(rw), Real(1)});
    Invoke("file_bin_close", {Real(rw)});
    EXPECT_EQ(ReadFile(save / "data/b.bin"), std::string("\x01"));

    // Read-only never writes; reading past the end reports.
    const double r = CallReal("file_bin_open", {Text("data/b.bin"), Real(0)});
    Invoke("file_bin_write_byte", {Real(r), Real(5)});
    EXPECT_EQ(CallReal("file_bin_read_byte", {Real(r)}), 1);
    data_errors().clear();
    EXPECT_EQ(CallReal("file_bin_read_byte", {Real(r)}), 0);
    EXPECT_TRUE(ErrorReported("Error reading byte."));
    Invoke("file_bin_close", {Real(r)});
    EXPECT_EQ(ReadFile(save / "data/b.bin"), std::string("\x01"));
}

TEST_F(FileHandleTest, MisuseMessages)
{
    struct Case {
        const char* builtin;
        std::vector<double> args;
        const char* message;
    } cases[] = {
        {"file_text_close", {0}, "Trying to close text file that has not been opened."},
        {"file_text_close", {32}, "Trying to close text file that has not been opened."},
        {"file_text_read_string", {3}, "File is not opened for reading."},
        {"file_text_eof", {-1}, "File is not opened for reading."},
        {"file_text_writeln", {3}, "File not opened for writing."},
        {"file_bin_close", {3}, "Trying to close unopened file."},
        {"file_bin_rewrite", {3}, "Trying to rewrite unopened file."},
        {"file_bin_position", {3}, "File is not opened."},
        {"file_eof", {}, "File is not opened for reading."},
        {"file_read_string", {}, "File not opened for reading."},
        {"file_writeln", {}, "File not opened for writing."},
    };
    for (const Case& c : cases) {
        data_errors().clear();
        std::vector<RValue> args;
        for (double d : c.args) args.push_back(Real(d));
        RValue r = Call(c.builtin, std::move(args));
        EXPECT_EQ(r.Kind(), VALUE_UNDEFINED) << c.builtin;
        EXPECT_EQ(data_errors(), std::vector<std::string>{c.message}) << c.builtin;
    }
    // A free slot in range closes silently; a text handle opened for reading cannot be written.
    data_errors().clear();
    Invoke("file_text_close", {Real(4)});
    EXPECT_TRUE(data_errors().empty());
    const double h = CallReal("file_text_open_from_string", {Text("x")});
    Invoke("file_text_write_string", {Real(h), Text("y")});
    EXPECT_TRUE(ErrorReported("File not opened for writing."));
}

TEST_F(FileHandleTest, RefusedPathsGiveAHandleThatWritesNothing)
{
    const double h = CallReal("file_text_open_write", {Text("/etc/refused.txt")});
    EXPECT_GE(h, 1);
    Invoke("file_text_write_string", {Real(h), Text("x")});
    Invoke("file_text_close", {Real(h)});
    EXPECT_FALSE(fs::exists("/etc/refused.txt"));
    EXPECT_EQ(CallReal("file_text_open_read", {Text("nothing.txt")}), -1);
    EXPECT_TRUE(error_console.Has("ERROR!!! :: Failed to open file: nothing.txt\n"));
}

// A file that is there but cannot be held (past the 2 GiB a buffer counts;
// sparse, so nothing is written or read) is not opened by a mode that reads
// and writes: opened as empty, its close would write over it, or, when only
// the game's folder has it, make a save-area copy of the new text alone that
// hides it from every later read.
TEST_F(FileHandleTest, AFileThatCannotBeHeldIsNotOpenedToBeWrittenOver)
{
    WriteFile(game / "bundled.txt", "");
    fs::resize_file(game / "bundled.txt", (uint64_t(1) << 31) + 5);
    EXPECT_EQ(CallReal("file_text_open_append", {Text("bundled.txt")}), -1);
    EXPECT_TRUE(error_console.Has("ERROR!!! :: Failed to open file: " + (save / "bundled.txt").string() + "\n"));
    Invoke("file_open_append", {Text("bundled.txt")});
    Invoke("file_write_string", {Text("lost")});
    Invoke("file_close");
    EXPECT_FALSE(fs::exists(save / "bundled.txt"));

    const uint64_t size = (uint64_t(1) << 31) + 5;
    WriteFile(save / "huge.bin", "");
    fs::resize_file(save / "huge.bin", size);
    EXPECT_EQ(CallReal("file_bin_open", {Text("huge.bin"), Real(2)}), -1);
    EXPECT_TRUE(error_console.Has("Error opening binary file huge.bin\n"));
    EXPECT_EQ(CallReal("file_bin_open", {Text("huge.bin"), Real(0)}), -1);
    EXPECT_EQ(CallReal("file_text_open_append", {Text("huge.bin")}), -1);
    EXPECT_TRUE(error_console.Has("ERROR!!! :: Failed to open file: " + (save / "huge.bin").string() + "\n"));
    Invoke("file_open_append", {Text("huge.bin")});
    Invoke("file_write_string", {Text("lost")});
    Invoke("file_close");
    EXPECT_EQ(fs::file_size(save / "huge.bin"), size);

    // Opened to be written from nothing, it is replaced as any file is.
    const double w = CallReal("file_bin_open", {Text("huge.bin"), Real(1)});
    ASSERT_GE(w, 1);
    Invoke("file_bin_write_byte", {Real(w), Real(7)});
    Invoke("file_bin_close", {Real(w)});
    EXPECT_EQ(ReadFile(save / "huge.bin"), "\x07");
}

// An open file holds what a file may (it is read in up to 2 GiB), so a
// write that takes it past the 512 MiB of a game's buffers is kept: it was
// dropped without a word, and the close wrote the file back without it. The
// open file is looked at as it stands, without a close's write of half a
// gigabyte.
TEST_F(FileHandleTest, WritesPastTheBufferBoundAreKept)
{
    const int64_t bound = SIZE_MAX_BUFFER_BYTES;
    LoadSaveFile* file = LoadSave_FOpen((save / "big.bin").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    LoadSave_FSeek(file, int32_t(bound), 0);
    EXPECT_EQ(LoadSave_FWriteText(file, "tail"), 4);
    ASSERT_EQ(file->buffer->used_size, bound + 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file->buffer->data) + bound, 4), "tail");
    delete file->buffer;
    delete file;
}

TEST_F(FileHandleTest, LegacySingleFile)
{
    Invoke("file_open_write", {Text("legacy.txt")});
    Invoke("file_write_string", {Text("a\nb")});
    Invoke("file_writeln");
    Invoke("file_write_real", {Real(1.5)});
    Invoke("file_writeln");
    Invoke("file_write_string", {Text("last")});
    Invoke("file_close");
    EXPECT_EQ(ReadFile(save / "legacy.txt"), "a\r\nb\r\n    1.5000\r\nlast");

    Invoke("file_open_read", {Text("legacy.txt")});
    EXPECT_EQ(CallText("file_read_string"), "a");
    EXPECT_EQ(CallText("file_readln"), "b\n");
    EXPECT_EQ(CallReal("file_read_real"), 1.5);
    EXPECT_EQ(CallText("file_read_string"), "");  // the rest of the number's line
    EXPECT_EQ(CallReal("file_eof"), 0);
    EXPECT_EQ(CallText("file_read_string"), "last");
    EXPECT_EQ(CallReal("file_eof"), 1);
    Invoke("file_close");

    Invoke("file_open_append", {Text("legacy.txt")});
    Invoke("file_write_string", {Text("!")});
    Invoke("file_close");
    EXPECT_EQ(ReadFile(save / "legacy.txt"), "a\r\nb\r\n    1.5000\r\nlast!");

    // Names outside the save area and the bundle are not opened.
    WriteFile(root / "outside.txt", "secret");
    Invoke("file_open_read", {Text((root / "outside.txt").c_str())});
    data_errors().clear();
    RValue r = Call("file_read_string");
    EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
    EXPECT_TRUE(ErrorReported("File not opened for reading."));
}

// What a game wrote and never closed is written at the end of the run as its
// close would write it: binary, text and the legacy file alike.
TEST_F(FileHandleTest, ShutdownWritesEveryOpenFileAsItsCloseWould)
{
    const double t = CallReal("file_text_open_write", {Text("t.txt")});
    Invoke("file_text_write_string", {Real(t), Text("kept")});
    const double b = CallReal("file_bin_open", {Text("b.bin"), Real(1)});
    Invoke("file_bin_write_byte", {Real(b), Real(65)});
    File_OpenWrite("legacy.txt");
    File_WriteString("one");
    File_WriteLn();
    File_Shutdown();
    EXPECT_EQ(ReadFile(save / "b.bin"), "A");
    EXPECT_EQ(ReadFile(save / "t.txt"), "kept");
    EXPECT_EQ(ReadFile(save / "legacy.txt"), "one\r\n");
}

}  // namespace

// Every way a game writes a whole file, through the faults of a user's
// machine: the file afterwards is the old one whole or the new one whole.
#include <sys/stat.h>

#include <cstring>

#include "../support/save_faults.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds/ds_engine.h"
#include "data/ds/ds_map.h"
#include "data/json.h"
#include "data/file_handles.h"
#include "data/secure_map.h"
#include "data_test_support.h"

namespace {

using save_faults::Writer;

class SaveFaultTest : public DataTest {
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        DS_Reset();
        Json_RegisterBuiltins();
        fs::create_directories(save);
    }
    void TearDown() override
    {
        DS_Reset();
        DataTest::TearDown();
    }

    std::vector<Writer> Writers()
    {
        const std::string area = save.string() + "/";
        const fs::path bundle = game;
        return {
            {"ini", area + "w.ini",
             [](const std::string& p) {
                 Invoke("ini_open", {Text("w.ini")});
                 Invoke("ini_write_string", {Text("s"), Text("k"), Text(p.c_str())});
                 Invoke("ini_close");
             }},
            {"buffer", area + "w.buf",
             [](const std::string& p) {
                 const int id = Buffer_Create(int32_t(p.size()), BUFFER_FIXED, 1);
                 std::memcpy(Buffer_Get(id)->data, p.data(), p.size());
                 Invoke("buffer_save", {Real(id), Text("w.buf")});
                 Invoke("buffer_delete", {Real(id)});
             }},
            {"text", area + "w.txt",
             [](const std::string& p) {
                 const double h = CallReal("file_text_open_write", {Text("w.txt")});
                 Invoke("file_text_write_string", {Real(h), Text(p.c_str())});
                 Invoke("file_text_close", {Real(h)});
             }},
            {"binary", area + "w.bin",
             [](const std::string& p) {
                 const double h = CallReal("file_bin_open", {Text("w.bin"), Real(1)});
                 for (char c : p) Invoke("file_bin_write_byte", {Real(h), Real(uint8_t(c))});
                 Invoke("file_bin_close", {Real(h)});
             }},
            {"secure_map", area + "w.map",
             [](const std::string& p) {
                 const DsIndex map = DS_Map_Create();
                 DS_Map_AddString(map, "k", p.c_str());
                 Invoke("ds_map_secure_save", {Real(map), Text("w.map")});
                 DS_Map_Destroy(map);
             }},
            {"file_copy", area + "w.copy",
             [bundle](const std::string& p) {
                 // The source sits in the game's folder, made once per payload.
                 const std::string source = "src_" + std::to_string(std::hash<std::string>()(p)) + ".bin";
                 if (!fs::exists(bundle / source)) WriteFile(bundle / source, p);
                 Invoke("file_copy", {Text(source.c_str()), Text("w.copy")});
             }},
        };
    }
};

// Each writer on a full file system and in a read-only folder (one child for
// all of them), killed at random moments of its save, and shared by two
// runners.
TEST_F(SaveFaultTest, EveryWriterLeavesTheOldFileWholeOrTheNewOneWhole)
{
    save_faults::Table table;
    const std::vector<Writer> writers = Writers();
    save_faults::RunSpaceFaults(writers, &table);
    uint32_t seed = 103;
    for (const Writer& w : writers) {
        // Byte by byte through the built-in, the binary file is the slow one.
        const bool slow = w.name == "binary";
        save_faults::RunKills(w, slow ? 16 * 1024 : 128 * 1024, 10, &table, seed++);
        save_faults::RunTwoRunners(w, slow ? 4 * 1024 : 16 * 1024, 5, &table);
    }
    save_faults::Check(table);
}

}  // namespace

namespace {

// A FIFO where a save or a read is looked for: every reader and writer
// answers at once (no one opens the pipe's other end) as for a file that is
// not there, and the pipe stays. Run in a child with a deadline, since the
// fault is a hang.
TEST_F(SaveFaultTest, ANonRegularFileInTheSaveAreaIsRefusedWithoutWaiting)
{
    const std::string fifo = save.string() + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        LineConsole debug;
        DebugConsole = &debug;
        bool ok = true;
        Invoke("ini_open", {Text("pipe")});
        Invoke("ini_write_string", {Text("s"), Text("k"), Text("v")});
        ok &= CallText("ini_close").find("k=") != std::string::npos;
        ok &= CallReal("file_text_open_read", {Text("pipe")}) == -1;
        const double t = CallReal("file_text_open_write", {Text("pipe")});
        Invoke("file_text_write_string", {Real(t), Text("x")});
        Invoke("file_text_close", {Real(t)});
        ok &= CallReal("buffer_load", {Text("pipe")}) == -1;
        File_OpenRead("pipe");
        File_OpenWrite("pipe");
        File_Close();
        ok &= CallReal("file_copy", {Text("pipe"), Text("copy")}) == -1;
        // Each write said why, once.
        int lines = 0;
        for (const std::string& l : debug.lines) lines += l.find("not a regular file") != std::string::npos;
        ok &= lines == 2;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_TRUE(save_faults::Reap(pid, std::chrono::seconds(20), &status)) << "a reader or writer waited on the pipe";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace

// Every way a game writes a whole file, through the faults of a user's
// machine: the file afterwards is the old one whole or the new one whole.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "../support/save_faults.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds/ds_engine.h"
#include "data/ds/ds_map.h"
#include "data/json.h"
#include "data/file_handles.h"
#include "data/secure_map.h"
#include "data/save_area.h"
#include "os/files/files.h"
#include "os/files/input_file.h"
#include "data_test_support.h"

namespace {

using save_faults::Writer;

class SaveFaultTest : public DataTest {
protected:
    void SetUp() override
    {
        // On a memory file system where there is one: the faults are the
        // process's (the page cache outlives a kill), and the flushes of a
        // loaded disk would cost seconds.
        const char* saved = std::getenv("TEST_TMPDIR");
        const std::string before = saved != nullptr ? saved : "";
        if (access("/dev/shm", W_OK) == 0) setenv("TEST_TMPDIR", "/dev/shm/", 1);
        DataTest::SetUp();
        if (saved != nullptr) setenv("TEST_TMPDIR", before.c_str(), 1);
        else unsetenv("TEST_TMPDIR");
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
                 // The built-in found once: a call by name per byte is the cost otherwise.
                 int id = -1;
                 Builtin_Find("file_bin_write_byte", &id);
                 RValue args[2] = {Real(h), Real(0)};
                 RValue* pointers[2] = {&args[0], &args[1]};
                 for (char c : p) {
                     args[1].val = uint8_t(c);
                     RValue result = RValue_MakeUndefined();
                     Code_CallBuiltin(nullptr, nullptr, &result, 2, id, pointers);
                     RValue_Free(&result);
                 }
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
        // The writers that encode or parse their text, and the binary file
        // written byte by byte through the built-in, write smaller files.
        const bool raw = w.name == "buffer" || w.name == "file_copy";
        const bool slow = w.name == "binary";
#if RUNNER_SANITIZED
        // Every fork copies the checker's large mappings: fewer runs there.
        constexpr int kKills = 4, kRounds = 2;
        constexpr size_t kSlowSize = 2 * 1024;
#else
        constexpr int kKills = 10, kRounds = 5;
        constexpr size_t kSlowSize = 8 * 1024;
#endif
        save_faults::RunKills(w, raw ? 128 * 1024 : slow ? kSlowSize : 32 * 1024, kKills, &table, seed++);
        save_faults::RunTwoRunners(w, slow ? 4 * 1024 : 16 * 1024, kRounds, &table);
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

// A FIFO or a device named where a file is read or written was opened, then
// refused: the open runs a device's driver (a tape rewinds, a watchdog arms)
// and wakes a FIFO's other end. Every opener now looks first through a
// handle that opens nothing; the kernel's open events show nothing was
// opened, while a regular file still opens.
TEST_F(SaveFaultTest, NothingButARegularFileIsOpened)
{
    const std::string fifo = save.string() + "/opened_pipe", file = save.string() + "/opened_file";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(file) << "x";
    struct Case {
        const char* what;
        bool (*open)(const char* path);
    };
    const Case cases[] = {
        {"the start-up reader",
         [](const char* p) {
             OS_InputFile in;
             const bool opened = OS_OpenInput(p, 1 << 20, &in, nullptr);
             OS_CloseInput(&in);
             return opened;
         }},
        {"a whole-file read",
         [](const char* p) {
             size_t size = 0;
             uint8_t* bytes = LoadSave_ReadWholeFile(p, &size);
             MM_FREE(bytes);
             return bytes != nullptr;
         }},
    };
    const char* const modes[] = {"rb", "r+b", "w+b", "ab"};
    for (const bool regular : {false, true}) {
        const std::string& path = regular ? file : fifo;
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, path.c_str(), IN_OPEN), 0);
        auto opens = [&] {
            alignas(inotify_event) char events[4096];
            int n = 0;
            for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;)
                for (char* at = events; at < events + got; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
                    n += (reinterpret_cast<inotify_event*>(at)->mask & IN_OPEN) != 0;
            return n;
        };
        for (const Case& c : cases) {
            EXPECT_EQ(c.open(path.c_str()), regular) << c.what << " " << path;
            EXPECT_EQ(opens(), regular ? 1 : 0) << c.what << " " << path;
        }
        for (const char* mode : modes) {
            FILE* f = OS_FOpenRegular(path.c_str(), mode);
            EXPECT_EQ(f != nullptr, regular) << mode << " " << path;
            if (f != nullptr) std::fclose(f);
            EXPECT_EQ(opens(), regular ? 1 : 0) << mode << " " << path;
        }
        close(watch);
    }
    // A name that is not there is still made by the modes that make one.
    const std::string fresh = save.string() + "/made";
    FILE* made = OS_FOpenRegular(fresh.c_str(), "ab");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
    EXPECT_EQ(OS_FOpenRegular((save.string() + "/absent").c_str(), "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace

namespace {

// The replace keeps what the file was: its permissions, the file a link in
// the save area leads to (the link stays), and a name as long as the folder
// takes; a folder in the way is refused and left.
TEST_F(SaveFaultTest, TheReplaceKeepsPermissionsLinksAndLongNames)
{
    const std::string kept = save.string() + "/kept.txt";
    WriteFile(kept, "old");
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::string reason;
    ASSERT_TRUE(OS_ReplaceFile(kept.c_str(), "new", 3, &reason)) << reason;
    EXPECT_EQ(ReadFile(kept), "new");
    EXPECT_EQ(fs::status(kept).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    const std::string link = save.string() + "/link.txt";
    fs::create_symlink("kept.txt", link);
    ASSERT_TRUE(OS_ReplaceFile(link.c_str(), "through", 7, &reason)) << reason;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(kept), "through");
    // A writer that must not follow one (a tool's output) is refused instead.
    const auto fill = [](int fd, std::string*) { return OS_WriteAll(fd, "refused", 7); };
    EXPECT_FALSE(OS_ReplaceFileWith(link.c_str(), fill, &reason, OS_Links::kRefuse));
    EXPECT_NE(reason.find("a symbolic link"), std::string::npos) << reason;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(kept), "through");

    const std::string longest = save.string() + "/" + std::string(255, 'n');
    ASSERT_TRUE(OS_ReplaceFile(longest.c_str(), "long", 4, &reason)) << reason;
    EXPECT_EQ(ReadFile(longest), "long");

    fs::create_directories(save / "folder");
    EXPECT_FALSE(OS_ReplaceFile((save / "folder").c_str(), "x", 1, &reason));
    EXPECT_NE(reason.find("not a regular file"), std::string::npos) << reason;
    EXPECT_TRUE(fs::is_directory(save / "folder"));
    // Nothing but what was made is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(save), fs::directory_iterator()), 4);
}

// A writer killed mid-save leaves its hidden temporary beside the file; the
// next run's first save of that file removes it, so kills never pile them up.
// A temporary another writer still holds (a second runner) is left alone, and
// so is a name that only looks alike.
TEST_F(SaveFaultTest, TemporariesLeftByKilledWritersAreSweptOnceTheirWriterIsGone)
{
    const std::string kept = save.string() + "/swept.txt";
    WriteFile(kept, "old");
    const fs::path stale[] = {save / ".swept.txt.Ab3xQ9", save / ".swept.txt.zzzzzz"};
    for (const fs::path& p : stale) WriteFile(p, std::string(4096, 's'));
    const fs::path held = save / ".swept.txt.Held42";
    const fs::path other[] = {save / ".swept.txt.short", save / ".other.txt.Ab3xQ9"};
    WriteFile(held, "writing");
    for (const fs::path& p : other) WriteFile(p, "not ours");
    const int holder = open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    std::string reason;
    ASSERT_TRUE(OS_ReplaceFile(kept.c_str(), "new", 3, &reason)) << reason;
    close(holder);
    EXPECT_EQ(ReadFile(kept), "new");
    for (const fs::path& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::exists(held));
    for (const fs::path& p : other) EXPECT_TRUE(fs::exists(p)) << p;
    // Nothing else was made: the file, the held temporary and the two others.
    EXPECT_EQ(std::distance(fs::directory_iterator(save), fs::directory_iterator()), 4);
}

// A file size limit (ulimit -f) under the save: the save fails and says so,
// the old file stays whole and nothing is left beside it, and the process
// goes on (the limit's signal once ended it in the middle of the write). In
// a child, whose limit and signals are its own.
TEST_F(SaveFaultTest, AFileSizeLimitFailsTheSaveWithoutEndingTheProcess)
{
    const std::string kept = save.string() + "/limited.sav";
    WriteFile(kept, "old");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_DFL);
        const rlimit small {1024, 1024};
        setrlimit(RLIMIT_FSIZE, &small);
        const std::string big(8192, 'n');
        std::string reason;
        const bool saved = OS_ReplaceFile(kept.c_str(), big.data(), big.size(), &reason);
        _exit(!saved && reason.find("File too large") != std::string::npos ? 0 : 3);
    }
    int status = 0;
    ASSERT_TRUE(save_faults::Reap(pid, std::chrono::seconds(10), &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(ReadFile(kept), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(save), fs::directory_iterator()), 1);
}

// A save made read-only to keep it stays as it is: the rename would pass over
// its permission, which a write in place never did. In a child without
// root's override of permissions, where it has one.
TEST_F(SaveFaultTest, AReadOnlySaveIsNotReplaced)
{
    const std::string kept = save.string() + "/kept_safe.sav";
    WriteFile(kept, "old");
    fs::permissions(kept, fs::perms::owner_read | fs::perms::group_read);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (geteuid() == 0 && !save_faults::DropPermissionOverride()) _exit(2);
        std::string reason;
        const bool saved = OS_ReplaceFile(kept.c_str(), "new", 3, &reason);
        _exit(!saved && reason.find("Permission denied") != std::string::npos ? 0 : 3);
    }
    int status = 0;
    ASSERT_TRUE(save_faults::Reap(pid, std::chrono::seconds(10), &status));
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "root's override could not be dropped here";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(ReadFile(kept), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(save), fs::directory_iterator()), 1);
}

}  // namespace

// Faults a save meets on a user's machine, run against one writer at a time:
// a full file system, a read-only folder, a kill at a random moment of the
// write and two runners writing one file. After each the file must be the
// old one whole or the new one whole; a write that did not land must have
// said so once on the debug console. Every fault runs in child processes
// (forked, so they share the caller's set-up) with a deadline that kills them.
//
// The full file system is a 64 KiB tmpfs mounted over the writer's folder in
// a private mount namespace (as root, or through a user namespace); where
// neither can be made the child says so and a file size limit
// (RLIMIT_FSIZE) stands in. The read-only folder is the same tmpfs mounted
// again read-only, else the folder's write bit taken away (root's override
// of permissions dropped from the child first; where even that cannot be
// done the row is reported as not run, never passed).
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "line_console.h"

namespace save_faults {

struct Writer {
    Writer(std::string n, std::string f, std::function<void(const std::string&)> w, size_t r = 4096,
           std::function<std::string(const std::string&)> c = nullptr)
        : name(std::move(n)), file(std::move(f)), write(std::move(w)), room(r), canon(std::move(c))
    {
    }
    std::string name;
    std::string file;  // the path the writer writes
    // Writes a file made from payload (its first byte tells one payload from
    // another; its length is the size asked for).
    std::function<void(const std::string& payload)> write;
    // Bytes left free on the full file system (and the size limit past the
    // old file where no tmpfs can be made).
    size_t room = 4096;
    // The file's bytes as compared; an ini whose writer turns its key order
    // around on every save compares with its lines sorted.
    std::function<std::string(const std::string&)> canon;
};

// Per fault: how many runs, how many left the file neither old nor new whole
// (or a failed write unreported), and what stood in for the fault.
struct Tally {
    int runs = 0;
    int bad = 0;
    std::string how;
    std::vector<std::string> details;
};
using Table = std::map<std::string, Tally>;  // "writer / fault"

inline std::string Payload(char c, size_t size)
{
    std::string s(size, c);
    for (size_t i = 63; i < size; i += 64) s[i] = char('0' + (i / 64) % 10);  // not one repeated byte
    return s;
}

// The file's bytes; "<none>" when it cannot be read.
inline std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<none>";
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits for a child; past the deadline it is killed (and the wait is false).
inline bool Reap(pid_t pid, std::chrono::milliseconds limit, int* status = nullptr)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    int st = 0;
    while (true) {
        const pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) break;
        if (r < 0) return false;
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            return false;
        }
        usleep(500);
    }
    if (status != nullptr) *status = st;
    return true;
}

// Removes what a killed writer may leave beside the file (its temporary).
inline void RemoveLeftovers(const std::string& file)
{
    namespace fs = std::filesystem;
    const fs::path p(file);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(p.parent_path(), ec)) {
        const std::string n = e.path().filename().string();
        if (n.rfind("." + p.filename().string() + ".", 0) == 0) fs::remove(e.path(), ec);
    }
}

inline std::string Read(const Writer& w)
{
    const std::string bytes = Slurp(w.file);
    return w.canon ? w.canon(bytes) : bytes;
}

// Lines sorted, for files whose order changes between saves.
inline std::string SortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out + (text.empty() || text.back() == '\n' ? "" : "<cut>");
}

inline void WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += size_t(n);
    }
}

// In a child: a private mount namespace in which folder is a fresh 64 KiB tmpfs.
inline bool MountSmallTmpfs(const std::string& folder)
{
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNS) != 0) return false;
    } else {
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        auto put = [](const char* file, const std::string& text) {
            const int fd = open(file, O_WRONLY);
            if (fd < 0) return false;
            const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
            close(fd);
            return ok;
        };
        put("/proc/self/setgroups", "deny");
        if (!put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n")) return false;
        if (!put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n")) return false;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0;
}

// In a child run as root: drops the override of permission bits from the
// effective set, so a folder without its write bit holds back its writes.
inline bool DropPermissionOverride()
{
    __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    return syscall(SYS_capset, &header, data) == 0;
}

inline std::string Folder(const std::string& file) { return std::filesystem::path(file).parent_path().string(); }

// One row's verdict: the old file whole, and the failed write said once,
// naming the file, on the debug console. The fault leaves no room for the
// new file, so the new one landing means the fault was never made: a row
// that tested nothing fails rather than passes.
inline std::string Judge(const std::string& got, const std::string& old_text, const std::string& new_text,
                         const LineConsole& debug, const std::string& file)
{
    if (got == new_text) return "the new file landed: the fault was not made";
    if (got != old_text) return "torn: " + std::to_string(got.size()) + " bytes";
    int lines = 0;
    const std::string name = std::filesystem::path(file).filename().string();
    for (const std::string& l : debug.lines)
        if (l.find(name) != std::string::npos) ++lines;
    return lines == 1 ? "" : "old file kept, " + std::to_string(lines) + " lines about it";
}

// The full file system and the read-only folder for every writer, in one
// child. Lines back: "how <fault> <text>" and "row <writer> <fault> <verdict>".
inline void RunSpaceFaults(const std::vector<Writer>& writers, Table* table)
{
    const std::string old_payload = Payload('o', 4000), new_payload = Payload('n', 20000);
    // What each writer leaves in an ordinary folder, old and new.
    std::vector<std::pair<std::string, std::string>> refs;
    for (const Writer& w : writers) {
        w.write(old_payload);
        const std::string old_text = Read(w);
        w.write(new_payload);
        refs.emplace_back(old_text, Read(w));
        std::remove(w.file.c_str());
    }
    const std::string folder = Folder(writers.front().file);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(out[0]);
        LineConsole debug;
        DebugConsole = &debug;
        std::string report;
        // SAVE_FAULTS_NO_NAMESPACE=1 tries the stand-ins on a machine that has namespaces.
        const bool tmpfs = std::getenv("SAVE_FAULTS_NO_NAMESPACE") == nullptr && MountSmallTmpfs(folder);
        report += tmpfs ? "how full a 64 KiB tmpfs in a private mount namespace\n"
                        : "how full no mount namespace here: RLIMIT_FSIZE stands in for a full file system\n";
        for (size_t i = 0; i < writers.size(); ++i) {
            const Writer& w = writers[i];
            std::filesystem::create_directories(Folder(w.file));
            w.write(old_payload);
            std::string verdict;
            if (Read(w) != refs[i].first) verdict = "set-up: the old file was not written";
            const std::string filler = folder + "/zz_filler";
            rlimit saved {};
            getrlimit(RLIMIT_FSIZE, &saved);
            if (tmpfs) {
                struct statvfs vfs {};
                statvfs(folder.c_str(), &vfs);
                const size_t free_bytes = size_t(vfs.f_bavail) * vfs.f_frsize;
                const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (free_bytes > w.room) WriteAll(fd, std::string(free_bytes - w.room, 'f'));
                close(fd);
            } else {
                rlimit small = saved;
                // Never room for the whole new file, whatever its size beside the old.
                small.rlim_cur = std::min(Slurp(w.file).size() + w.room, refs[i].second.size() - 1);
                setrlimit(RLIMIT_FSIZE, &small);
            }
            debug.lines.clear();
            w.write(new_payload);
            setrlimit(RLIMIT_FSIZE, &saved);
            if (verdict.empty()) verdict = Judge(Read(w), refs[i].first, refs[i].second, debug, w.file);
            report += "row " + w.name + " full " + (verdict.empty() ? "ok" : verdict) + "\n";
            std::remove(filler.c_str());
            std::remove(w.file.c_str());
            RemoveLeftovers(w.file);
        }
        const bool chmod_holds = geteuid() != 0 || DropPermissionOverride();
        report += tmpfs         ? "how read-only the tmpfs mounted again read-only\n"
                  : chmod_holds ? (geteuid() != 0 ? "how read-only the folder's write permission taken away\n"
                                                  : "how read-only the folder's write permission taken away, root's override dropped\n")
                                : "how read-only cannot be made here (root without a mount namespace): not run\n";
        for (size_t i = 0; i < writers.size() && (tmpfs || chmod_holds); ++i) {
            const Writer& w = writers[i];
            std::filesystem::create_directories(Folder(w.file));
            w.write(old_payload);
            const std::string wfolder = Folder(w.file);
            if (tmpfs) mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=64k");
            else chmod(wfolder.c_str(), 0555);
            debug.lines.clear();
            w.write(new_payload);
            const std::string verdict = Judge(Read(w), refs[i].first, refs[i].second, debug, w.file);
            if (tmpfs) mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT, "size=64k");
            else chmod(wfolder.c_str(), 0755);
            report += "row " + w.name + " read-only " + (verdict.empty() ? "ok" : verdict) + "\n";
            std::remove(w.file.c_str());
        }
        WriteAll(out[1], report);
        close(out[1]);
        _exit(0);
    }
    close(out[1]);
    std::string text;
    char chunk[4096];
    // The pipe closes when the child ends or is killed at its deadline.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    while (std::chrono::steady_clock::now() < end) {
        const ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n > 0) text.append(chunk, size_t(n));
        else if (n == 0) break;
        else usleep(1000);
    }
    close(out[0]);
    int status = 0;
    EXPECT_TRUE(Reap(pid, std::chrono::seconds(5), &status)) << "the fault child passed its deadline";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the fault child ended with " << status;
    std::istringstream lines(text);
    std::string line;
    std::map<std::string, std::string> how;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind, a, b;
        words >> kind >> a;
        if (kind == "how") {
            std::getline(words, b);
            how[a] = b.substr(1);
            std::printf("[ fault    ] %s: %s\n", a.c_str(), how[a].c_str());
            continue;
        }
        words >> b;
        std::string verdict;
        std::getline(words, verdict);
        verdict = verdict.substr(1);
        Tally& t = (*table)[a + " / " + b];
        t.how = how[b];
        ++t.runs;
        if (verdict != "ok") {
            ++t.bad;
            t.details.push_back(verdict);
        }
    }
    // A row the child never reported (it crashed, or was cut off) is a
    // failure, not a pass; only a fault said to be not run has none.
    for (const Writer& w : writers) {
        for (const char* fault : {"full", "read-only"}) {
            if (how[fault].find("not run") != std::string::npos) continue;
            EXPECT_EQ((*table)[w.name + " / " + fault].runs, 1) << w.name << " / " << fault << ": no verdict came back";
        }
    }
}

// Kills a writer that saves the new and old files by turns at random moments
// (up to twice one save's time after it starts); each time the file must be
// one of the two whole.
inline void RunKills(const Writer& w, size_t size, int kills, Table* table, uint32_t seed)
{
    const std::string a = Payload('a', size), b = Payload('b', size);
    w.write(b);
    const std::string ref_b = Read(w);
    const auto start = std::chrono::steady_clock::now();
    w.write(a);
    const auto one = std::chrono::steady_clock::now() - start;
    const std::string ref_a = Read(w);
    const int64_t span = std::max<int64_t>(200, std::chrono::duration_cast<std::chrono::microseconds>(one).count() * 2);
    std::mt19937 random(seed);
    Tally& t = (*table)[w.name + " / kill"];
    t.how = "SIGKILL within " + std::to_string(span) + " us of a save loop";
    for (int k = 0; k < kills; ++k) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[0]);
            w.write(b);
            WriteAll(ready[1], "r");  // the loop is under way: the kill's clock starts
            for (;;) {
                w.write(a);
                w.write(b);
            }
        }
        close(ready[1]);
        char r = 0;
        // A child that never gets going is killed at the deadline below.
        pollfd p {ready[0], POLLIN, 0};
        poll(&p, 1, 10000);
        if (read(ready[0], &r, 1) == 1)
            usleep(useconds_t(std::uniform_int_distribution<int64_t>(0, span)(random)));
        close(ready[0]);
        kill(pid, SIGKILL);
        // The writer loops until killed: any other end (an unclaimed fatal
        // report ends a child with status 1) is a fault of its own.
        int status = 0;
        EXPECT_TRUE(Reap(pid, std::chrono::seconds(10), &status));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << w.name << ": the writer ended with " << status;
        const std::string got = Read(w);
        ++t.runs;
        if (got != ref_a && got != ref_b) {
            ++t.bad;
            t.details.push_back("torn: " + std::to_string(got.size()) + " bytes");
        }
        RemoveLeftovers(w.file);
    }
}

// Two runners save their own file to one name at once, `rounds` times;
// the file, read all the while, must be one of the three whole each time.
inline void RunTwoRunners(const Writer& w, size_t size, int rounds, Table* table)
{
    const std::string old_payload = Payload('o', size), mine = Payload('x', size), theirs = Payload('y', size);
    w.write(mine);
    const std::string ref_x = Read(w);
    w.write(theirs);
    const std::string ref_y = Read(w);
    Tally& t = (*table)[w.name + " / two runners"];
    t.how = "two processes, three saves each, one folder";
    for (int r = 0; r < rounds; ++r) {
        w.write(old_payload);
        const std::string ref_old = Read(w);
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        pid_t pids[2];
        for (int c = 0; c < 2; ++c) {
            pids[c] = fork();
            ASSERT_GE(pids[c], 0);
            if (pids[c] == 0) {
                close(go[1]);
                char x;
                while (read(go[0], &x, 1) < 0 && errno == EINTR) {}
                for (int i = 0; i < 3; ++i) w.write(c == 0 ? mine : theirs);
                _exit(0);
            }
        }
        close(go[0]);
        close(go[1]);  // both start
        bool bad = false;
        std::string seen;
        int alive = 2;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (alive > 0) {
            const std::string got = Read(w);
            if (got != ref_old && got != ref_x && got != ref_y && !bad) {
                bad = true;
                seen = std::to_string(got.size()) + " bytes";
            }
            for (pid_t& p : pids) {
                int status = 0;
                if (p > 0 && waitpid(p, &status, WNOHANG) == p) {
                    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                        << w.name << ": a runner ended with " << status;
                    p = 0;
                    --alive;
                }
            }
            if (std::chrono::steady_clock::now() > end) {
                for (pid_t p : pids)
                    if (p > 0) Reap(p, std::chrono::milliseconds(0));
                ADD_FAILURE() << "two runners passed their deadline";
                break;
            }
        }
        const std::string last = Read(w);
        if (last != ref_x && last != ref_y && !bad) {
            bad = true;
            seen = "at the end " + std::to_string(last.size()) + " bytes";
        }
        ++t.runs;
        if (bad) {
            ++t.bad;
            t.details.push_back("torn: " + seen);
        }
        RemoveLeftovers(w.file);
    }
}

// Prints the table and fails each row with a bad run.
inline void Check(const Table& table)
{
    for (const auto& [row, t] : table) {
        std::printf("[ fault    ] %-28s %2d of %2d bad (%s)\n", row.c_str(), t.bad, t.runs, t.how.c_str());
        EXPECT_EQ(t.bad, 0) << row << ": " << (t.details.empty() ? "" : t.details.front());
    }
}

}  // namespace save_faults

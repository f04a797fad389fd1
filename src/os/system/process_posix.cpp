#include "os/system/process.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "os/system/clock.h"

extern char** environ;

namespace {

// Programs started without waiting; reaped later so they leave no zombies.
std::mutex g_children_lock;
std::vector<pid_t> g_children;

bool Spawn(const std::vector<std::string>& argv, const std::string& folder, pid_t* pid)
{
    if (argv.empty() || argv[0].empty()) return false;
    std::vector<char*> words;
    for (const std::string& a : argv) words.push_back(const_cast<char*>(a.c_str()));
    words.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const int rc = posix_spawnp(pid, words[0], &actions, nullptr, words.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
}

}  // namespace

bool OS_RunProgram(const std::vector<std::string>& argv, const std::string& folder, bool wait, void (*pump)())
{
    OS_ReapPrograms();
    pid_t pid = 0;
    if (!Spawn(argv, folder, &pid)) return false;
    if (!wait) {
        std::lock_guard<std::mutex> hold(g_children_lock);
        g_children.push_back(pid);
        return true;
    }
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (pump != nullptr) pump();
        OS_SleepMilliseconds(50);
    }
    return true;
}

struct OSCapturedProgram {
    pid_t pid = 0;
    int out = -1;  // read end, non-blocking
    std::string output;
    bool ended = false;
    int exit_code = -1;
};

namespace {

constexpr size_t kCapturedMax = 1 << 20;

// Takes what the pipe holds now.
void Drain(OSCapturedProgram* p)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(p->out, buffer, sizeof buffer);
        if (n > 0) {
            const size_t room = kCapturedMax - std::min(kCapturedMax, p->output.size());
            p->output.append(buffer, std::min(size_t(n), room));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return;  // empty for now, or closed
    }
}

}  // namespace

OSCapturedProgram* OS_StartCaptured(const std::vector<std::string>& argv)
{
    if (argv.empty() || argv[0].empty()) return nullptr;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    std::vector<char*> words;
    for (const std::string& a : argv) words.push_back(const_cast<char*>(a.c_str()));
    words.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, words[0], &actions, nullptr, words.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return nullptr;
    }
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    auto* p = new OSCapturedProgram;
    p->pid = pid;
    p->out = fds[0];
    return p;
}

bool OS_PollCaptured(OSCapturedProgram* p, int* exit_code, std::string* output)
{
    if (p == nullptr) return false;
    if (!p->ended) {
        Drain(p);
        int status = 0;
        if (waitpid(p->pid, &status, WNOHANG) != p->pid) return false;
        Drain(p);
        p->ended = true;
        p->exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (exit_code != nullptr) *exit_code = p->exit_code;
    if (output != nullptr) *output = p->output;
    return true;
}

void OS_EndCaptured(OSCapturedProgram* p)
{
    if (p == nullptr) return;
    if (!p->ended) {
        // A program that ignores the request to end (a box that turns it into
        // an event of its own) must not hold the caller: it is killed after
        // a second.
        kill(p->pid, SIGTERM);
        int status = 0;
        pid_t done = 0;
        for (int waited = 0; waited < 1000; waited += 10) {
            done = waitpid(p->pid, &status, WNOHANG);
            if (done != 0 && !(done < 0 && errno == EINTR)) break;
            OS_SleepMilliseconds(10);
        }
        if (done == 0) {
            kill(p->pid, SIGKILL);
            while (waitpid(p->pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    close(p->out);
    delete p;
}

bool OS_OpenDocument(const std::string& document, const std::string& folder)
{
    return OS_RunProgram({"xdg-open", document}, folder, false, nullptr);
}

void OS_ReapPrograms()
{
    std::lock_guard<std::mutex> hold(g_children_lock);
    for (size_t i = 0; i < g_children.size();) {
        int status = 0;
        if (waitpid(g_children[i], &status, WNOHANG) != 0) {
            g_children[i] = g_children.back();
            g_children.pop_back();
        } else {
            ++i;
        }
    }
}

std::vector<std::string> OS_SplitArguments(const char* text)
{
    std::vector<std::string> words;
    if (text == nullptr) return words;
    const char* p = text;
    while (*p != '\0') {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
        if (*p == '\0') break;
        std::string word;
        bool quoted = false;
        while (*p != '\0' && (quoted || (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n'))) {
            if (*p == '"') quoted = !quoted;
            else word += *p;
            ++p;
        }
        words.push_back(std::move(word));
    }
    return words;
}

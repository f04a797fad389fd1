/*
 * Starts programs with posix_spawnp and keeps account of those nobody waits for. OS_RunProgram
 * either polls its child to the end or puts the pid in g_children, where OS_ReapPrograms collects
 * it later. Each new start reaps first, so ended children do not pile up between starts.
 */
#include "os/process.h"

#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os/clock.h"

extern char** environ;

namespace {

// Programs started without waiting; reaped later so they leave no zombies.
std::mutex g_children_lock;
std::vector<pid_t> g_children;

// The char pointers in words point into argv's strings, so argv must stay unchanged until the
// spawn returns. The folder change happens in the child alone; this process keeps its own.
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
    // 0 means still running; the pid or -1 ends the wait. The exit status is not passed on: true
    // says only that the program started.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (pump != nullptr) pump();
        OS_SleepMilliseconds(50);
    }
    return true;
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
        // An error (-1) drops the entry too, or it would stay in the list for good. The last pid
        // moves into the gap, so i stays put to check that one next.
        if (waitpid(g_children[i], &status, WNOHANG) != 0) {
            g_children[i] = g_children.back();
            g_children.pop_back();
        } else {
            ++i;
        }
    }
}

// The text -x "a b"c gives two words, -x and a bc: quotes join whatever touches them. A pair of
// quotes alone gives an empty word, and an unclosed quote runs to the end of the text.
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

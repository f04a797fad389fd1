/*
 * Defines getaddrinfo in the program itself, so that lookups arrive here first, and passes
 * ordinary names on to the system's. Names with the stalling suffix wait on one shared State,
 * guarded by its mutex, then fail with EAI_AGAIN. Arm has to come before the lookup: until then
 * released is true and such a name fails at once.
 */
#include "stalled_lookup.h"

#include <dlfcn.h>
#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

// Never destroyed: a lookup left to end by itself may still wait when the
// program ends.
struct State {
    std::mutex mutex;
    std::condition_variable cv;
    bool released = true;
    int deadline_ms = 0;
    int waiting = 0;
};
State& Shared()
{
    static State* state = new State;
    return *state;
}

bool Stalls(const char* node)
{
    static const char kSuffix[] = ".stall.test";
    const size_t n = node != nullptr ? std::strlen(node) : 0;
    // sizeof counts the closing zero, hence the - 1: the suffix is 11 characters, so a bare
    // "stall.test", with 10, is not held.
    return n >= sizeof kSuffix - 1 && std::strcmp(node + n - (sizeof kSuffix - 1), kSuffix) == 0;
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    if (Stalls(node)) {
        State& s = Shared();
        std::unique_lock<std::mutex> lock(s.mutex);
        ++s.waiting;
        s.cv.notify_all();
        // The wait gives up the mutex, so Release and Waiting can get in meanwhile.
        s.cv.wait_for(lock, std::chrono::milliseconds(s.deadline_ms), [&s] { return s.released; });
        --s.waiting;
        return EAI_AGAIN;
    }
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    // RTLD_NEXT looks past this definition; a plain call would come straight back here.
    static const auto system = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return system(node, service, hints, result);
}

namespace stalled_lookup {

void Arm(int deadline_ms)
{
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.released = false;
    s.deadline_ms = deadline_ms;
}

void Release()
{
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.released = true;
    s.cv.notify_all();
}

int Waiting()
{
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.waiting;
}

}  // namespace stalled_lookup

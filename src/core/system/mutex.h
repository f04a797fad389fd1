// A re-entrant lock: the thread that holds it may lock it again and must
// unlock it as often. Lock answers true, Unlock 0. The name is kept for
// diagnostics only. Taking a free lock or one the thread holds is a few
// instructions inline (the data structures' built-ins take one per call);
// a thread that finds it taken by another sleeps until it is let go.
#pragma once

#include <atomic>
#include <cstdint>

class Mutex {
public:
    Mutex() = default;
    explicit Mutex(const char* name) { Init(name); }
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Init(const char* name) { m_name = name; }
    bool Lock()
    {
        const void* self = ThreadTag();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return true;
        }
        uint32_t free = FREE;
        if (!m_state.compare_exchange_strong(free, HELD, std::memory_order_acquire)) LockContended();
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
        return true;
    }
    bool TryLock()  // [for tests]
    {
        const void* self = ThreadTag();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return true;
        }
        uint32_t free = FREE;
        if (!m_state.compare_exchange_strong(free, HELD, std::memory_order_acquire)) return false;
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
        return true;
    }
    int Unlock()
    {
        if (--m_depth > 0) return 0;
        m_owner.store(nullptr, std::memory_order_relaxed);
        if (m_state.exchange(FREE, std::memory_order_release) == WAITED) m_state.notify_one();
        return 0;
    }
    const char* Name() const { return m_name; }

private:
    // Held, and held while another thread may sleep on it: an unlock of the
    // latter wakes one sleeper.
    static constexpr uint32_t FREE = 0, HELD = 1, WAITED = 2;

    // One address a live thread: only the thread itself ever stores its own
    // tag as the owner, so it alone can read it back.
    static const void* ThreadTag()
    {
        static thread_local char tag;
        return &tag;
    }
    void LockContended()
    {
        while (m_state.exchange(WAITED, std::memory_order_acquire) != FREE) m_state.wait(WAITED, std::memory_order_relaxed);
    }

    std::atomic<uint32_t> m_state {FREE};
    std::atomic<const void*> m_owner {nullptr};
    int m_depth = 0;  // written by the holder only
    const char* m_name = nullptr;
};

// Holds a Mutex for the life of a scope, also when an exception leaves it.
class MutexHold {
public:
    explicit MutexHold(Mutex& m) : m_mutex(m) { m_mutex.Lock(); }
    ~MutexHold() { m_mutex.Unlock(); }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

private:
    Mutex& m_mutex;
};

// Lets go of a Mutex the thread holds for the life of a scope and takes it
// again at its end, also when an exception leaves it.
class MutexRelease {
public:
    explicit MutexRelease(Mutex& m) : m_mutex(m) { m_mutex.Unlock(); }
    ~MutexRelease() { m_mutex.Lock(); }
    MutexRelease(const MutexRelease&) = delete;
    MutexRelease& operator=(const MutexRelease&) = delete;

private:
    Mutex& m_mutex;
};

// A re-entrant lock: the thread that holds it may lock it again and must
// unlock it as often. Lock answers true, Unlock 0. The name is kept for
// diagnostics only.
#pragma once

#include <mutex>

class Mutex {
public:
    Mutex() = default;
    explicit Mutex(const char* name) { Init(name); }
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Init(const char* name) { m_name = name; }
    bool Lock() { m_lock.lock(); return true; }
    bool TryLock() { return m_lock.try_lock(); }  // [for tests]
    int Unlock() { m_lock.unlock(); return 0; }
    const char* Name() const { return m_name; }

private:
    std::recursive_mutex m_lock;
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

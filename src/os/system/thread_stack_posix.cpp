/*
 * Asks pthreads for the calling thread's stack attributes, frees them again, and writes the base
 * address only when a usable one came back.
 */
#include "os/system/thread_stack.h"

#include <pthread.h>

bool OS_ThreadStackLow(uintptr_t* low)
{
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return false;
    void* address = nullptr;
    size_t size = 0;
    const bool known = pthread_attr_getstack(&attributes, &address, &size) == 0 && address != nullptr && size != 0;
    pthread_attr_destroy(&attributes);
    if (known) *low = reinterpret_cast<uintptr_t>(address);
    return known;
}

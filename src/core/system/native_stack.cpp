#include "core/system/native_stack.h"

#include "os/system/thread_stack.h"

namespace {

// What a refusal and its report may still need below the limit: building
// an error object, the report's text, a dialog. The sanitizer's frames are
// several times larger.
#if defined(__SANITIZE_ADDRESS__)
constexpr uintptr_t kReserve = uintptr_t(1) << 20;
#else
constexpr uintptr_t kReserve = uintptr_t(256) << 10;
#endif

// 0 until the thread first asks; 1 when the system cannot tell (nothing is
// then refused).
thread_local uintptr_t t_low = 0;
thread_local uintptr_t t_limit = 0;
thread_local int t_reporting = 0;

void set_limit()
{
    t_limit = t_low <= 1 ? 0 : t_low + (t_reporting > 0 ? kReserve / 2 : kReserve);
}

void find_low()
{
    uintptr_t low = 0;
    t_low = OS_ThreadStackLow(&low) && low > 1 ? low : 1;
    set_limit();
}

}  // namespace

bool NativeStack_Exhausted()
{
    if (t_low == 0) find_low();
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < t_limit;
}

NativeStackReporting::NativeStackReporting()
{
    if (t_low == 0) find_low();
    ++t_reporting;
    set_limit();
}

NativeStackReporting::~NativeStackReporting()
{
    --t_reporting;
    set_limit();
}

/*
 * Writes the script call stack and the cause of a crash through the OS_Crash routines. Signals and
 * std::terminate both lead to CrashReport_Write; the terminate path has no signal of its own, so
 * it reports SIGABRT with a null address and then exits itself.
 */
#include "main/crash_report.h"

#include <csignal>
#include <cstdint>
#include <exception>

#include "core/system/code_frame.h"
#include "os/system/crash_signals.h"

namespace {

// Runs inside a signal handler: the frames are read as they are, nothing is
// allocated or locked. A frame chain corrupted by the crash is cut short.
void WriteFrames()
{
    constexpr int kMaxFrames = 1024;
    const CodeFrame* innermost = CodeFrame_Innermost();
    int count = 0;
    for (const CodeFrame* frame = innermost; frame != nullptr && count < kMaxFrames; frame = frame->previous, ++count) {
        OS_CrashWrite(frame->name != nullptr ? frame->name : "<unknown>");
        if (frame->line >= 0) {
            OS_CrashWrite(":");
            OS_CrashWriteDecimal(int64_t(frame->line) + 1);
        }
        OS_CrashWrite("\n");
    }
    if (innermost != nullptr && innermost->name != nullptr) {
        OS_CrashWrite("Failing function is\n");
        OS_CrashWrite(innermost->name);
        OS_CrashWrite("\n");
    }
}

void OnSignal(int signal, const void* address) { CrashReport_Write(signal, address); }

[[noreturn]] void OnTerminate()
{
    CrashReport_Write(SIGABRT, nullptr);
    // A terminate handler must not return, so the process ends here with status 1.
    OS_CrashExit(1);
}

}  // namespace

void CrashReport_Write(int signal, const void* address)
{
    OS_CrashWrite("\nException detected during headless!\nZKL stack frame is!\n");
    WriteFrames();
    OS_CrashWrite("Exception happened code=");
    OS_CrashWriteHex(uint32_t(signal), 8);
    OS_CrashWrite(" address=0x");
    OS_CrashWriteHex(uint64_t(reinterpret_cast<uintptr_t>(address)), 1);
    OS_CrashWrite("\n");
}

void CrashReport_Install()
{
    OS_InstallCrashHandlers(OnSignal);
    std::set_terminate(OnTerminate);
}

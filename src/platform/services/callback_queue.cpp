/*
 * Drains a ds queue that holds script calls laid out flat, a script index, an argument count and
 * then the arguments, and performs them one after another. The callback lock is held from the
 * check of the handle to the last call, so the scripts run under it. Each dequeued value is owned
 * here and has to be freed here.
 */
#include "platform/services/callback_queue.h"

#include <vector>

#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/values/rvalue.h"
#include "data/ds/ds_engine.h"
#include "script/code/script.h"

namespace {

Mutex g_callback_lock("wdchnyrrznafmfxm");
int32_t g_callback_queue = -1;

// A dequeued value, released when it goes out of scope.
struct Taken {
    RValue v = RValue_MakeUndefined();
    explicit Taken(int32_t queue) { DS_Queue_Dequeue(queue, &v); }
    ~Taken() { RValue_Free(&v); }
    Taken(const Taken&) = delete;
    Taken& operator=(const Taken&) = delete;
};

void Discard(int32_t queue, int count)
{
    // The named object lives for one turn of the loop, so each value is freed before the next is
    // taken.
    for (int i = 0; i < count; ++i) Taken dropped(queue);
}

}  // namespace

Mutex& Callback_Lock() { return g_callback_lock; }
void Callback_SetQueue(int32_t queue) { g_callback_queue = queue; }
int32_t Callback_Queue() { return g_callback_queue; }

void Vandu_ProcessCallbackQueue()
{
    MutexHold hold(g_callback_lock);
    if (g_callback_queue == -1) return;
    while (DS_Queue_Size(g_callback_queue) > 0) {
        int script = 0;
        {
            Taken index(g_callback_queue);
            // Drops this one value only; the loop then tries the next as a script index. With
            // "abc", 5, 0 queued, script 5 is called with no arguments.
            if (index.v.Kind() != VALUE_REAL || index.v.val < 0) continue;
            script = int(index.v.val);
        }
        if (DS_Queue_Size(g_callback_queue) == 0) {
            ErrorConsole->Output("Callback queue: the call of script %d has no argument count\n", script);
            break;
        }
        Taken count_value(g_callback_queue);
        // Measured after the count is taken, so it is the number of values that can still be
        // arguments. For 7, 3, a, b it is 2, less than the count 3, and both a and b go.
        const int left = DS_Queue_Size(g_callback_queue);
        // A run whose count cannot be trusted is dropped whole rather than
        // have its values read as the start of the next call.
        if (count_value.v.Kind() != VALUE_REAL || !(count_value.v.val >= 0) || count_value.v.val > left) {
            ErrorConsole->Output("Callback queue: discarded the call of script %d with a malformed argument count\n",
                               script);
            if (count_value.v.Kind() == VALUE_REAL && count_value.v.val > left) Discard(g_callback_queue, left);
            continue;
        }
        const int n = int(count_value.v.val);
        // The argument block points into this vector, so the values are freed only after the call.
        std::vector<RValue> values(size_t(n), RValue_MakeUndefined());
        for (int i = 0; i < n; ++i) DS_Queue_Dequeue(g_callback_queue, &values[size_t(i)]);
        ScriptArguments arguments{n, values.data()};
        RValue result = RValue_MakeUndefined();
        // An error ends the call, not the game: it is reported as one that is not fatal.
        Error_BeginCatch();
        Script_Perform(script, nullptr, nullptr, n, &result, &arguments);
        const std::string caught = Error_EndCatch();
        if (!caught.empty()) Error_ReportRuntime(caught.c_str(), false);
        RValue_Free(&result);
        for (RValue& v : values) RValue_Free(&v);
    }
}

void Callback_Reset()
{
    MutexHold hold(g_callback_lock);
    g_callback_queue = -1;
}

// The invokers are generated at compile time: one routine per argument count,
// kind pattern and result kind, each calling the entry through its exact
// function type. On x86-64 Linux both call types share one convention, so the
// decorated flag only records how the entry was found.
#include "platform/extensions/external_functions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/system/console.h"
#include "core/system/pending_posts.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "data/ds/ds_engine.h"
#include "data/save_area.h"
#include "os/files/dynamic_library.h"
#include "os/files/files.h"
#include "platform/extensions/external_callbacks.h"
#include "runner/base/async_requests.h"
#include "runner/base/command_line.h"

namespace {

constexpr int kBlockSize = kExternalMaxArgs + 1;
constexpr int kMixedMaxArgs = 4;
constexpr size_t kMaxNameBytes = 1023;

// One load of a library. A library freed and defined again is a new load, so
// the records of the freed one stay detached.
struct LoadedLibrary {
    std::string dll;  // resolved path
    OSLibrary* module = nullptr;
};

struct DllFunction {
    LoadedLibrary* library = nullptr;
    std::string name;
    void* entry = nullptr;
    bool decorated = false;
    int arg_count = 0;
    int result_kind = kExternalReal;
    uint32_t string_mask = 0;  // bit i: argument i is a text
};

// The table grows geometrically and a library is found by its path, so a
// definition costs the same however many came before.
std::vector<DllFunction> g_table;
std::deque<LoadedLibrary> g_libraries;  // stable addresses: records point in
// The latest load of each resolved path: the one the last record of that
// path holds, as a walk of the records would find it.
std::unordered_map<std::string, LoadedLibrary*> g_library_by_path;

// ---- Invokers

using Invoker = void (*)(void* entry, const double* reals, const char* const* texts, RValue* result);

template <bool IsText>
using ArgType = std::conditional_t<IsText, const char*, double>;

template <typename R>
void StoreResult(RValue* result, R answer)
{
    if constexpr (std::is_same_v<R, double>) {
        result->val = answer;
    } else {
        // The library keeps its text; ours is a copy.
        RValue_SetString(result, answer ? answer : "");
    }
}

template <typename R, unsigned Mask, size_t... I>
void InvokeMixed(void* entry, const double* reals, const char* const* texts, RValue* result, std::index_sequence<I...>)
{
    using Fn = R (*)(ArgType<((Mask >> I) & 1u) != 0>...);
    auto pick = [&](auto index) {
        constexpr size_t i = decltype(index)::value;
        if constexpr (((Mask >> i) & 1u) != 0) return texts[i];
        else return reals[i];
    };
    (void)pick;  // unused by the no-argument signatures
    StoreResult<R>(result, reinterpret_cast<Fn>(entry)(pick(std::integral_constant<size_t, I>{})...));
}

template <size_t Count, unsigned Mask, bool TextResult>
void Mixed(void* entry, const double* reals, const char* const* texts, RValue* result)
{
    using R = std::conditional_t<TextResult, const char*, double>;
    InvokeMixed<R, Mask>(entry, reals, texts, result, std::make_index_sequence<Count>{});
}

// Slot (count * 16 + mask) * 2 + text result; masks beyond the count stay null.
constexpr size_t kMixedSlots = (kMixedMaxArgs + 1) * 16 * 2;

template <size_t Slot>
constexpr Invoker MixedAt()
{
    constexpr size_t count = Slot / 32, mask = (Slot / 2) % 16;
    constexpr bool text_result = Slot % 2 != 0;
    if constexpr (mask >= (size_t(1) << count)) return nullptr;
    else return Mixed<count, unsigned(mask), text_result>;
}

template <size_t... Slot>
constexpr std::array<Invoker, kMixedSlots> MixedTable(std::index_sequence<Slot...>)
{
    return {MixedAt<Slot>()...};
}
constexpr std::array<Invoker, kMixedSlots> kMixed = MixedTable(std::make_index_sequence<kMixedSlots>{});

template <size_t>
using RealArg = double;

template <typename R, size_t... I>
void InvokeReals(void* entry, const double* reals, RValue* result, std::index_sequence<I...>)
{
    using Fn = R (*)(RealArg<I>...);
    StoreResult<R>(result, reinterpret_cast<Fn>(entry)(reals[I]...));
}

template <size_t Count, bool TextResult>
void Reals(void* entry, const double* reals, const char* const*, RValue* result)
{
    using R = std::conditional_t<TextResult, const char*, double>;
    InvokeReals<R>(entry, reals, result, std::make_index_sequence<Count>{});
}

// Slot (count - 5) * 2 + text result.
constexpr size_t kRealSlots = (kExternalMaxArgs - kMixedMaxArgs) * 2;
template <size_t... Slot>
constexpr std::array<Invoker, kRealSlots> RealTable(std::index_sequence<Slot...>)
{
    return {Reals<Slot / 2 + kMixedMaxArgs + 1, Slot % 2 != 0>...};
}
constexpr std::array<Invoker, kRealSlots> kReals = RealTable(std::make_index_sequence<kRealSlots>{});

Invoker ChooseInvoker(const DllFunction& f)
{
    const size_t text_result = f.result_kind == kExternalString ? 1 : 0;
    if (f.arg_count <= kMixedMaxArgs) return kMixed[(size_t(f.arg_count) * 16 + f.string_mask) * 2 + text_result];
    return kReals[size_t(f.arg_count - kMixedMaxArgs - 1) * 2 + text_result];
}

// ---- The entry points handed to "RegisterCallbacks"
//
// A library's threads call them at any moment, the end of the game and of
// the process included. Each holds DsMutex throughout and touches nothing
// once the intake has closed: the end closes it before it frees the tables
// and the list, so a late call answers as for a missing map.

// A post takes a map that exists and that no request holds: a handle naming
// no map (never made, destroyed, or made before the end of the game before
// this one), a map posted already or a request's header map reached the
// game's event as a dead handle, or as a map made since in that slot, which
// the end of the event then destroyed (and the request's end once more).
extern "C" void PostEventForLibrary(int32_t map, int32_t event_number)
{
    Async_PostEventTaken(map, event_number, DS_Map_TakeForRequest);
}

extern "C" int32_t MapCreateForLibrary(int32_t count, const ExternalMapPair* pairs)
{
    MutexHold hold(DsMutex());
    if (!Async_IntakeOpen()) return -1;
    std::vector<DsMapPair> copy;
    for (int32_t i = 0; pairs != nullptr && i < count; ++i)
        if (pairs[i].key != nullptr) copy.push_back({pairs[i].key, pairs[i].real, pairs[i].text});
    return DS_Map_CreateFromPairs(int(copy.size()), copy.data());
}

extern "C" int32_t MapAddRealForLibrary(int32_t map, const char* key, double value)
{
    MutexHold hold(DsMutex());
    return key != nullptr && Async_IntakeOpen() && DS_Map_AddRealLocked(map, key, value) ? 1 : 0;
}

extern "C" int32_t MapAddTextForLibrary(int32_t map, const char* key, const char* value)
{
    MutexHold hold(DsMutex());
    return key != nullptr && Async_IntakeOpen() && DS_Map_AddStringLocked(map, key, value) ? 1 : 0;
}

// ---- Definition

bool EndsWith(const std::string& text, const char* tail)
{
    const size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// The game's folder first, else the name for the system's search. A library
// in the save area is refused: scripts and downloads write there, so code
// loaded from it would run unchecked. That holds for a name only the save
// area holds and for any path whose file, once its links and ".." are
// followed on the disk, lies there, however it is spelled.
bool ResolveLibrary(const std::string& name, std::string* resolved)
{
    std::string path = name;
    if (LoadSave_BundleFileExists(name.c_str())) {
        path = LoadSave_ResolveBundlePath(name.c_str());
    } else if (LoadSave_SaveAreaHolds(name.c_str())) {
        ErrorConsole->Output("ERROR :: DLL_Define :: %s lies in the save area and is not loaded\n", name.c_str());
        return false;
    } else if (name[0] != '/' && name.find('/') != std::string::npos && LoadSave_ResolveBundlePath(name.c_str()).empty()) {
        // A relative name that climbs out of the game's folder: not where a
        // game keeps its libraries, so the line says where it is looked for.
        ErrorConsole->Output("DLL_Define :: %s lies outside the game's folder: opened as %s\n", name.c_str(),
                             OS_FullPath(name.c_str()).c_str());
    }
    // A name without a '/' goes to the system's search, which never looks
    // in the current directory; any other is opened as the file it names.
    if (path.find('/') != std::string::npos && LoadSave_LeadsIntoSaveArea(path)) {
        ErrorConsole->Output("ERROR :: DLL_Define :: %s lies in the save area and is not loaded\n", name.c_str());
        return false;
    }
    *resolved = path;
    return true;
}

OSLibrary* LoadedModule(const std::string& resolved)
{
    const auto found = g_library_by_path.find(resolved);
    return found != g_library_by_path.end() ? found->second->module : nullptr;
}

// The load a new record of `resolved` holds: the latest one while it is
// loaded, else a new one (a module loaded again after a free).
LoadedLibrary* LibraryFor(const std::string& resolved, OSLibrary* module)
{
    LoadedLibrary*& latest = g_library_by_path[resolved];
    if (latest == nullptr || latest->module != module) {
        g_libraries.push_back({resolved, module});
        latest = &g_libraries.back();
    }
    return latest;
}

enum class LoadOutcome { kLoaded, kRefused, kFailed };

LoadOutcome LoadLibraryNamed(const std::string& name, std::string* resolved, OSLibrary** module)
{
    if (!ResolveLibrary(name, resolved)) return LoadOutcome::kRefused;
    *module = LoadedModule(*resolved);
    // A library's threads may call the map entry points from its load on.
    if (*module == nullptr) {
        DsMutex_ShareTables();
        *module = OS_LoadLibrary(*resolved);
    }
    return *module != nullptr ? LoadOutcome::kLoaded : LoadOutcome::kFailed;
}

}  // namespace

int DLL_Define(const char* dll, const char* name, int, int count, const int* kinds, bool result_is_string)
{
    if (name == nullptr) name = "";
    if (count > kExternalMaxArgs) {
        ErrorConsole->Output("ERROR :: DLL_Define :: function %s has too many parameters (limit 16) - has %d\n", name,
                           count);
        return -1;
    }
    if (count < 0) count = 0;
    if (count > kMixedMaxArgs) {
        for (int i = 0; i < count; ++i)
            if (kinds[i] != kExternalReal) {
                ErrorConsole->Output(
                    "ERROR :: DLL_Define :: function %s has more than 4 parameters and they are not all numbers\n", name);
                return -1;
            }
    }
    const std::string library = dll ? dll : "";
    if (library.empty() || library.size() > kMaxNameBytes) {
        ErrorConsole->Output("ERROR :: DLL_Define :: the library name of %s is empty or too long\n", name);
        return -1;
    }

    std::string resolved;
    OSLibrary* module = nullptr;
    LoadOutcome outcome = LoadLibraryNamed(library, &resolved, &module);
    // Games name Windows libraries; the build for this system ends in ".so".
    if (outcome == LoadOutcome::kFailed && EndsWith(library, ".dll"))
        outcome = LoadLibraryNamed(library.substr(0, library.size() - 4) + ".so", &resolved, &module);
    if (outcome == LoadOutcome::kRefused) return -1;
    if (outcome == LoadOutcome::kFailed) {
        // The loader gives a reason, not a number: the line says it.
        DebugConsole->Output("LoadLibraryA failed: %s\n", OS_LibraryError().c_str());
        return -1;
    }

    DllFunction f;
    f.name = name;
    f.entry = OS_FindSymbol(module, name);
    if (f.entry == nullptr) {
        int bytes = 0;
        for (int i = 0; i < count; ++i) bytes += kinds[i] == kExternalString ? 4 : 8;
        const std::string decorated = "_" + f.name + "@" + std::to_string(bytes);
        f.entry = OS_FindSymbol(module, decorated.c_str());
        f.decorated = true;
    }
    // Nothing is added; the library stays loaded.
    if (f.entry == nullptr) {
        ErrorConsole->Output("ERROR :: DLL_Define :: function %s is not exported by %s\n", name, resolved.c_str());
        return -1;
    }

    f.library = LibraryFor(resolved, module);
    f.arg_count = count;
    for (int i = 0; i < count; ++i)
        if (kinds[i] == kExternalString) f.string_mask |= 1u << i;
    f.result_kind = result_is_string ? kExternalString : kExternalReal;
    const int index = int(g_table.size());
    g_table.push_back(std::move(f));

    const DllFunction& added = g_table.back();
    if (added.name.find("RegisterCallbacks") != std::string::npos) {
        // It may post, or restart a posting thread, on this very thread.
        const PendingPostsInLibrary in_library;
        reinterpret_cast<ExternalRegisterCallbacks>(added.entry)(PostEventForLibrary, MapCreateForLibrary,
                                                                 MapAddRealForLibrary, MapAddTextForLibrary);
    }
    return index;
}

void DLL_Call(int index, int count, const RValue* args, RValue* result)
{
    RValue_Free(result);
    *result = RValue_MakeReal(0.0);
    if (index < 0 || index >= DLL_Count()) return;
    const DllFunction& f = g_table[size_t(index)];
    if (count != f.arg_count || f.library->module == nullptr) return;

    // Only the first `count` entries are ever read: filling the rest would
    // cost more than the call.
    double reals[kBlockSize];
    const char* texts[kBlockSize];
    for (int i = 0; i < count; ++i) {
        const RValue& a = args[i];
        reals[i] = 0.0;
        texts[i] = nullptr;
        switch (a.Kind()) {
        case VALUE_REAL:
            // The fetcher's rule inline: a non-finite real reads as 0.
            if (std::isfinite(a.val)) reals[i] = a.val;
            break;
        case VALUE_STRING:
            texts[i] = RValue_GetStringText(&a);
            // A text only turns into a number where a real is declared.
            if ((f.string_mask >> i & 1u) == 0) reals[i] = KXGetReal(args, i);
            break;
        case VALUE_OBJECT:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL: reals[i] = KXGetReal(args, i); break;
        case VALUE_PTR: texts[i] = static_cast<const char*>(a.ptr); break;
        default: break;
        }
    }
    if (Runner_Settings().ext) return;
    // The library's code may wait for its own thread, which may be posting.
    const PendingPostsInLibrary in_library;
    ChooseInvoker(f)(f.entry, reals, texts, result);
}

void DLL_Free(const char* dll)
{
    if (dll == nullptr) return;
    // Only the latest load of a path can still be loaded: a free detaches
    // every record of it at once.
    const auto found = g_library_by_path.find(dll);
    if (found == g_library_by_path.end() || found->second->module == nullptr) return;
    {
        // Its destructors may stop its threads.
        const PendingPostsInLibrary in_library;
        OS_FreeLibrary(found->second->module);
    }
    found->second->module = nullptr;
}

void DLL_ResizeTable(int capacity)
{
    if (capacity <= 0) {
        std::vector<DllFunction>().swap(g_table);
        g_library_by_path.clear();
        g_libraries.clear();
        return;
    }
    if (size_t(capacity) < g_table.size()) g_table.resize(size_t(capacity));
    g_table.reserve(size_t(capacity));
}

bool DLL_Info(int index, DllFunctionInfo* out)
{
    if (index < 0 || index >= DLL_Count()) return false;
    const DllFunction& f = g_table[size_t(index)];
    *out = {f.library->dll.c_str(), f.library->module != nullptr, f.decorated, f.arg_count, f.result_kind};
    return true;
}

int DLL_Count() { return int(g_table.size()); }

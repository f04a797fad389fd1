// Ids of extension functions index two tables sized by the highest id, so
// the reader refuses ids beyond a bound no real game comes near; a chunk
// whose lists name more records than it has words (shared lists) is refused
// too, so no chunk can make the tree grow past its own size.
#include "platform/extensions/extensions.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/errors/error.h"
#include "core/maths/random.h"
#include "core/values/rvalue.h"
#include "platform/extensions/external_functions.h"
#include "runner/datafile/data_layout.h"
#include "runner/datafile/data_reader.h"
#include "runner/loading/game_data.h"
#include "runner/instances/instance.h"
#include "runner/base/runner_hooks.h"
#include "script/builtins/builtin_registry.h"
#include "script/builtins/constants.h"
#include "script/code/script.h"
#include "script/vm/vm.h"

namespace {

// Ids run from 0 to 1048575, which also limits the size of the two tables.
constexpr int32_t kMaxFunctionId = 1 << 20;
constexpr const char* kMakerPackage = "VanduGames";
constexpr int32_t kCallTypeKind = 12;

// A slot may be null, either because its list entry was 0 or because Extension_Prepare dropped the
// package, so a loop must test it before use.
std::vector<std::unique_ptr<CExtensionPackage>> g_packages;
// Stays 0 when there are no functions; after Extension_Prepare the tables then hold one entry of
// -1.
int32_t g_highest_id = 0;
std::vector<int32_t> g_dll_index;      // per id: the library function, -1 none
std::vector<int32_t> g_function_kind;  // per id: 0 bound, -1 no function

std::string TextOf(const char* text) { return text ? text : ""; }

struct ExtnReader {
    DataReader& r;
    uint64_t budget;  // records left to build

    // Callers charge a list here before they resize for it, so an oversized count is refused
    // before memory is taken. One budget serves the whole load: with 100 left, lists of 60 and 50
    // fail at the second, as 50 is more than the remaining 40.
    bool Spend(uint64_t offset, uint32_t count)
    {
        if (count > budget) return r.Fail(offset, "extension lists name more records than the chunk holds");
        budget -= count;
        return true;
    }

    // The record holds, four bytes each, the name, id, kind, result kind, external name and
    // argument count, followed by that many argument kinds.
    bool Function(uint32_t at, CExtensionFunction& f)
    {
        f.name = TextOf(r.StringAt(at));
        const uint32_t id = r.U32(at + 4);
        f.kind = r.I32(at + 8);
        f.result_kind = r.I32(at + 12);
        f.external_name = TextOf(r.StringAt(at + 16));
        const uint32_t count = r.U32(at + 20);
        if (!r.ok()) return false;
        // The id is read unsigned, so a stored -1 becomes 4294967295 and fails this one test too.
        // What passes fits int32_t without change.
        if (id >= uint32_t(kMaxFunctionId)) return r.Fail(at + 4, "extension function id %u is out of range", id);
        // The product is taken in 64 bits because a count of 1073741825 times 4 would wrap to 4 in
        // 32 bits and pass as a short list.
        if (r.Bytes(at + 24, uint64_t(count) * 4) == nullptr)
            return r.Fail(at + 20, "extension function %s has %u argument kinds past the file", f.name.c_str(), count);
        f.id = int32_t(id);
        f.arg_count = int32_t(count);
        // At most kExtensionMaxArgKinds kinds are stored, which bounds the writes however long the
        // list is.
        for (uint32_t k = 0; k < count && k < uint32_t(kExtensionMaxArgKinds); ++k) f.arg_kinds[k] = r.I32(at + 24 + k * 4);
        return r.ok();
    }

    // The finalisation name comes before the initialisation name in the record, and the function
    // list starts at offset 16.
    bool File(uint32_t at, CExtensionFile& file)
    {
        file.file_name = TextOf(r.StringAt(at));
        file.final_function = TextOf(r.StringAt(at + 4));
        file.init_function = TextOf(r.StringAt(at + 8));
        file.kind = r.U32(at + 12);
        if (!r.ok()) return false;
        const RecordList list = r.List(at + 16);
        if (!r.ok() || !Spend(at + 16, list.count)) return false;
        file.functions.resize(list.count);
        for (uint32_t i = 0; i < list.count && r.ok(); ++i) {
            const uint32_t record = r.Entry(list, i);
            // An entry of 0 leaves a default function in its slot. The answer of Function is not
            // used; the loop test and the return ask r.ok() instead.
            if (record != 0) Function(record, file.functions[i]);
        }
        return r.ok();
    }

    bool Package(uint32_t at, CExtensionPackage& p)
    {
        const char* name = r.StringAt(at);
        // A record without a name keeps the placeholder that Extension_Load put there.
        if (name) p.name = name;
        p.second_text = TextOf(r.StringAt(at + 4));
        p.third_text = TextOf(r.StringAt(at + 8));
        if (!r.ok()) return false;
        const RecordList list = r.List(at + 12);
        if (!r.ok() || !Spend(at + 12, list.count)) return false;
        p.files.resize(list.count);
        for (uint32_t i = 0; i < list.count && r.ok(); ++i) {
            const uint32_t record = r.Entry(list, i);
            if (record != 0) File(record, p.files[i]);
        }
        return r.ok();
    }
};

bool IsMakerPackage(const CExtensionPackage& p) { return p.name == kMakerPackage; }

// The function of that name among the files of one package.
const CExtensionFunction* FindInPackage(const CExtensionPackage& p, const std::string& name)
{
    // The first match in file order, then function order, wins when names repeat.
    for (const CExtensionFile& file : p.files)
        for (const CExtensionFunction& f : file.functions)
            if (f.name == name) return &f;
    return nullptr;
}

// What a file's initialisation or finalisation function names: a script
// of that name first, else a function of the same package; neither, and
// `missing` says so.
struct FileFunction {
    int script = -1;
    const CExtensionFunction* function = nullptr;
    std::string missing;
};

FileFunction LocateFileFunction(const CExtensionPackage& package, const std::string& name, bool init)
{
    // Exactly one of the three members gets filled, so callers can tell the cases apart by testing
    // script, function or missing alone.
    FileFunction found;
    found.script = Script_Find(name.c_str());
    if (found.script < 0) found.function = FindInPackage(package, name);
    if (found.script < 0 && found.function == nullptr)
        found.missing = std::string(init ? "Could not locate initialization function "
                                         : "Could not locate finalization function ") +
                        name;
    return found;
}

// Goes through the files in package order and stops at the first name that cannot be located or
// whose script fails; later files are then not run. The answer of an extension function is not
// looked at.
bool RunFileFunctions(bool init)
{
    for (const auto& package : g_packages) {
        if (!package) continue;
        for (const CExtensionFile& file : package->files) {
            const std::string& name = init ? file.init_function : file.final_function;
            if (name.empty()) continue;
            CInstance* temporary = Instance_NewStandIn(0);
            RValue result = RValue_MakeUndefined();
            // A flag rather than a return inside the branches, so the result and the temporary
            // instance are released on failure too.
            bool ok = true;
            const FileFunction found = LocateFileFunction(*package, name, init);
            if (found.script >= 0) {
                if (!Script_Perform(found.script, temporary, temporary, 0, &result, nullptr)) {
                    const std::string text = "In script " + name + ":\n" + Error_LastText();
                    Error_ShowMessage(text.c_str(), true);
                    ok = false;
                }
            } else if (found.function != nullptr) {
                Extension_CallFunction(found.function->id, 0, nullptr, &result);
            } else {
                Error_ShowMessage(found.missing.c_str(), true);
                ok = false;
            }
            RValue_Free(&result);
            // The script may have kept self as a value.
            Instance_Free(temporary);
            if (!ok) return false;
        }
    }
    return true;
}

}  // namespace

bool Extension_Load(DataReader& r)
{
    // The old packages and tables go first, so a load that fails leaves no packages instead of
    // those of the previous load.
    Extension_Reset();
    ExtnReader reader {r, r.words()};
    const RecordList list = r.List(r.begin());
    if (!r.ok()) return false;
    // Packages are built in a local list and moved to g_packages only once the whole read has
    // succeeded, so a partly read list never becomes visible.
    std::vector<std::unique_ptr<CExtensionPackage>> packages(list.count);
    for (uint32_t i = 0; i < list.count && r.ok(); ++i) {
        const uint32_t record = r.Entry(list, i);
        if (record == 0) continue;
        packages[i] = std::make_unique<CExtensionPackage>();
        // The placeholder must be set before Package runs, which replaces it when the record has a
        // name. The random draw is made for every non-empty record, named or not.
        packages[i]->name = "temp" + std::to_string(Random_Int(999));
        reader.Package(record, *packages[i]);
    }
    if (!r.ok()) return false;
    g_packages = std::move(packages);
    return true;
}

// Works in three passes over the loaded packages: drop the maker's package and add constants, size
// the tables by the highest id, then define the functions. Until it has run after a load,
// Extension_CallFunction refuses every number.
bool Extension_Prepare()
{
    for (auto& package : g_packages) {
        if (!package) continue;
        if (IsMakerPackage(*package)) {
            package.reset();
            continue;
        }
        // A refused name is told and skipped; the rest still go in.
        for (const CExtensionFile& file : package->files)
            for (const CExtensionConstant& c : file.constants) Code_Constant_AddExtension(c.name.c_str());
    }
    // Counted from 0 after the drop above, so neither an earlier run nor the dropped package
    // enlarges the tables.
    g_highest_id = 0;
    for (const auto& package : g_packages)
        if (package)
            for (const CExtensionFile& file : package->files)
                for (const CExtensionFunction& f : file.functions) g_highest_id = std::max(g_highest_id, f.id);
    // One more than the highest id, so that the id itself is a valid index: a highest id of 7
    // gives eight entries.
    g_dll_index.assign(size_t(g_highest_id) + 1, -1);
    g_function_kind.assign(size_t(g_highest_id) + 1, -1);

    for (const auto& package : g_packages) {
        if (!package) continue;
        for (const CExtensionFile& file : package->files)
            for (const CExtensionFunction& f : file.functions) {
                // A negative id would turn into a huge index in the size_t casts below.
                if (f.id < 0) continue;
                int kinds[kExtensionMaxArgKinds + 1] = {};
                // Any kind other than kExternalString is defined as a real.
                for (int k = 0; k < kExtensionMaxArgKinds; ++k)
                    kinds[k] = f.arg_kinds[k] == kExternalString ? kExternalString : kExternalReal;
                const int call_type = f.kind == kCallTypeKind ? 0 : 1;
                // If two functions share an id, the later one takes over the entry.
                g_dll_index[size_t(f.id)] = DLL_Define(file.file_name.c_str(), f.external_name.c_str(), call_type,
                                                       f.arg_count, kinds, f.result_kind == kExternalString);
                g_function_kind[size_t(f.id)] = 0;
            }
    }
    return true;
}

int Extension_FindFunction(const char* name)
{
    // The search builds a std::string from the name, which must not be done from null.
    if (name == nullptr) return -1;
    for (const auto& package : g_packages) {
        if (!package) continue;
        const CExtensionFunction* f = FindInPackage(*package, name);
        // A match without a valid id does not end the search; the next package is tried.
        if (f != nullptr && f->id >= 0) return f->id;
    }
    return -1;
}

// True means that the call was passed on, not that the library function succeeded. On false the
// result is left untouched.
bool Extension_CallFunction(int number, int argc, RValue* args, RValue* result)
{
    // The size test matters before Extension_Prepare and after a reset: the highest id is then 0,
    // so number 0 passes the first two tests although the tables are empty.
    if (number < 0 || number > g_highest_id || size_t(number) >= g_function_kind.size()) return false;
    if (g_function_kind[size_t(number)] != 0) return false;
    DLL_Call(g_dll_index[size_t(number)], argc, args, result);
    return true;
}

// Uses the same lookup as RunFileFunctions but runs nothing and goes on after a miss, so it lists
// every missing name at once.
std::vector<std::string> Extension_UnlocatedFileFunctions()
{
    std::vector<std::string> missing;
    for (const auto& package : g_packages) {
        // The maker's package is dropped before the game starts.
        if (!package || IsMakerPackage(*package)) continue;
        for (const CExtensionFile& file : package->files)
            for (const bool init : {true, false}) {
                const std::string& name = init ? file.init_function : file.final_function;
                if (name.empty()) continue;
                FileFunction found = LocateFileFunction(*package, name, init);
                if (!found.missing.empty()) missing.push_back(std::move(found.missing));
            }
    }
    return missing;
}

bool Extension_RunInitFunctions() { return RunFileFunctions(true); }
bool Extension_RunFinalFunctions() { return RunFileFunctions(false); }

const std::vector<std::unique_ptr<CExtensionPackage>>& Extension_Packages() { return g_packages; }

int Extension_DllIndex(int id)
{
    return id >= 0 && size_t(id) < g_dll_index.size() ? g_dll_index[size_t(id)] : -1;
}

void Extension_Install()
{
    GameData_SetChunkReader(tags::EXTN, Extension_Load);
    RunnerHooks& hooks = Runner_Hooks();
    hooks.extension_prepare = Extension_Prepare;
    hooks.extensions_init = Extension_RunInitFunctions;
    hooks.extensions_final = Extension_RunFinalFunctions;
    // Native code calls extension functions through the registry, byte code
    // through the interpreter.
    const auto call = [](int32_t index, RValue* result, int argc, RValue* args) {
        // The answer is dropped, so a refused number leaves the result as the caller set it.
        Extension_CallFunction(index, argc, args, result);
    };
    // The finder gives out the same ids that the caller below takes.
    Builtin_SetExtensionFinder(Extension_FindFunction);
    Builtin_SetExtensionCaller(call);
    // The hooks are copied, changed in one member and set back, which keeps the others.
    VMHooks vm = VM_Hooks();
    vm.callExtension = call;
    VM_SetHooks(vm);
}

// Only the packages and the id tables go. The records made by DLL_Define are not touched here;
// Platform_Reset clears them in a separate call.
void Extension_Reset()
{
    g_packages.clear();
    g_highest_id = 0;
    g_dll_index.clear();
    g_function_kind.clear();
}

// Library functions defined by name and signature and called by index: the
// arguments each signature receives, the refusals, one load per library,
// where library names resolve, the switch that turns calls off, and the
// entry points a library gets through "RegisterCallbacks".
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/extensions/builtins_external.h"
#include "platform/extensions/external_functions.h"
#include "platform_test_support.h"
#include "core/system/pending_posts.h"
#include "../support/child_process.h"
#include "../support/counted_new.h"
#include "../support/cpu_reference.h"
#include "core/memory/memory.h"
#include "data/async_results.h"
#include "data/ds/ds_engine.h"
#include "runner/base/async_requests.h"


namespace platform_test {
namespace {

const char* const kLibrary = EXTERNAL_TEST_LIBRARY;

class ExternalFunctions : public PlatformTest {
protected:
    LineConsole output;
    tagIConsole* old_output = nullptr;

    void SetUp() override
    {
        PlatformTest::SetUp();
        old_output = DebugConsole;
        DebugConsole = &output;
        DLL_ResizeTable(0);
        External_RegisterBuiltins();
    }
    void TearDown() override
    {
        DLL_ResizeTable(0);
        AsyncRequest_Reset();
        PendingPosts_Reset();
        DebugConsole = old_output;
        PlatformTest::TearDown();
    }

    static int Define(const char* dll, const char* name, std::vector<int> kinds, bool text_result = false)
    {
        kinds.resize(kExternalMaxArgs + 1);
        int count = 0;
        while (count < int(kinds.size()) && kinds[size_t(count)] >= 0) ++count;
        for (int& k : kinds)
            if (k < 0) k = 0;
        return DLL_Define(dll, name, 0, count, kinds.data(), text_result);
    }
    static int DefineReals(const char* dll, const char* name, int count, bool text_result = false)
    {
        std::vector<int> kinds(size_t(count), kExternalReal);
        kinds.push_back(-1);
        return Define(dll, name, kinds, text_result);
    }

    // What the library recorded of its last call, through its own exports.
    double LastReal(int i)
    {
        static int index = -1;
        if (index < 0 || !Loaded(index)) index = DefineReals(kLibrary, "last_real", 1);
        return CallOne(index, i);
    }
    std::string LastText(int i)
    {
        std::vector<int> kinds = {kExternalReal, -1};
        const int index = Define(kLibrary, "last_text", kinds, true);
        Value arg(static_cast<double>(i)), result;
        DLL_Call(index, 1, &arg.v, &result.v);
        return result.Text();
    }
    bool LastTextWasNull(int i)
    {
        const int index = DefineReals(kLibrary, "last_text_was_null", 1);
        return CallOne(index, i) == 1;
    }
    static double CallOne(int index, double a)
    {
        Value arg(a), result;
        DLL_Call(index, 1, &arg.v, &result.v);
        return result.Real();
    }
    static bool Loaded(int index)
    {
        DllFunctionInfo info {};
        return DLL_Info(index, &info) && info.loaded;
    }
    // A private copy of the library, so loads and unloads are this test's own.
    fs::path CopyLibrary(const fs::path& to)
    {
        fs::create_directories(to.parent_path());
        fs::copy_file(kLibrary, to, fs::copy_options::overwrite_existing);
        return to;
    }
    static bool InProcess(const fs::path& path)
    {
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle) dlclose(handle);
        return handle != nullptr;
    }
};

// Every signature of 0 to 4 arguments: the code's units digit is the result
// (1 real, 2 text), the next digits the kinds of arguments 1 to 4.
std::vector<int> AllMixedCodes()
{
    std::vector<int> codes;
    for (int count = 0; count <= 4; ++count)
        for (int pattern = 0; pattern < (1 << count); ++pattern)
            for (int result = 1; result <= 2; ++result) {
                int code = result, place = 10;
                for (int i = 0; i < count; ++i, place *= 10) code += ((pattern >> i) & 1 ? 2 : 1) * place;
                codes.push_back(code);
            }
    return codes;
}

TEST_F(ExternalFunctions, EveryMixedSignatureReceivesEachArgumentInPlace)
{
    const std::vector<int> codes = AllMixedCodes();
    ASSERT_EQ(codes.size(), 62u);
    for (int code : codes) {
        std::vector<int> kinds;
        for (int rest = code / 10; rest > 0; rest /= 10) kinds.push_back(rest % 10 == 2 ? kExternalString : kExternalReal);
        const bool text_result = code % 10 == 2;
        const std::string name = "m_" + std::to_string(code);
        const int count = int(kinds.size());
        kinds.push_back(-1);
        const int index = Define(kLibrary, name.c_str(), kinds, text_result);
        ASSERT_GE(index, 0) << name;

        std::vector<Value> args(4);
        for (int i = 0; i < count; ++i) {
            RValue_Free(&args[size_t(i)].v);
            if (kinds[size_t(i)] == kExternalString)
                RValue_CreateString(&args[size_t(i)].v, ("arg" + std::to_string(i) + "_" + name).c_str());
            else
                args[size_t(i)].v = RValue_MakeReal(code + 0.25 * (i + 1));
        }
        std::vector<RValue> raw;
        for (const Value& a : args) raw.push_back(a.v);
        Value result;
        DLL_Call(index, count, raw.data(), &result.v);
        if (text_result) EXPECT_EQ(result.Text(), name);
        else EXPECT_EQ(result.Real(), code) << name;

        for (int i = 0; i < count; ++i) {
            if (kinds[size_t(i)] == kExternalString) {
                EXPECT_EQ(LastText(i), "arg" + std::to_string(i) + "_" + name) << name << " argument " << i;
            } else {
                EXPECT_EQ(LastReal(i), code + 0.25 * (i + 1)) << name << " argument " << i;
            }
        }
    }
}

TEST_F(ExternalFunctions, AllRealSignaturesCarrySixteenAndFiveArgumentsWithEitherResult)
{
    const int sixteen = DefineReals(kLibrary, "reals16", 16);
    const int five = DefineReals(kLibrary, "reals5_text", 5, true);
    ASSERT_GE(sixteen, 0);
    ASSERT_GE(five, 0);
    std::vector<RValue> args;
    for (int i = 0; i < 16; ++i) args.push_back(RValue_MakeReal(100 + i * 1.5));
    Value result;
    DLL_Call(sixteen, 16, args.data(), &result.v);
    EXPECT_EQ(result.Real(), 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(LastReal(i), 100 + i * 1.5) << i;

    DLL_Call(five, 5, args.data(), &result.v);
    EXPECT_EQ(result.Text(), "five");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(LastReal(i), 100 + i * 1.5) << i;
}

TEST_F(ExternalFunctions, NullTextResultReadsEmptyAndTextsConvertByDeclaredKind)
{
    const int null_text = Define(kLibrary, "text_null", {-1}, true);
    Value result;
    DLL_Call(null_text, 0, nullptr, &result.v);
    EXPECT_EQ(result.v.Kind(), VALUE_STRING);
    EXPECT_EQ(result.Text(), "");

    // (real, text): a text where the real is declared is read as a number, a
    // real where the text is declared arrives as null.
    const int mixed = Define(kLibrary, "m_211", {kExternalReal, kExternalString, -1});
    Value number_text("2.5"), real(7.0);
    RValue args[2] = {number_text.v, real.v};
    DLL_Call(mixed, 2, args, &result.v);
    EXPECT_EQ(result.Real(), 211);
    EXPECT_EQ(LastReal(0), 2.5);
    EXPECT_TRUE(LastTextWasNull(1));
}

TEST_F(ExternalFunctions, RefusesTooManyArgumentsAndTextsBeyondFour)
{
    std::vector<int> seventeen(17, kExternalReal);
    EXPECT_EQ(DLL_Define(kLibrary, "reals16", 0, 17, seventeen.data(), false), -1);
    EXPECT_TRUE(Logged("ERROR :: DLL_Define :: function reals16 has too many parameters (limit 16) - has 17\n"));
    std::vector<int> five_with_text = {0, 0, 1, 0, 0, 0};
    EXPECT_EQ(DLL_Define(kLibrary, "reals5_text", 0, 5, five_with_text.data(), false), -1);
    EXPECT_TRUE(
        Logged("ERROR :: DLL_Define :: function reals5_text has more than 4 parameters and they are not all numbers\n"));
    EXPECT_EQ(DLL_Count(), 0);

    struct Case {
        std::vector<double> declared;  // argument kinds after the count
        int count;                     // the declared count
        const char* error;
    };
    const Case cases[] = {
        {std::vector<double>(17, 0), 17, "DLL functions can have at most 16 arguments"},
        {{0, 0, 1, 0, 0}, 5, "DLL functions with more than 4 arguments cannot have string arguments"},
        {{0, 0}, 3, "Wrong number of arguments to external_define()"},
    };
    for (const Case& c : cases) {
        Reports().clear();
        Value dll(kLibrary), fn("reals16"), type(0.0), result_kind(0.0), count(double(c.count));
        std::vector<Value> kinds(c.declared.size());
        std::vector<const Value*> args = {&dll, &fn, &type, &result_kind, &count};
        for (size_t i = 0; i < kinds.size(); ++i) {
            kinds[i].v = RValue_MakeReal(c.declared[i]);
            args.push_back(&kinds[i]);
        }
        EXPECT_EQ(CallReal("external_define", args), -1) << c.error;
        ASSERT_EQ(Reports().size(), 1u) << c.error;
        EXPECT_EQ(Reports()[0].text, c.error);
        EXPECT_FALSE(Reports()[0].fatal);
    }
    EXPECT_EQ(DLL_Count(), 0);
}

TEST_F(ExternalFunctions, BuiltinsDefineAndCallByIndex)
{
    Value dll(kLibrary), add("add2"), real(0.0), a(1.25), b(2.5);
    const double index = CallReal("external_define2", {&dll, &add, &real, &real, &real});
    ASSERT_EQ(index, 0);
    Value at(index);
    EXPECT_EQ(CallReal("external_call2", {&at, &a, &b}), 3.75);
    EXPECT_EQ(CallReal("external_call", {&at, &a, &b}), 3.75);

    Value negative(-1.0), past(5.0);
    EXPECT_EQ(CallReal("external_call", {&negative, &a, &b}), -1);
    EXPECT_EQ(CallReal("external_call", {&past, &a, &b}), 0);
    EXPECT_EQ(CallReal("external_call", {&at, &a}), 0);  // another argument count calls nothing

    Value missing("no_such_export");
    Reports().clear();
    EXPECT_EQ(CallReal("external_define0", {&dll, &missing, &real}), -1);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].text, "Error defining an external function.");
    EXPECT_TRUE(Logged(std::string("ERROR :: DLL_Define :: function no_such_export is not exported by ") + kLibrary +
                       "\n"));

    Value sixteen("reals16"), text_kind(1.0), define_count(16.0);
    std::vector<const Value*> args = {&dll, &sixteen, &real, &text_kind, &define_count};
    for (int i = 0; i < 16; ++i) args.push_back(&real);
    const double reals_index = CallReal("external_define", args);
    ASSERT_EQ(reals_index, 1);
    DllFunctionInfo info {};
    ASSERT_TRUE(DLL_Info(1, &info));
    EXPECT_EQ(info.arg_count, 16);
    EXPECT_EQ(info.result_kind, kExternalString);
    EXPECT_FALSE(info.decorated);
}

TEST_F(ExternalFunctions, RepeatedCallsThroughTheRegistryKeepAnswering)
{
    Value dll(kLibrary), add("add2"), real(0.0), a(1.25), b(2.5);
    Value at(CallReal("external_define2", {&dll, &add, &real, &real, &real}));
    int id = -1;
    ASSERT_TRUE(Builtin_Find("external_call2", &id));
    RValue* args[3] = {&at.v, &a.v, &b.v};
    RValue result = RValue_MakeUndefined();
    for (int i = 0; i < 1000; ++i) {
        Code_CallBuiltin(nullptr, nullptr, &result, 3, id, args);
        ASSERT_EQ(result.val, 3.75) << i;
    }
}

// A definition costs the same however many came before: the last three
// thousands of thirteen thousand ask for no more heap bytes than the first
// three (a table copied whole, or grown by a step, on each definition asks
// in proportion to the records before it: twenty times as many), and take
// about their processor time, the quickest of each three (a walk of the
// records for the library made the ratio over a hundred). Each definition
// of the same function is a record of its own, and the thousands share one
// load of the library.
TEST_F(ExternalFunctions, ADefinitionCostsTheSameHoweverManyCameBefore)
{
    const fs::path copy = CopyLibrary(root / "libs" / "many.so");
    int kinds[kExternalMaxArgs + 1] = {};
    int defined = 0;
    int64_t least_bytes = INT64_MAX;
    auto define_batch = [&] {
        const int64_t before = CountedNew_ThreadBytes();
        const double seconds = CpuSecondsOf([&] {
            for (int i = 0; i < 1000; ++i, ++defined)
                EXPECT_EQ(DLL_Define(copy.c_str(), "add2", 0, 2, kinds, false), defined);
        });
        least_bytes = std::min(least_bytes, CountedNew_ThreadBytes() - before);
        return seconds;
    };
    const double early = LeastCpuSeconds(3, define_batch);
    const int64_t early_bytes = std::exchange(least_bytes, INT64_MAX);
    for (; defined < 10000; ++defined) DLL_Define(copy.c_str(), "add2", 0, 2, kinds, false);
    const double late = LeastCpuSeconds(3, define_batch);
    EXPECT_LE(least_bytes, 2 * early_bytes) << "heap bytes of a thousand definitions, last against first";
    EXPECT_LT(late, 5 * early + kCpuNoiseSeconds) << "first thousands " << early << " s, last " << late << " s";

    RValue args[2] = {RValue_MakeReal(1), RValue_MakeReal(2)};
    Value result;
    for (int index : {0, 5000, 12999}) {
        DLL_Call(index, 2, args, &result.v);
        EXPECT_EQ(result.Real(), 3) << index;
    }
    DLL_Free(copy.c_str());
    EXPECT_FALSE(InProcess(copy)) << "loaded more than once";
    EXPECT_FALSE(Loaded(12999));
}

TEST_F(ExternalFunctions, TurnedOffCallsAnswerZeroWhileDefinitionsHold)
{
    Runner_Settings().ext = true;
    const int index = DefineReals(kLibrary, "add2", 2);
    ASSERT_EQ(index, 0);
    RValue args[2] = {RValue_MakeReal(1), RValue_MakeReal(2)};
    Value result;
    DLL_Call(index, 2, args, &result.v);
    EXPECT_EQ(result.v.Kind(), VALUE_REAL);
    EXPECT_EQ(result.Real(), 0);
    Runner_Settings().ext = false;
    DLL_Call(index, 2, args, &result.v);
    EXPECT_EQ(result.Real(), 3);
}

TEST_F(ExternalFunctions, OneLibraryLoadsOnceAndUnloadsOnce)
{
    const fs::path copy = CopyLibrary(root / "libs" / "once.so");
    const int first = DefineReals(copy.c_str(), "add2", 2);
    const int second = DefineReals(copy.c_str(), "call_count", 0);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_TRUE(InProcess(copy));

    Value name(copy.c_str()), result;
    Call("external_free", &result, {&name});
    EXPECT_FALSE(Loaded(first));
    EXPECT_FALSE(Loaded(second));
    EXPECT_FALSE(InProcess(copy)) << "loaded twice or not unloaded";
    RValue args[2] = {RValue_MakeReal(1), RValue_MakeReal(2)};
    DLL_Call(first, 2, args, &result.v);
    EXPECT_EQ(result.Real(), 0);
    DLL_Call(second, 0, nullptr, &result.v);
    EXPECT_EQ(result.Real(), 0);

    // A later definition loads it again.
    const int again = DefineReals(copy.c_str(), "add2", 2);
    DLL_Call(again, 2, args, &result.v);
    EXPECT_EQ(result.Real(), 3);
    // The records of the freed load stay detached.
    EXPECT_FALSE(Loaded(first));
    DLL_Call(first, 2, args, &result.v);
    EXPECT_EQ(result.Real(), 0);
    DLL_Free(copy.c_str());
}

TEST_F(ExternalFunctions, LibraryNamesResolveInTheGameFolderNeverTheSaveArea)
{
    const fs::path save = LoadSave_GetSaveArea();
    ASSERT_FALSE(save.empty());
    CopyLibrary(save / "both.so");
    const fs::path in_game = CopyLibrary(game / "both.so");
    CopyLibrary(save / "saved_only.so");
    CopyLibrary(game / "windows_named.so");

    const int both = DefineReals("both.so", "add2", 2);
    ASSERT_GE(both, 0);
    DllFunctionInfo info {};
    ASSERT_TRUE(DLL_Info(both, &info));
    EXPECT_EQ(fs::path(info.dll), in_game);

    EXPECT_EQ(DefineReals("saved_only.so", "add2", 2), -1);
    EXPECT_FALSE(InProcess(save / "saved_only.so"));

    const int renamed = DefineReals("windows_named.dll", "add2", 2);
    ASSERT_GE(renamed, 0);
    ASSERT_TRUE(DLL_Info(renamed, &info));
    EXPECT_EQ(fs::path(info.dll), game / "windows_named.so");

    EXPECT_EQ(DefineReals(std::string(1024, 'x').c_str(), "add2", 2), -1);
    EXPECT_EQ(DefineReals("missing.so", "add2", 2), -1);
    EXPECT_TRUE(output.Has("LoadLibraryA failed: missing.so: cannot open shared object file: No such file or directory\n"));

    // The bare name is not the stored path: nothing is unloaded.
    DLL_Free("both.so");
    EXPECT_TRUE(Loaded(both));
    DLL_Free(in_game.c_str());
    DLL_Free((game / "windows_named.so").c_str());
}

// However the path is spelled, a library file that lies in the save area is
// never loaded; a link leading elsewhere still loads what it leads to.
TEST_F(ExternalFunctions, ALibraryInTheSaveAreaIsRefusedUnderEverySpelling)
{
    const std::string save = LoadSave_GetSaveArea();
    ASSERT_FALSE(save.empty());
    const fs::path evil = CopyLibrary(fs::path(save) / "evil.so");
    fs::create_directories(root / "elsewhere");
    fs::create_symlink(evil, root / "elsewhere/link.so");
    fs::create_directory_symlink(fs::path(save), root / "elsewhere/area");
    fs::create_symlink(evil, game / "linked.so");  // found in the game's folder, a link into the save area
    const std::string through_cwd = "/proc/self/cwd/../" + fs::relative(evil, root).string();
    const std::string refused[] = {
        save + "./evil.so",
        save + "/evil.so",
        through_cwd,
        (root / "elsewhere/link.so").string(),
        (root / "elsewhere/area/evil.so").string(),
        "linked.so",
        "../xdg/duel/evil.so",
    };
    for (const std::string& name : refused) {
        log.lines.clear();
        EXPECT_EQ(DefineReals(name.c_str(), "add2", 2), -1) << name;
        EXPECT_FALSE(InProcess(evil)) << name;
        EXPECT_TRUE(log.Has("ERROR :: DLL_Define :: " + name + " lies in the save area and is not loaded\n")) << name;
    }

    const fs::path real = CopyLibrary(root / "libs/real.so");
    fs::create_symlink(real, game / "ok_link.so");
    const int ok = DefineReals("ok_link.so", "add2", 2);
    ASSERT_GE(ok, 0);
    RValue args[2] = {RValue_MakeReal(1), RValue_MakeReal(2)};
    Value result;
    DLL_Call(ok, 2, args, &result.v);
    EXPECT_EQ(result.Real(), 3);
    DLL_Free((game / "ok_link.so").c_str());
}

// A relative name that climbs out of the game's folder is opened as the path
// it names, with a line saying so; looking for it is no refused save.
TEST_F(ExternalFunctions, ALibraryNamedAboveTheGameFolderIsOpenedWhereItLies)
{
    const fs::path up = CopyLibrary(root / "libs/up.so");
    const int index = DefineReals("../libs/up.so", "add2", 2);
    ASSERT_GE(index, 0);
    EXPECT_TRUE(InProcess(up));
    RValue args[2] = {RValue_MakeReal(1), RValue_MakeReal(2)};
    Value result;
    DLL_Call(index, 2, args, &result.v);
    EXPECT_EQ(result.Real(), 3);
    EXPECT_TRUE(log.Has("DLL_Define :: ../libs/up.so lies outside the game's folder: opened as " + up.string() + "\n"));
    for (const std::string& line : log.lines) EXPECT_EQ(line.find("not allowing save"), std::string::npos) << line;
    DLL_Free("../libs/up.so");
    EXPECT_FALSE(InProcess(up));
}

TEST_F(ExternalFunctions, SystemLibraryByBareNameAnswersThroughExternalCall)
{
    Value dll("libm.so.6"), cosine("cos"), real(0.0), zero(0.0);
    const double index = CallReal("external_define1", {&dll, &cosine, &real, &real});
    ASSERT_GE(index, 0);
    Value at(index);
    EXPECT_EQ(CallReal("external_call", {&at, &zero}), 1.0);
}

TEST_F(ExternalFunctions, RegisteredLibraryPostsFromItsOwnThread)
{
    const int registered = DefineReals(kLibrary, "RegisterCallbacks", 4);
    ASSERT_GE(registered, 0);
    const int post = DefineReals(kLibrary, "post_from_thread", 1);
    const int before = AsyncRequest_Count();
    const double map = CallOne(post, 70);
    ASSERT_GE(map, 0);
    ASSERT_EQ(AsyncRequest_Count(), before + 1);

    // The queued record hands the map to the next asynchronous pass as event 70.
    HTTP_REQ_CONTEXT* request = AsyncRequest_Head();
    while (request->next) request = request->next;
    ASSERT_EQ(request->status.load(), REQUEST_FINISHED);
    int32_t async_load = -1;
    EXPECT_EQ(request->result_handler(request, request->user_data, &async_load), 70);
    EXPECT_EQ(async_load, int32_t(map));
    CDS_Map* m = DS_Map_Get(async_load);
    ASSERT_NE(m, nullptr);
    DS_Map_Destroy(async_load);
}

// A post takes a map that exists and that no request holds: a handle naming
// no map (destroyed, or left from a game that ended before this one), a map
// posted already or a request's header map reached the game's event as a
// dead handle, or as a map made since in that slot, which the end of the
// event destroyed. A map the game made and handed over may be posted.
TEST_F(ExternalFunctions, ALibrarysPostTakesOnlyALiveMapNoRequestHolds)
{
    Async_InstallDataServices();
    ASSERT_GE(DefineReals(kLibrary, "RegisterCallbacks", 4), 0);
    const int make = DefineReals(kLibrary, "make_map", 0);
    const int post = DefineReals(kLibrary, "post_map", 2);
    RValue result = RValue_MakeReal(-1);
    DLL_Call(make, 0, nullptr, &result);
    const DsIndex made = DsIndex(result.val);
    ASSERT_GE(made, 0);
    const DsIndex handed = DS_Map_Create();
    const DsIndex gone = DS_Map_Create();
    DS_Map_Destroy(gone);
    // Records posted by this call: 0 or 1.
    auto queued = [&](DsIndex map) {
        const int before = AsyncRequest_Count();
        const RValue args[] = {RValue_MakeReal(map), RValue_MakeReal(70)};
        DLL_Call(post, 2, args, &result);
        return AsyncRequest_Count() - before;
    };
    // Before any post makes a header map in the destroyed map's slot.
    EXPECT_EQ(queued(gone), 0) << "a destroyed map";
    EXPECT_EQ(queued(-1), 0) << "no map";
    EXPECT_EQ(queued(1 << 30), 0) << "a handle past the table";
    EXPECT_EQ(queued(made), 1) << "a map the library made";
    EXPECT_EQ(queued(made), 0) << "the same map again";
    EXPECT_EQ(queued(handed), 1) << "a map the game made";
    EXPECT_EQ(queued(handed), 0) << "that map again";
    std::vector<DsIndex> headers;
    {
        MutexHold hold(DsMutex());
        for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r != nullptr; r = r->next) headers.push_back(r->header_map);
    }
    ASSERT_EQ(headers.size(), 2u);
    for (const DsIndex header : headers) EXPECT_EQ(queued(header), 0) << "a request's header map " << header;
}

// Once the end has closed the intake, a library's calls answer as for a
// missing map and change nothing, from its own threads as from the game's;
// the next run takes them again.
TEST_F(ExternalFunctions, CallbacksAnswerAsForAMissingMapOnceTheIntakeCloses)
{
    ASSERT_GE(DefineReals(kLibrary, "RegisterCallbacks", 4), 0);
    const int post = DefineReals(kLibrary, "post_from_thread", 1);
    const int add = DefineReals(kLibrary, "add_to_map", 1);
    const DsIndex map = DS_Map_Create();
    EXPECT_EQ(CallOne(add, map), 3);
    const int32_t entries = DS_Map_Get(map)->Size();
    const int pending = AsyncRequest_Count();

    Async_CloseIntake();
    EXPECT_EQ(CallOne(post, 70), -1);
    EXPECT_EQ(CallOne(add, map), 0);
    EXPECT_EQ(AsyncRequest_Count(), pending);
    EXPECT_EQ(DS_Map_Get(map)->Size(), entries);

    Async_OpenIntake();
    EXPECT_GE(CallOne(post, 70), 0);
    EXPECT_EQ(CallOne(add, map), 3);
    EXPECT_EQ(AsyncRequest_Count(), pending + 1);
    DS_Map_Destroy(map);
}

// Polls until `done` or a deadline far past any machine's need (a hang
// guard, not a bound on time); answers done().
template <typename Done>
bool Within(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

// Takes the oldest record off the list as the asynchronous pass does, and
// answers its map's "n" (-1 when there is none).
double TakeOldestPost()
{
    MutexHold hold(DsMutex());
    HTTP_REQ_CONTEXT* request = AsyncRequest_Head();
    if (request == nullptr) return -1;
    AsyncRequest_Unlink(request);
    int32_t map = -1;
    request->result_handler(request, request->user_data, &map);
    double n = -1;
    if (CDS_Map* m = DS_Map_Get(map)) {
        RValue key = RValue_MakeUndefined();
        RValue_CreateString(&key, "n");
        if (MapEntry* e = m->Find(&key)) n = e->value.val;
        RValue_Free(&key);
        DS_Map_Destroy(map);
    }
    if (request->cleanup) request->cleanup(request);
    delete request;
    return n;
}

// A library's thread that posts without pause while the game runs waits
// once kPendingPostsBound of its posts wait for the game, and goes on as
// the game takes them: all arrive, in order. Taken as they came, its posts
// piled up as fast as it made them, ever more maps the game had to run.
TEST_F(ExternalFunctions, ALibraryThreadPostingWithoutPauseWaitsAtTheBoundOfPendingPosts)
{
    Async_InstallDataServices();
    ASSERT_GE(DefineReals(kLibrary, "RegisterCallbacks", 4), 0);
    const int start = DefineReals(kLibrary, "start_posting", 2);
    const int stop = DefineReals(kLibrary, "stop_posting", 0);
    PendingPosts_SetTaking(true);
    constexpr int kPosts = 3 * kPendingPostsBound;
    const RValue args[] = {RValue_MakeReal(kPosts), RValue_MakeReal(70)};
    RValue result = RValue_MakeReal(-1);
    DLL_Call(start, 2, args, &result);
    ASSERT_EQ(result.val, 0);

    EXPECT_TRUE(Within([] { return PendingPosts_Waiting() == 1 || AsyncRequest_Count() >= kPosts; }));
    EXPECT_EQ(AsyncRequest_Count(), kPendingPostsBound);
    EXPECT_EQ(PendingPosts_Count(), kPendingPostsBound);

    int taken = 0, most = 0;
    bool in_order = true;
    Within([&] {
        const double n = TakeOldestPost();
        if (n >= 0) in_order = in_order && n == taken++;
        most = std::max(most, AsyncRequest_Count());
        return taken == kPosts;
    });
    EXPECT_EQ(taken, kPosts);
    EXPECT_TRUE(in_order);
    EXPECT_LE(most, kPendingPostsBound);
    EXPECT_EQ(PendingPosts_Count(), 0);
    DLL_Call(stop, 0, nullptr, &result);
    EXPECT_EQ(result.val, kPosts);
}

// Starts the library's posting thread on twice the posts the bound lets
// wait: whether it started and came to wait at the bound.
bool StartPostingUntilItWaits(int start)
{
    PendingPosts_SetTaking(true);
    const RValue args[] = {RValue_MakeReal(2 * kPendingPostsBound), RValue_MakeReal(70)};
    RValue result = RValue_MakeReal(-1);
    DLL_Call(start, 2, args, &result);
    return result.val == 0 && Within([] { return PendingPosts_Waiting() == 1; });
}

// Frees a thread stuck at the bound if the test's own step never returns,
// and says so: the test then fails rather than hang.
class HangGuard {
public:
    HangGuard()
        : m_thread([this] {
              std::unique_lock<std::mutex> hold(m_lock);
              if (!m_ended.wait_for(hold, std::chrono::seconds(30), [this] { return m_done; })) {
                  m_fired = true;
                  PendingPosts_SetTaking(false);
              }
          })
    {
    }
    ~HangGuard() { End(); }
    bool End()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_done = true;
        }
        m_ended.notify_all();
        if (m_thread.joinable()) m_thread.join();
        return m_fired;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_ended;
    bool m_done = false;
    bool m_fired = false;
    std::thread m_thread;
};

// A post waiting at the bound goes on whenever the game may be waiting for
// the posting thread or takes no more posts: while the game's thread is in
// the library's code (here a function that stops and joins that thread),
// once the game's end begins, once the intake closes. Else the game and the
// thread waited for each other for ever.
TEST_F(ExternalFunctions, APostWaitingAtTheBoundGoesOnWhileTheGameMayWaitForItsThread)
{
    Async_InstallDataServices();
    ASSERT_GE(DefineReals(kLibrary, "RegisterCallbacks", 4), 0);
    const int start = DefineReals(kLibrary, "start_posting", 2);
    const int stop = DefineReals(kLibrary, "stop_posting", 0);
    struct Case {
        const char* what;
        void (*release)();
        bool takes_more;  // the posts made after the release are queued
    };
    const Case cases[] = {
        {"a library function that joins the thread", nullptr, true},
        {"the game's end begins", [] { PendingPosts_SetTaking(false); }, true},
        {"the intake closes", [] { Async_CloseIntake(); }, false},
    };
    for (const Case& c : cases) {
        AsyncRequest_Reset();
        PendingPosts_Reset();
        ASSERT_TRUE(StartPostingUntilItWaits(start)) << c.what;
        RValue result = RValue_MakeReal(-1);

        HangGuard guard;
        if (c.release != nullptr) {
            c.release();
            EXPECT_TRUE(Within([] { return PendingPosts_Waiting() == 0; })) << c.what;
        }
        DLL_Call(stop, 0, nullptr, &result);
        EXPECT_FALSE(guard.End()) << c.what << ": the thread was still waiting";
        EXPECT_GT(result.val, kPendingPostsBound) << c.what;
        EXPECT_EQ(AsyncRequest_Count() > kPendingPostsBound, c.takes_more) << c.what;
    }
}

// A library's unload runs its destructors, which may stop its posting
// thread: a post waiting at the bound goes on meanwhile.
TEST_F(ExternalFunctions, AnUnloadWhoseDestructorsJoinAThreadWaitingAtTheBoundEnds)
{
    Async_InstallDataServices();
    const fs::path copy = CopyLibrary(root / "libs" / "posting.so");
    ASSERT_GE(DefineReals(copy.c_str(), "RegisterCallbacks", 4), 0);
    const int start = DefineReals(copy.c_str(), "start_posting", 2);
    ASSERT_TRUE(StartPostingUntilItWaits(start));

    HangGuard guard;
    DLL_Free(copy.c_str());
    EXPECT_FALSE(guard.End()) << "the unload waited for a thread that waited for the game";
    EXPECT_FALSE(InProcess(copy));
}

// A library's registration runs on the game's thread like its functions: one
// that restarts its worker there joins a thread that may wait at the bound.
TEST_F(ExternalFunctions, ARegistrationThatJoinsAThreadWaitingAtTheBoundEnds)
{
    Async_InstallDataServices();
    ASSERT_GE(DefineReals(kLibrary, "RegisterCallbacks", 4), 0);
    const int start = DefineReals(kLibrary, "start_posting", 2);
    ASSERT_TRUE(StartPostingUntilItWaits(start));

    HangGuard guard;
    EXPECT_GE(DefineReals(kLibrary, "RegisterCallbacksRestartingPoster", 4), 0);
    EXPECT_FALSE(guard.End()) << "the registration waited for a thread that waited for the game";
}

// Running out of memory ends the process through exit(), whose run of a
// library's destructors may join its posting thread: a post waiting at the
// bound goes on meanwhile, and the process ends.
TEST_F(ExternalFunctions, AnOutOfMemoryExitWhileAThreadWaitsAtTheBoundEnds)
{
    const fs::path copy = CopyLibrary(root / "libs" / "oom_exit.so");
    const pid_t child = child_process::Fork([&] {
        Async_InstallDataServices();
        if (DefineReals(copy.c_str(), "RegisterCallbacks", 4) < 0) return 2;
        const int start = DefineReals(copy.c_str(), "start_posting", 2);
        if (!StartPostingUntilItWaits(start)) return 3;
        MemoryManager_OutOfMemory(1);
    });
    ASSERT_GT(child, 0);
    const int status = child_process::Wait(child, 60, "a run out of memory");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
}

}  // namespace
}  // namespace platform_test

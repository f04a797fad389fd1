// The 3D, GPU, matrix and vertex built-ins on the recording fake: the group
// registered for one generation, errors captured with their fatal flag, and
// built-ins called by name with real, string or array arguments.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "../support/builtin_call.h"
#include "core/builtins/array_builtins.h"
#include "core/system/console.h"
#include "core/text/stream_console.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/values/rvalue_array.h"
#include "core/memory/small_containers.h"
#include "data/ds/ds_tables.h"
#include "draw/builtins/builtins_3d.h"
#include "draw/builtins/builtins_graphics.h"
#include "fixture.h"
#include "gfx/shapes/primitive.h"
#include "script/builtins/builtin_registry.h"
#include "../support/error_sink.h"

// Text written to the error console while alive.
struct ErrorConsoleCapture {
    TErrStreamConsole console;
    // The member initialiser runs before the constructor body, so this holds the console in force
    // before the swap. Nested captures must end in reverse order, or an outer console is put back
    // too early.
    tagIConsole* saved = ErrorConsole;
    ErrorConsoleCapture() { ErrorConsole = &console; }
    ~ErrorConsoleCapture() { ErrorConsole = saved; }
    std::string Text() const { return console.text != nullptr ? console.text : ""; }
};

struct CapturedError {
    std::string text;
    bool fatal;
};
// One vector shared by each source file that includes the header. It is global because the handler
// installed in SetUp captures nothing and can reach only static storage.
inline std::vector<CapturedError> g_3d_errors;

class ThreeDTest : public DrawTest {
protected:
    // Frees the registry first, so that no name of the other generation stays findable. SetUp
    // picks the second generation; a test calls this again to switch.
    void Register(bool second_generation)
    {
        Builtin_FreeAll();
        Graphics3D_RegisterFunctions(second_generation);
        Vertex_RegisterFunctions();
    }

    void SetUp() override
    {
        DrawTest::SetUp();
        DS_Reset();
        Matrix_ResetBuiltins();
        Primitive_Reset();
        g_3d_errors.clear();
        error_sink::Install([](const char* text, bool fatal) { g_3d_errors.push_back({text, fatal}); });
        Register(true);
    }
    void TearDown() override
    {
        Error_Reset();
        Builtin_FreeAll();
        DS_Reset();
        DrawTest::TearDown();
    }

public:
    static bool Exists(const char* name)
    {
        int id = -1;
        return Builtin_Find(name, &id);
    }

    static RValue CallValues(const char* name, std::vector<RValue> args)
    {
        return CallBuiltinWith(name, nullptr, std::move(args));
    }
    static RValue Call(const char* name, std::initializer_list<double> reals = {})
    {
        std::vector<RValue> args;
        for (double r : reals) args.push_back(RValue_MakeReal(r));
        return CallValues(name, std::move(args));
    }
    // The kind check does not stop the test, so the value field is returned even for a result of
    // another kind. It is copied out before the result is freed.
    static double Real(const char* name, std::initializer_list<double> reals = {})
    {
        RValue r = Call(name, reals);
        EXPECT_EQ(r.kind, (uint32_t)VALUE_REAL) << name;
        const double v = r.val;
        RValue_Free(&r);
        return v;
    }
    // A fresh array value of reals (owned by the caller until passed on).
    static RValue Array(const std::vector<double>& values)
    {
        // The value gets a defined kind before Array_Create works on it. The reals then go into
        // row 0, one element for each input.
        RValue a = RValue_MakeUndefined();
        Array_Create(&a, int32_t(values.size()), nullptr);
        for (size_t k = 0; k < values.size(); ++k) a.pArray->rows[0].elements[k] = RValue_MakeReal(values[k]);
        return a;
    }
    // The reals of an array result (freed).
    static std::vector<double> Reals(RValue v)
    {
        std::vector<double> out;
        // A result that is no array, or one without rows, gives an empty vector. Only row 0 is
        // read, and the value is freed on either path, so the caller must not use it again.
        if (v.kind == VALUE_ARRAY && v.pArray != nullptr && v.pArray->rowCount > 0) {
            const RValueArrayRow& row = v.pArray->rows[0];
            for (int k = 0; k < row.count; ++k) out.push_back(row.elements[k].val);
        }
        RValue_Free(&v);
        return out;
    }
    static std::vector<double> ArrayCall(const char* name, std::initializer_list<double> reals = {})
    {
        return Reals(Call(name, reals));
    }

    // The newest error counts, and an empty string means that none was raised since SetUp cleared
    // the list.
    static std::string LastError() { return g_3d_errors.empty() ? "" : g_3d_errors.back().text; }
    static bool LastFatal() { return !g_3d_errors.empty() && g_3d_errors.back().fatal; }
};

// Fixture of the data-structure tests: clean tables and registry, captured
// error reports and console lines, and calls of built-ins by name.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "core/maths/random.h"
#include "core/values/builtin_function.h"
#include "core/values/rvalue.h"
#include "data/ds/builtins_ds.h"
#include "data/ds/ds_tables.h"
#include "data/ds/ds_value.h"
#include "script/builtins/builtin_registry.h"
#include "../support/line_console.h"
#include "../support/error_sink.h"

namespace ds_test {

// The text is held as a std::string, so a record stays readable after the reporter's own buffer is
// gone.
struct Report {
    std::string text;
    bool fatal;
};

// The static inside an inline function gives the whole test program one list, built on first use.
// SetUp empties it, so counts start from zero in each test.
inline std::vector<Report>& Reports()
{
    static std::vector<Report> reports;
    return reports;
}

// A null text is stored as "", because building a std::string from a null pointer is undefined.
inline void capture_report(const char* text, bool fatal) { Reports().push_back({text ? text : "", fatal}); }

// Keeps every line written to it.

// An owned value that releases itself.
struct Value {
    RValue v;
    Value() : v(RValue_MakeUndefined()) {}
    explicit Value(double d) : v(RValue_MakeReal(d)) {}
    explicit Value(const char* text) : v(RValue_MakeUndefined()) { RValue_CreateString(&v, text); }
    // The target starts as undefined so that DsValue_Assign finds a valid value to overwrite.
    // Copying goes through it because every Value releases its contents in the destructor.
    Value(const Value& other) : v(RValue_MakeUndefined()) { DsValue_Assign(&v, &other.v); }
    Value& operator=(const Value& other)
    {
        DsValue_Assign(&v, &other.v);
        return *this;
    }
    ~Value() { DsValue_Release(&v); }
    // The pointer is borrowed: in R(1).p() the temporary dies at the end of the full expression,
    // so the callee must not keep it.
    RValue* p() { return &v; }
    double Real() const { return v.val; }
    std::string Text() const
    {
        const char* t = RValue_GetStringText(&v);
        return t ? t : "";
    }
    bool IsUndefined() const { return v.Kind() == VALUE_UNDEFINED; }
    // Both kind and number must match exactly, without DsEpsilon: an int32 3 fails IsReal(3).
    bool IsReal(double d) const { return v.kind == VALUE_REAL && v.val == d; }
    bool IsString(const char* t) const { return v.kind == VALUE_STRING && Text() == t; }
};

inline Value R(double d) { return Value(d); }
inline Value S(const char* t) { return Value(t); }

class DsTest : public ::testing::Test {
protected:
    // Tables and registry are emptied before the built-ins are registered again, so nothing
    // carries over from an earlier test. The fixed seed makes random results repeatable.
    void SetUp() override
    {
        DS_Reset();
        Builtin_FreeAll();
        DS_RegisterBuiltins();
        Reports().clear();
        error_sink::Install(capture_report);
        m_debug = DebugConsole;
        m_error = ErrorConsole;
        DebugConsole = &debug;
        ErrorConsole = &errors;
        Random_Seed(12345);
    }
    // The previous consoles must go back, since debug and errors are members that die with the
    // fixture.
    void TearDown() override
    {
        DS_Reset();
        Builtin_FreeAll();
        DebugConsole = m_debug;
        ErrorConsole = m_error;
    }

    // Calls the registered routine with copies of the arguments.
    Value Call(const char* name, std::initializer_list<Value> arguments)
    {
        int id = -1;
        EXPECT_TRUE(Builtin_Find(name, &id)) << name;
        BuiltinRoutine routine = nullptr;
        const char* n = nullptr;
        int argCount = 0, flag = 0;
        Builtin_Get(id, &n, &routine, &argCount, &flag);
        std::vector<RValue> args;
        // Nothing here releases args; the Values in the list keep ownership and outlive the call.
        for (const Value& a : arguments) args.push_back(a.v);
        // Starts undefined, so a routine that writes no result yields undefined.
        Value result;
        // As the interpreter calls it: reports name the running built-in.
        BuiltinFunction* saved = CurrentBuiltin;
        CurrentBuiltin = Builtin_Record(id);
        routine(&result.v, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        CurrentBuiltin = saved;
        return result;
    }

    static int ReportCount(const char* text)
    {
        int n = 0;
        // Matches a substring and adds 0 or 1 per report, so a text repeated within one report
        // counts once.
        for (const Report& r : Reports()) n += r.text.find(text) != std::string::npos;
        return n;
    }
    static int BadHandles() { return ReportCount("Data structure with index does not exist."); }

    LineConsole debug;
    LineConsole errors;

private:
    tagIConsole* m_debug = nullptr;
    tagIConsole* m_error = nullptr;
};

// Frees a text a structure wrote and hands back its copy.
inline std::string Owned(char* text)
{
    std::string s = text ? text : "";
    // Freed only after the copy is made; a null text gives "".
    MM_FREE(text);
    return s;
}

}  // namespace ds_test

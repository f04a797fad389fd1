// Reading back what the debugger's writers put into a reply, and building
// the requests the command bodies read.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/owned_value.h"
#include "core/errors/error.h"
#include "core/values/rvalue.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds/ds_tables.h"
#include "lang/gc/gc.h"
#include "lang/runtime/object_runtime.h"
#include "lang/objects/script_object.h"
#include "net/debug/handles.h"
#include "net/debug/state_writer.h"
#include "net/debug/wire.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/loop/run_reset.h"
#include "script/variables/builtin_variables.h"
#include "script/code/script_object.h"
#include "script/variables/variables.h"
#include "../support/error_sink.h"

namespace debugtest {

// A reply buffer as the link makes one: growing, alignment 1.
struct Reply {
    // Alignment 1 leaves no padding between fields, so the reader can step by field sizes alone.
    Buffer_Standard buffer{0, BUFFER_GROW, 1};
    IBuffer* get() { return &buffer; }
    size_t size() const { return size_t(buffer.position); }
};

// Reads a reply from its start; a read past the written bytes fails the
// reader and answers 0.
struct ReplyReader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool ok = true;

    // The reader borrows the reply's memory and takes its size now, so it must be made after the
    // last write: a later one may move the growing buffer, and its bytes would go unseen.
    explicit ReplyReader(const Reply& reply) : data(reply.buffer.data), size(reply.size()) {}

    bool Take(void* out, size_t n)
    {
        // Comparing n with what is left avoids the overflow that pos + n could have. A failure
        // sticks: pos stays put and later reads answer zeros, so one look at ok or AtEnd covers a
        // whole run of reads.
        if (!ok || n > size - pos) {
            ok = false;
            // The typed reads below pass an uninitialised variable and return it whatever Take
            // answers, so it has to be filled on failure too.
            std::memset(out, 0, n);
            return false;
        }
        std::memcpy(out, data + pos, n);
        pos += n;
        return true;
    }
    uint32_t U32() { uint32_t v; Take(&v, 4); return v; }
    int32_t S32() { int32_t v; Take(&v, 4); return v; }
    float F32() { float v; Take(&v, 4); return v; }
    double F64() { double v; Take(&v, 8); return v; }
    uint64_t U64() { uint64_t v; Take(&v, 8); return v; }
    std::string Text()
    {
        // The length includes the closing zero byte: "abc" is a 4 and four bytes, the empty string
        // a 1 and one byte. A length of 0 therefore fails the reader.
        const uint32_t n = U32();
        if (!ok || n == 0 || n > size - pos) {
            ok = false;
            return {};
        }
        std::string text(reinterpret_cast<const char*>(data + pos), n - 1);
        pos += n;
        return text;
    }
    bool AtEnd() const { return ok && pos == size; }
};

// One value record as read back.
struct Record {
    uint32_t kind = 0;
    double real = 0;
    std::string text;
    int64_t integer = 0;
    uint64_t handle = 0;
};

inline Record ReadRecord(ReplyReader& r)
{
    Record out;
    out.kind = r.U32();
    // The top four bits are masked off to choose the case, but stay in out.kind for the caller.
    switch (out.kind & 0x0FFFFFFF) {
    case VALUE_REAL:
    case VALUE_BOOL: out.real = r.F64(); break;
    case VALUE_STRING: out.text = r.Text(); break;
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_OBJECT: out.handle = r.U64(); break;
    case VALUE_INT32: out.integer = r.S32(); break;
    case VALUE_INT64: out.integer = int64_t(r.U64()); break;
    // A kind not listed is read as its word alone; if data followed it, the next record would be
    // read from the wrong place.
    default: break;
    }
    return out;
}

// Reals of a run of value records.
inline std::vector<double> ReadReals(ReplyReader& r, uint32_t count)
{
    std::vector<double> out;
    // A failed read adds one last 0 and ends the loop, so a wrong, huge count cannot run on.
    for (uint32_t i = 0; i < count && r.ok; ++i) out.push_back(ReadRecord(r).real);
    return out;
}

// A request written field by field.
struct Request {
    std::vector<uint8_t> bytes;

    Request& Raw(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
    Request& U32(uint32_t v) { return Raw(&v, 4); }
    Request& S32(int32_t v) { return Raw(&v, 4); }
    Request& U64(uint64_t v) { return Raw(&v, 8); }
    Request& F64(double v) { return Raw(&v, 8); }
    Request& Text(const std::string& t)
    {
        U32(uint32_t(t.size() + 1));
        Raw(t.c_str(), t.size() + 1);
        return *this;
    }
    DebugRequest Reader() const { return DebugRequest(bytes.data(), bytes.size()); }
};

// Runs a command body over the request into the reply.
template <typename Body>
void Call(Body body, const Request& request, Reply* reply)
{
    // Each call gets a new reader over the same bytes, so one Request can be sent more than once.
    DebugRequest reader = request.Reader();
    body(reply->get(), reader);
}

using Value = OwnedValue;

inline std::vector<std::string>& Errors()
{
    static std::vector<std::string> errors;
    return errors;
}

// Objects, names, data structures, buffers, handles and the link's services
// start clean; error reports are kept.
class InspectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // State is cleared on the way in as well as out, and before the steps below, whose objects
        // and name tables Reset would take away again.
        Reset();
        ScriptObjects_Install();
        Variable_InitNameTables(4, 4, 0);
    }
    void TearDown() override { Reset(); }

    static void Reset()
    {
        DebugHandles_Reset();
        DS_Reset();
        Buffer_FreeAll();
        Buffer_ResetTable();
        ScriptObjects_Reset();
        GC_ClearRootSources();
        ScriptObject_Reset();
        Variable_BuiltIn_Free();
        Variable_ResetNames();
        Header_ResetSettings();
        Debug_SetLinkServices(DebugLinkServices{});
        Error_Reset();
        // Emptied after the resets above, so that a report raised during them is not counted
        // against the next test.
        Errors().clear();
        error_sink::Install([](const char* text, bool) { Errors().emplace_back(text); });
        Error_Settings().dialogEnabled = false;
    }
};

// The same with an empty current room.
class RoomInspectTest : public InspectTest {
protected:
    RunRoom* room = nullptr;

    void SetUp() override
    {
        InspectTest::SetUp();
        Run_ResetAll();
        room = new RunRoom();
        Run_SetCurrentRoom(room);
    }
    void TearDown() override
    {
        // The room is taken out of use before it is deleted, so the current room never points at
        // freed memory; the base fixture is torn down last, in the reverse of SetUp.
        Run_SetCurrentRoom(nullptr);
        delete room;
        Run_ResetAll();
        InspectTest::TearDown();
    }
};

}  // namespace debugtest

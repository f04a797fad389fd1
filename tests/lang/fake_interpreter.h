// A stand-in for the byte-code interpreter behind the object runtime's seam:
// a stack of frames, each a stack of calls with their try records, and a
// code runner that records what a script call was given and runs a test's
// body in its place.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "lang/calls/entry_points.h"
#include "lang/calls/interpreter_seam.h"
#include "lang/objects/script_object.h"
#include "script/code/code.h"

// One call within a frame: the head of its list of try records, newest first, or null when it has
// none.
struct FakeCall {
    TryRecord* tries = nullptr;
};

// A frame starts with one call, its base. The counter stays at -1 until a handler search sets it,
// and localsGiven counts how often the locals were captured.
struct FakeFrame {
    std::vector<FakeCall> calls{FakeCall{}};
    int32_t programCounter = -1;
    FakeFrame* outer = nullptr;
    KXObjectBase* locals = nullptr;
    int localsGiven = 0;
};

// What one script call was given. argKinds and argReals run in parallel, and an argument that is
// not a real has 0.0 in argReals.
struct FakeExec {
    CCode* code = nullptr;
    KXObjectBase* self = nullptr;
    KXObjectBase* locals = nullptr;
    KXObjectBase* argumentsObject = nullptr;
    std::vector<uint32_t> argKinds;
    std::vector<double> argReals;
};

// Tests build frames with PushFrame, PushCall and Try, then Install routes the runtime's seam to
// this object. Frames and records are held by unique_ptr because raw pointers to them are handed
// out and must survive growth of the vectors.
struct FakeInterpreter {
    std::vector<std::unique_ptr<FakeFrame>> frames;  // innermost last
    std::vector<std::unique_ptr<TryRecord>> records;
    std::vector<FakeExec> runs;
    std::function<void(RValue* result)> body;  // what a script call does

    // The seam's lambdas capture nothing and find their interpreter here, so the one installed
    // last serves all calls.
    static FakeInterpreter*& current()
    {
        static FakeInterpreter* instance = nullptr;
        return instance;
    }

    FakeFrame* PushFrame()
    {
        frames.push_back(std::make_unique<FakeFrame>());
        if (frames.size() > 1) frames.back()->outer = frames[frames.size() - 2].get();
        return frames.back().get();
    }
    // Growing the vector can move the calls, so a call handle taken earlier is not valid after
    // this.
    void PushCall(FakeFrame* frame) { frame->calls.push_back(FakeCall{}); }
    void Try(FakeFrame* frame, int32_t catchPosition, int32_t finallyPosition)
    {
        // The new record links to the current head and replaces it, so the record added last is
        // searched first.
        records.push_back(std::make_unique<TryRecord>(TryRecord{frame->calls.back().tries, catchPosition, finallyPosition}));
        frame->calls.back().tries = records.back().get();
    }

    void Install()
    {
        current() = this;
        InterpreterSeam seam;
        seam.execCode = [](CCode* code, CInstance* self, CInstance*, RValue* result, KXObjectBase* locals, int argc,
                           RValue* args, KXObjectBase* argumentsObject) {
            FakeInterpreter* vm = current();
            FakeExec run{code, static_cast<KXObjectBase*>(Instance_Object(self)), locals, argumentsObject, {}, {}};
            for (int i = 0; i < argc; ++i) {
                run.argKinds.push_back(args[i].Kind());
                run.argReals.push_back(args[i].Kind() == VALUE_REAL ? args[i].val : 0.0);
            }
            // Recorded before the body runs, so the entry is there even while the body is
            // executing.
            vm->runs.push_back(run);
            if (vm->body) vm->body(result);
        };
        seam.captureLocals = []() -> KXObjectBase* {
            FakeInterpreter* vm = current();
            if (vm->frames.empty()) return nullptr;
            ++vm->frames.back()->localsGiven;
            return vm->frames.back()->locals;
        };
        seam.currentFrame = []() -> VMExecFrame* {
            FakeInterpreter* vm = current();
            return vm->frames.empty() ? nullptr : frame_handle(vm->frames.back().get());
        };
        seam.currentCallSave = [](VMExecFrame* frame) -> VMCallSave* {
            FakeFrame* f = fake(frame);
            return f->calls.empty() ? nullptr : reinterpret_cast<VMCallSave*>(&f->calls.back());
        };
        // Depth counts the calls above the base: one call gives 0, three give 2.
        seam.callDepth = [](VMExecFrame* frame) { return static_cast<int32_t>(fake(frame)->calls.size()) - 1; };
        seam.tryRecords = [](VMCallSave* save) { return reinterpret_cast<FakeCall*>(save)->tries; };
        seam.popCall = [](VMExecFrame* frame) { fake(frame)->calls.pop_back(); };
        // The outermost frame has a null outer, which stays null through the cast and ends the
        // search.
        seam.outerFrame = [](VMExecFrame* frame) { return frame_handle(fake(frame)->outer); };
        seam.setProgramCounter = [](VMExecFrame* frame, int32_t position) { fake(frame)->programCounter = position; };
        JS_SetInterpreter(seam);
    }

    static FakeFrame* fake(VMExecFrame* frame) { return reinterpret_cast<FakeFrame*>(frame); }
    static VMExecFrame* frame_handle(FakeFrame* frame) { return reinterpret_cast<VMExecFrame*>(frame); }
};

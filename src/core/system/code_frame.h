// Stack-trace frames of running game code. Compiled game code pushes a
// CodeFrame on entry to every script, event and creation code, stores its
// current source line in it and pops it on return; the interpreter pushes one
// around each built-in it calls. Frames live on the native stack and form a
// chain from the innermost outward, whose head is a variable of the game
// layer: the runner keeps a reference to it (null: no chain is walked).
#pragma once

#include <cstdint>
#include <vector>

struct CodeFrame {
    CodeFrame* previous;  // the caller's frame, null for the outermost
    const char* name;     // e.g. "zkl_Script_scr_flaw" or a built-in's name
    int32_t line;         // from 0; negative: no line
};

// The runner's reference to the game layer's chain head (null to detach).
void CodeFrame_SetChainHead(CodeFrame** head);
CodeFrame** CodeFrame_GetChainHead();
// The innermost frame, null when there is no chain.
CodeFrame* CodeFrame_Innermost();
// Detaches the chain head reference and forgets the expander.
void CodeFrame_Reset();  // [for tests]

// One level of the call stack as reports show it.
struct CodeLevel {
    const char* name;
    int32_t line;  // from 0; negative: no line
};
// The interpreter pushes one frame per activation and answers, for such a
// frame, the activation's script levels innermost first (0 for a frame it
// does not know). Looked up only when a report or a script asks.
using CodeFrameExpander = int32_t (*)(const CodeFrame* frame, CodeLevel* out, int32_t capacity);
void CodeFrame_SetExpander(CodeFrameExpander expander);
// Every level of the chain, innermost first, activations expanded.
std::vector<CodeLevel> CodeFrame_Levels();

// The chain head reference (CodeFrame_SetChainHead); read inline by every
// scope, which each built-in call makes.
extern CodeFrame** g_code_frame_head;

// Push on construction, pop on destruction; does nothing without a chain head.
class CodeFrameScope {
public:
    explicit CodeFrameScope(const char* name, int32_t line = 0) : frame_{nullptr, name, line}, head_(g_code_frame_head)
    {
        if (head_ == nullptr) return;
        frame_.previous = *head_;
        *head_ = &frame_;
    }
    // Pops through the head it pushed on, even if the reference changed since.
    ~CodeFrameScope()
    {
        if (head_ != nullptr) *head_ = frame_.previous;
    }
    CodeFrameScope(const CodeFrameScope&) = delete;
    CodeFrameScope& operator=(const CodeFrameScope&) = delete;
    void SetLine(int32_t line) { frame_.line = line; }  // [for tests]

private:
    CodeFrame frame_;
    CodeFrame** head_;
};

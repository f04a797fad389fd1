#include "core/system/code_frame.h"

namespace {
CodeFrame** g_chain_head = nullptr;
CodeFrameExpander g_expander = nullptr;
}  // namespace

void CodeFrame_SetChainHead(CodeFrame** head) { g_chain_head = head; }
CodeFrame** CodeFrame_GetChainHead() { return g_chain_head; }
CodeFrame* CodeFrame_Innermost() { return g_chain_head != nullptr ? *g_chain_head : nullptr; }
void CodeFrame_Reset()
{
    g_chain_head = nullptr;
    g_expander = nullptr;
}

void CodeFrame_SetExpander(CodeFrameExpander expander) { g_expander = expander; }

std::vector<CodeLevel> CodeFrame_Levels()
{
    std::vector<CodeLevel> levels;
    for (const CodeFrame* frame = CodeFrame_Innermost(); frame != nullptr; frame = frame->previous) {
        CodeLevel expanded[64];
        const int32_t count = g_expander != nullptr ? g_expander(frame, expanded, 64) : 0;
        if (count <= 0) levels.push_back(CodeLevel{frame->name, frame->line});
        for (int32_t i = 0; i < count; ++i) levels.push_back(expanded[i]);
    }
    return levels;
}

CodeFrameScope::CodeFrameScope(const char* name, int32_t line) : frame_{nullptr, name, line}, head_(g_chain_head)
{
    if (head_ == nullptr) return;
    frame_.previous = *head_;
    *head_ = &frame_;
}

CodeFrameScope::~CodeFrameScope()
{
    // Pops through the head it pushed on, even if the reference changed since.
    if (head_ != nullptr) *head_ = frame_.previous;
}

#include "core/code_frame.h"

namespace {
CodeFrame** g_chain_head = nullptr;
}

void CodeFrame_SetChainHead(CodeFrame** head) { g_chain_head = head; }
CodeFrame** CodeFrame_GetChainHead() { return g_chain_head; }
CodeFrame* CodeFrame_Innermost() { return g_chain_head != nullptr ? *g_chain_head : nullptr; }
void CodeFrame_Reset() { g_chain_head = nullptr; }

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

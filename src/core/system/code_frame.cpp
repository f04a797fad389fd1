/*
 * Keeps the reference to the game layer's frame chain and flattens that chain into report levels,
 * asking the expander about each frame on the way.
 */
#include "core/system/code_frame.h"

CodeFrame** g_code_frame_head = nullptr;

namespace {
CodeFrameExpander g_expander = nullptr;
}  // namespace

void CodeFrame_SetChainHead(CodeFrame** head) { g_code_frame_head = head; }
CodeFrame** CodeFrame_GetChainHead() { return g_code_frame_head; }
CodeFrame* CodeFrame_Innermost() { return g_code_frame_head != nullptr ? *g_code_frame_head : nullptr; }
void CodeFrame_Reset()
{
    g_code_frame_head = nullptr;
    g_expander = nullptr;
}

void CodeFrame_SetExpander(CodeFrameExpander expander) { g_expander = expander; }

std::vector<CodeLevel> CodeFrame_Levels()
{
    std::vector<CodeLevel> levels;
    for (const CodeFrame* frame = CodeFrame_Innermost(); frame != nullptr; frame = frame->previous) {
        CodeLevel expanded[64];
        // One frame yields at most 64 levels, the capacity passed here.
        const int32_t count = g_expander != nullptr ? g_expander(frame, expanded, 64) : 0;
        // Without an expander, or when it answers 0, the frame stands for itself as one level.
        if (count <= 0) levels.push_back(CodeLevel{frame->name, frame->line});
        for (int32_t i = 0; i < count; ++i) levels.push_back(expanded[i]);
    }
    return levels;
}


// The code entries this area writes.
#include "game/ai/ai_scripts.h"
#include "game/entry_binding.h"
#include "game/script_ids.h"

EntryList Game_AiEntries()
{
    // The rows are static, so they outlive the call, and a list that points at them instead of
    // copying them stays valid.
    static const EntryBinding rows[] = {
        {script_id::scr_flaw, &Ai_ScrFlaw},       {script_id::scr_ai, &Ai_ScrAi},
        {script_id::script37, &Ai_Script37},      {script_id::scr_aishove, &Ai_ScrAiShove},
        {script_id::ai, &Ai_Variant},             {script_id::script25, &Ai_Script25},
    };
    return MakeEntryList(rows);
}

// The computer opponent's script entries: scr_flaw tunes a computer fighter
// by its level, scr_ai decides its inputs each step; script37, scr_aishove,
// ai and script25 are further opponent scripts the script table holds but
// no game code calls.
#pragma once

#include "core/values/rvalue.h"

struct CInstance;

RValue* Ai_ScrFlaw(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
RValue* Ai_ScrAi(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
RValue* Ai_Script37(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
RValue* Ai_ScrAiShove(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
RValue* Ai_Variant(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
RValue* Ai_Script25(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);

// Pieces scr_ai and script37 share.
void Ai_ChooseAttack(CInstance* self, CInstance* target);
void Ai_ShoveAndCountdowns(CInstance* self);

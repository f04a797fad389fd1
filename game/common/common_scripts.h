// The game's shared helper scripts, bound as code entries (common_entries.cpp).
// Game code calls them through the code table (Game_CallScript), never
// directly.
#pragma once

struct CInstance;
struct RValue;

#define COMMON_SCRIPT(name) RValue* name(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)

// Drawing: outlined and shadowed text and sprites, frames on four corners.
COMMON_SCRIPT(Common_DrawTextOutlined);
COMMON_SCRIPT(Common_DrawTextShadow);
COMMON_SCRIPT(Common_DrawTextShadowExt);
COMMON_SCRIPT(Common_DrawSpriteOutlined);
COMMON_SCRIPT(Common_DrawSpriteShadow);
COMMON_SCRIPT(Common_DrawSpritePosColor);
COMMON_SCRIPT(Common_DrawSpriteScaledRotated);
COMMON_SCRIPT(Common_DrawSpritePosTransformRotate);

// Numbers, lists and instances.
COMMON_SCRIPT(Common_StringSplit);
COMMON_SCRIPT(Common_Approach);
COMMON_SCRIPT(Common_AngleApproach);
COMMON_SCRIPT(Common_SmoothApproach);
COMMON_SCRIPT(Common_PercentChance);
COMMON_SCRIPT(Common_DsListReverse);
COMMON_SCRIPT(Common_DsListRandom);
COMMON_SCRIPT(Common_DsListDeleteAll);
COMMON_SCRIPT(Common_InstanceListRandom);
COMMON_SCRIPT(Common_InstanceNearestList);
COMMON_SCRIPT(Common_MouseOver);
COMMON_SCRIPT(Common_StickTo);
COMMON_SCRIPT(Common_StickToAngle);
COMMON_SCRIPT(Common_Within);

// Shader uniforms from colours.
COMMON_SCRIPT(Common_ShaderSetUniformColor);
COMMON_SCRIPT(Common_ShaderSetUniformRgba);
COMMON_SCRIPT(Common_Script26);
COMMON_SCRIPT(Common_Script27);

#undef COMMON_SCRIPT

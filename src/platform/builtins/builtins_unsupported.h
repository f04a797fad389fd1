// Built-ins of services and platforms this runner does not have, so a game
// written for several platforms runs unchanged: advertisements, clickables,
// rating, the social network, analytics, phone tiles, store-app features,
// local push notifications and the console, matchmaking and video names.
// Each converts its arguments, maybe prints a notice and answers a fixed
// value.
#pragma once

#include "platform/builtins/fixed_builtins.h"

// The groups, each registered where the family's order puts it.
enum class UnsupportedGroup { kAds, kSocial, kAnalyticsAndTiles, kConsole, kPush, kWin8 };
void Unsupported_Register(UnsupportedGroup group);
FixedBuiltinSpan Unsupported_Rows(UnsupportedGroup group);  // [for tests]

// Registration of their own, around the family's: push first, store-app after.
void InitPushFunctions();
void InitWin8Functions();

// The per-frame push step; nothing to do here.
void Push_Update();

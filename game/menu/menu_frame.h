// The events of the main menu object `obj_menu3` and of the older menu
// `obj_menu2`, by code id.
#pragma once

#include <cstdint>

#include "core/values/rvalue.h"

// Declares the event handlers of two menu objects and gives each one an integer id. The handlers
// share one signature, so a caller can run them through one function pointer type. A handler's id
// is its index into `kEntryNames`, and the name found there opens the `FrameGuard` at the top of
// the handler. `CInstance` is used only through pointers here, so a forward declaration is enough.
struct CInstance;

namespace menu {

// The `obj_menu2` ids run from 116 to 122 without a gap, and the `obj_menu3` ids follow at 123.
// Renumbering one means moving its row in `kEntryNames` too, or the handler reports another
// entry's name.
inline constexpr int32_t kMenu2Create = 116;
inline constexpr int32_t kMenu2Alarm0 = 117;
inline constexpr int32_t kMenu2Step = 118;
inline constexpr int32_t kMenu2RoomStart = 119;
inline constexpr int32_t kMenu2RoomEnd = 120;
inline constexpr int32_t kMenu2Async = 121;
// This id belongs to `Menu2_Draw73`; the constant and the function are named differently.
inline constexpr int32_t kMenu2DrawEnd = 122;

inline constexpr int32_t kMenu3Create = 123;
inline constexpr int32_t kMenu3Destroy = 124;
inline constexpr int32_t kMenu3Alarm0 = 125;
inline constexpr int32_t kMenu3Alarm1 = 126;
inline constexpr int32_t kMenu3Alarm2 = 127;
inline constexpr int32_t kMenu3Alarm9 = 128;
inline constexpr int32_t kMenu3Step = 129;
inline constexpr int32_t kMenu3KeyPress96 = 130;
inline constexpr int32_t kMenu3RoomStart = 131;
inline constexpr int32_t kMenu3RoomEnd = 132;
inline constexpr int32_t kMenu3Async = 133;
inline constexpr int32_t kMenu3Draw = 134;
inline constexpr int32_t kMenu3DrawEnd = 135;

// The `Menu2_` handlers return the `result` pointer they were given without writing to it, and
// they ignore `other`, `argc` and `args`.
RValue* Menu2_Create(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
RValue* Menu2_Alarm0(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
RValue* Menu2_Step(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
RValue* Menu2_RoomStart(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
RValue* Menu2_RoomEnd(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
RValue* Menu2_Async(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
RValue* Menu2_Draw73(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);

RValue* Menu3_Create(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
RValue* Menu3_Destroy(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
RValue* Menu3_Alarm0(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
RValue* Menu3_Alarm1(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
RValue* Menu3_Alarm2(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
RValue* Menu3_Alarm9(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
RValue* Menu3_Step(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
RValue* Menu3_KeyPress96(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
RValue* Menu3_RoomStart(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
RValue* Menu3_RoomEnd(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
RValue* Menu3_Async(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
RValue* Menu3_Draw0(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
RValue* Menu3_Draw73(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);

}  // namespace menu

// The code entries this area writes.
#include "game/entry_binding.h"
#include "game/menu/menu_frame.h"

using namespace menu;

// Binds each menu event's entry id to the function that handles it, for both the Menu3 and the
// Menu2 events. A handler without a row here is not in the returned list.
EntryList Game_MenuEntries()
{
    // Static storage keeps the rows valid after the function returns, even if the list refers to
    // them.
    static const EntryBinding rows[] = {
        {kMenu3Create, &Menu3_Create},       {kMenu3Destroy, &Menu3_Destroy},
        {kMenu3Alarm0, &Menu3_Alarm0},       {kMenu3Alarm1, &Menu3_Alarm1},
        {kMenu3Alarm2, &Menu3_Alarm2},       {kMenu3Alarm9, &Menu3_Alarm9},
        {kMenu3Step, &Menu3_Step},           {kMenu3KeyPress96, &Menu3_KeyPress96},
        {kMenu3RoomStart, &Menu3_RoomStart}, {kMenu3RoomEnd, &Menu3_RoomEnd},
        {kMenu3Async, &Menu3_Async},         {kMenu3Draw, &Menu3_Draw0},
        {kMenu3DrawEnd, &Menu3_Draw73},
        {kMenu2Create, &Menu2_Create},       {kMenu2Alarm0, &Menu2_Alarm0},
        {kMenu2Step, &Menu2_Step},           {kMenu2RoomStart, &Menu2_RoomStart},
        {kMenu2RoomEnd, &Menu2_RoomEnd},     {kMenu2Async, &Menu2_Async},
        {kMenu2DrawEnd, &Menu2_Draw73},
    };
    return MakeEntryList(rows);
}

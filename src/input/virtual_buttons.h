// On-screen virtual buttons: rectangles in GUI space that act as a key or a
// mouse button of device 0 while a pointer contact lies inside them. They
// come from the options file or from the virtual_key_* built-ins, are
// evaluated once per step inside IO_Update, vanish at every room end and
// travel in saved games.
#pragma once

#include <cstdint>

struct IBuffer;
struct OptionsIniSource;

constexpr int32_t IO_VIRTUAL_BUTTON_COUNT = 128;
constexpr uint16_t VIRTUAL_BUTTON_ACTIVE = 1;
constexpr uint16_t VIRTUAL_BUTTON_SHOWN = 2;

struct VirtualButton {
    uint16_t flags;         // 0: free
    uint16_t handle_index;  // the script handle is this + 1
    int32_t x1, y1, x2, y2; // x2, y2 exclusive
    int32_t width, height;
    int32_t u, v;           // kept and saved, never used
    int32_t key;            // 0: the mouse button acts instead
    int32_t mouse_button;
};

struct VirtualButtonTable {
    int32_t count;
    VirtualButton entries[IO_VIRTUAL_BUTTON_COUNT];
};

// The live table, and the touch mask of the previous step.
VirtualButtonTable& IO_VirtualButtons();
// Free entries with handle indices 0..127, no texture, mask 0.
void IO_ResetVirtualButtons();

void IO_LoadVirtualButtons(const OptionsIniSource& ini);
const char* IO_VirtualButtonTexture();  // [for tests]
// The step's evaluation: consumes the game copy's touch slots.
void IO_UpdateVirtualButtons();
VirtualButton* IO_FindFreeVirtualButton();
void IO_DeleteVirtualButton(int32_t index);
void IO_ClearVirtualButtons();
// The new entry's handle (index + 1), or -1 when the table is full.
int32_t IO_AddVirtualButton(int32_t x, int32_t y, int32_t width, int32_t height, int32_t key);
// False for a handle outside 1..count (reported as "Illegal virtual key handle").
bool IO_ShowVirtualButton(int32_t handle, bool shown);
bool IO_DeleteVirtualButtonHandle(int32_t handle);

// The saved-game section (851, the count, the entries).
void IO_SaveVirtualButtons(IBuffer* buffer);
// Reads a whole section into `out` without touching the live table; false
// for a foreign leading value, a count outside 0..128 or a short buffer.
bool IO_ReadVirtualButtons(IBuffer* buffer, VirtualButtonTable* out);
void IO_ApplyVirtualButtons(const VirtualButtonTable& table);

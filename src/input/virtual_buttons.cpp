// The table is filled from the options file while the game loads, before
// the input layer starts, so starting input leaves it alone; ending input
// empties it for the next game.
#include "input/virtual_buttons.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/text/text_utils.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/streams/ibuffer.h"
#include "input/gui_transform.h"
#include "input/input_state.h"
#include "runner/base/command_line.h"
#include "runner/builtins/saved_game.h"
#include "runner/base/saved_game_io.h"
#include "script/builtins/constants.h"

namespace {

// Free entries with their handle indices.
VirtualButtonTable FreshTable()
{
    VirtualButtonTable t{};
    t.count = IO_VIRTUAL_BUTTON_COUNT;
    for (int32_t i = 0; i < IO_VIRTUAL_BUTTON_COUNT; ++i) t.entries[i].handle_index = uint16_t(i);
    return t;
}

VirtualButtonTable g_buttons = FreshTable();
// Bit j is set when entry j held a contact at the last evaluation; IO_UpdateVirtualButtons
// compares against it to find presses and releases.
uint32_t g_previous_mask = 0;
std::string g_texture;

// Only 32 entries fit the touch mask; later ones never react.
constexpr int32_t kMaskEntries = 32;
// Two 16-bit and ten 32-bit fields, 44 bytes; it must follow what IO_SaveVirtualButtons writes per
// entry, or the length check on reading goes wrong.
constexpr int32_t kEntryBytes = 2 * 2 + 10 * 4;

// An unknown name gives 0, which the evaluation takes as no key or no mouse button.
int32_t ConstantLow8(const char* name)
{
    RValue* value = Code_Constant_Find(name);
    return value != nullptr ? (RValue_AsInt32(value) & 0xFF) : 0;
}

bool HasPrefix(const char* text, const char* prefix) { return std::strncmp(text, prefix, 3) == 0; }

// A VK_ name is looked up, other text gives its first byte ("A" gives 65). An MB_ name gives 0 so
// that the mouse button can act, and empty text gives 0 through its terminator.
int32_t KeyFromText(const char* text)
{
    if (HasPrefix(text, "VK_")) return ConstantLow8(text);
    if (HasPrefix(text, "MB_") || std::isspace(static_cast<unsigned char>(text[0]))) return 0;
    return static_cast<unsigned char>(text[0]);
}

int32_t ButtonFromText(const char* text) { return HasPrefix(text, "MB_") ? ConstantLow8(text) : 0; }

int32_t IniInt(const OptionsIniSource& ini, const char* section, const char* key)
{
    const char* text = ini.FindKey(section, key);
    return text != nullptr ? ParseIntLikeAtoi(text) : 0;
}

// Saturated: a far-off or huge button must not wrap round to the screen.
int32_t SaturatedSum(int32_t a, int32_t b) { return int32_t(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX)); }

// The range test comes first because shifting a 32-bit value by 32 or more is undefined.
bool Bit(uint32_t mask, int32_t j) { return j < kMaskEntries && ((mask >> j) & 1u) != 0; }

// Flags are set and never cleared here, so marks already there stay. The step of first contact
// sets pressed alone, later steps of contact set down, and the first step without contact sets
// released.
void SetEdges(uint8_t* pressed, uint8_t* down, uint8_t* released, bool in, bool edge)
{
    if (in && edge) *pressed = 1;
    if (in && !edge) *down = 1;
    if (!in && edge) *released = 1;
}

bool HandleInRange(int32_t handle)
{
    if (handle >= 1 && handle <= g_buttons.count) return true;
    Error_ReportRuntime("Illegal virtual key handle", false);
    return false;
}

}  // namespace

VirtualButtonTable& IO_VirtualButtons() { return g_buttons; }
const char* IO_VirtualButtonTexture() { return g_texture.c_str(); }

void IO_ResetVirtualButtons()
{
    g_buttons = FreshTable();
    g_previous_mask = 0;
    g_texture.clear();
}

void IO_LoadVirtualButtons(const OptionsIniSource& ini)
{
    const char* section = "IO_VIRTUAL_BUTTONS";
    // Held to the table: a button past its last entry finds no free one.
    const int32_t buttons = std::min(IniInt(ini, section, "NUM_BUTTONS"), g_buttons.count);
    if (const char* texture = ini.FindKey(section, "TEXTURE")) g_texture = texture;
    for (int32_t i = 0; i < buttons; ++i) {
        VirtualButton* b = IO_FindFreeVirtualButton();
        if (b == nullptr) continue;
        char name[32];
        std::snprintf(name, sizeof name, "IO_BUTTON_%d", i);
        b->x1 = IniInt(ini, name, "X");
        b->y1 = IniInt(ini, name, "Y");
        b->width = IniInt(ini, name, "W");
        b->height = IniInt(ini, name, "H");
        // With X 10 and W 50 this is 60, so columns 10 to 59 hit; a zero or negative size never
        // does.
        b->x2 = SaturatedSum(b->x1, b->width);
        b->y2 = SaturatedSum(b->y1, b->height);
        b->u = IniInt(ini, name, "U");
        b->v = IniInt(ini, name, "V");
        const char* key = ini.FindKey(name, "KEY");
        b->key = key != nullptr ? KeyFromText(key) : 0;
        const char* button = ini.FindKey(name, "BUTTON");
        b->mouse_button = button != nullptr ? ButtonFromText(button) : 0;
        b->flags = VIRTUAL_BUTTON_ACTIVE;
    }
}

// Maps each live contact into GUI space, gathers the entries it hits into a mask, then turns the
// mask and its change since last time into key or mouse flags.
void IO_UpdateVirtualButtons()
{
    InputState& state = IO_State();
    const float* m = Gui_WindowTransform();
    uint32_t mask = 0;
    for (TouchSlot& slot : state.touch) {
        // The top bit marks a slot to evaluate; others are passed over unchanged.
        if ((uint32_t(slot.state) & 0x80000000u) == 0) continue;
        const int32_t gx = int32_t(double(m[0]) * slot.x + double(m[4]) * slot.y + double(m[12]));
        const int32_t gy = int32_t(double(m[1]) * slot.x + double(m[5]) * slot.y + double(m[13]));
        for (int32_t j = 0; j < kMaskEntries && j < g_buttons.count; ++j) {
            const VirtualButton& b = g_buttons.entries[j];
            if ((b.flags & VIRTUAL_BUTTON_ACTIVE) == 0) continue;
            if (b.x1 <= gx && gx < b.x2 && b.y1 <= gy && gy < b.y2) mask |= 1u << j;
        }
        slot.state = 0;  // consumed
    }
    // With a previous mask of binary 01 and a new one of 11, changed is 10: entry 0 is held, entry
    // 1 newly pressed.
    const uint32_t changed = g_previous_mask ^ mask;
    for (int32_t j = 0; j < g_buttons.count; ++j) {
        const VirtualButton& b = g_buttons.entries[j];
        if ((b.flags & VIRTUAL_BUTTON_ACTIVE) == 0) continue;
        const bool in = Bit(mask, j), edge = Bit(changed, j);
        // A key wins over a mouse button, which needs key 0. The range tests keep both within the
        // state arrays, since added and saved entries can carry any number.
        if (b.key > 0 && b.key < IO_KEY_COUNT) {
            KeyboardState& k = state.keys;
            SetEdges(&k.pressed[b.key], &k.down[b.key], &k.released[b.key], in, edge);
        } else if (b.key == 0 && b.mouse_button >= 1 && b.mouse_button <= IO_MOUSE_BUTTONS) {
            MouseState& ms = state.mouse;
            const int32_t n = b.mouse_button - 1;
            SetEdges(&ms.pressed[0][n], &ms.held[0][n], &ms.released[0][n], in, edge);
        }
    }
    g_previous_mask = mask;
}

// The lowest free index wins, which favours entries within the touch mask. Nothing is reserved
// until the caller sets flags, so a second call before that returns the same entry.
VirtualButton* IO_FindFreeVirtualButton()
{
    for (int32_t i = 0; i < g_buttons.count; ++i)
        if (g_buttons.entries[i].flags == 0) return &g_buttons.entries[i];
    return nullptr;
}

void IO_DeleteVirtualButton(int32_t index)
{
    if (index >= 0 && index < g_buttons.count) g_buttons.entries[index].flags = 0;
}

void IO_ClearVirtualButtons()
{
    // Covers the whole array, even past count, and leaves the texture and previous mask alone.
    for (VirtualButton& b : g_buttons.entries) b.flags = 0;
}

int32_t IO_AddVirtualButton(int32_t x, int32_t y, int32_t width, int32_t height, int32_t key)
{
    VirtualButton* b = IO_FindFreeVirtualButton();
    if (b == nullptr) return -1;
    b->x1 = x;
    b->y1 = y;
    b->width = width;
    b->height = height;
    b->x2 = SaturatedSum(x, width);
    b->y2 = SaturatedSum(y, height);
    b->key = key;
    // A reused entry still has its former values, so the fields without an argument are cleared.
    b->u = b->v = 0;
    b->mouse_button = 0;
    b->flags = VIRTUAL_BUTTON_ACTIVE;
    return int32_t(b - g_buttons.entries) + 1;
}

// Changes just the shown bit; the evaluation tests only the active one, so a hidden button still
// reacts to touch.
bool IO_ShowVirtualButton(int32_t handle, bool shown)
{
    if (!HandleInRange(handle)) return false;
    VirtualButton& b = g_buttons.entries[handle - 1];
    if (shown) b.flags |= VIRTUAL_BUTTON_SHOWN;
    else b.flags &= uint16_t(~VIRTUAL_BUTTON_SHOWN);
    return true;
}

bool IO_DeleteVirtualButtonHandle(int32_t handle)
{
    if (!HandleInRange(handle)) return false;
    IO_DeleteVirtualButton(handle - 1);
    return true;
}

// The field order is the format: IO_ReadVirtualButtons must read the same sequence.
void IO_SaveVirtualButtons(IBuffer* buffer)
{
    SavedWriter w{buffer};
    w.S32(SAVED_GAME_MARK);
    w.S32(g_buttons.count);
    for (int32_t i = 0; i < g_buttons.count; ++i) {
        const VirtualButton& b = g_buttons.entries[i];
        w.S16(b.flags);
        w.S16(b.handle_index);
        for (int32_t n : {b.x1, b.y1, b.x2, b.y2, b.width, b.height, b.u, b.v, b.key, b.mouse_button}) w.S32(n);
    }
}

bool IO_ReadVirtualButtons(IBuffer* buffer, VirtualButtonTable* out)
{
    SavedReader r{buffer};
    if (r.S32() != SAVED_GAME_MARK || !r.ok) return false;
    const int32_t count = r.S32();
    if (!r.ok || count < 0 || count > IO_VIRTUAL_BUTTON_COUNT) return false;
    // Rejects a short buffer before any entry is read: 128 entries need 128 * 44 = 5632 bytes.
    if (int64_t(count) * kEntryBytes > buffer->BytesLeft()) return false;
    // Filled as a copy, so a failure leaves out untouched; entries past the loaded count keep the
    // live table's contents.
    VirtualButtonTable table = g_buttons;
    table.count = count;
    for (int32_t i = 0; i < count; ++i) {
        VirtualButton& b = table.entries[i];
        b.flags = uint16_t(r.S16());
        b.handle_index = uint16_t(r.S16());
        for (int32_t* n : {&b.x1, &b.y1, &b.x2, &b.y2, &b.width, &b.height, &b.u, &b.v, &b.key, &b.mouse_button})
            *n = r.S32();
    }
    if (!r.ok) return false;
    *out = table;
    return true;
}

void IO_ApplyVirtualButtons(const VirtualButtonTable& table) { g_buttons = table; }

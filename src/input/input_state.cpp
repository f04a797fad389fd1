// The two copies of the keyboard and mouse state and the step's merge. The
// window side only ever sets edges; IO_Update clears the game copy's edges
// before each merge so they last exactly one step.
#include "input/input_state.h"

#include <cstring>
#include <initializer_list>

#include "input/input_record.h"
#include "input/virtual_buttons.h"

namespace {

// Starts zero-filled, key map included, so each key in range maps to code 0 until IO_Start or
// IO_Reset fills in the identity.
InputState g_state;
InputPlatform g_platform;
InputUpdateHooks g_update_hooks;
// 1024 UTF-16 units of at most three bytes each (a pair of them, four) and
// the terminator.
char g_utf8[1024 * 3 + 1];

bool KeyInRange(int32_t key) { return key >= 0 && key < IO_KEY_COUNT; }
// Buttons count from 1 but their arrays from 0, hence the button - 1 indexing below; devices count
// from 0.
bool ButtonInRange(int32_t button) { return button >= 1 && button <= IO_MOUSE_BUTTONS; }
bool DeviceInRange(int32_t device) { return device >= 0 && device < IO_MOUSE_DEVICES; }

// Decodes one character of UTF-8 without passing the terminator; a stray
// continuation byte, a sequence cut short or one that names no character
// gives U+FFFD.
uint32_t DecodeSafe(const unsigned char*& p)
{
    // Always consumes at least one byte, so a caller's loop moves on even through bad input. The
    // caller must stop at the terminator itself, since a zero lead would be stepped over like any
    // ASCII byte. Example: E2 82 AC starts with code 0x02, becomes 0x82, then 0x20AC.
    const unsigned char lead = *p++;
    int extra;
    uint32_t code;
    if (lead < 0x80) return lead;
    if (lead >= 0xC0 && lead < 0xE0) {
        extra = 1;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        extra = 2;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF8) {
        extra = 3;
        code = lead & 0x07;
    } else {
        return 0xFFFD;
    }
    for (int i = 0; i < extra; ++i) {
        if ((*p & 0xC0) != 0x80) return 0xFFFD;  // cut short: the terminator or the next lead stays
        code = (code << 6) | (*p++ & 0x3F);
    }
    // F4 90 80 80 adds up to 0x110000, one past the last code point, and gives U+FFFD. Surrogate
    // values pass through here; IO_SetKeyboardString replaces them.
    return code > 0x10FFFF ? 0xFFFD : code;
}

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

void CopyGameToWindowString()
{
    // Copies the whole array but not the length, which the caller must set to match.
    std::memcpy(g_state.window_keys.text, g_state.keys.text, sizeof g_state.keys.text);
}

}  // namespace

InputState& IO_State() { return g_state; }
InputPlatform& IO_Platform() { return g_platform; }
InputUpdateHooks& IO_UpdateHooks() { return g_update_hooks; }

void IO_ResetKeyMap()
{
    for (int32_t k = 0; k < IO_KEY_COUNT; ++k) g_state.key_map[k] = k;
}

void IO_Reset()
{
    // Also clears merged_once, so the next merge again drops input that came before it. The zeroed
    // key map would send each key to code 0, hence the refill that follows.
    std::memset(&g_state, 0, sizeof g_state);
    IO_ResetKeyMap();
    IO_ResetVirtualButtons();
}

int32_t IO_MapKey(int32_t key) { return KeyInRange(key) ? g_state.key_map[key] : key; }

void IO_SetKeyMap(int32_t key, int32_t code)
{
    // The target code is not checked. Mapping a key to a code such as -1 switches it off, because
    // IO_KeyDown and IO_KeyUp test the range after mapping.
    if (KeyInRange(key)) g_state.key_map[key] = code;
}

void IO_KeyDown(int32_t key, int32_t, bool repeat)
{
    key = IO_MapKey(key);
    if (!KeyInRange(key)) return;
    WindowKeyboardState& w = g_state.window_keys;
    // One step of history lets IO_KeyUp fall back. Hold 37, press 38, release 38: the current key
    // returns to 37 if it is still down.
    w.previous_key = w.current_key;
    w.last_key = key;
    w.current_key = key;
    // An auto-repeat marks the key down but never pressed. A key still held after IO_Clear
    // therefore becomes held again without counting as a new press.
    if (!w.down[key] && !repeat) w.pressed[key] = 1;
    w.down[key] = 1;
}

void IO_KeyUp(int32_t key, int32_t)
{
    key = IO_MapKey(key);
    if (!KeyInRange(key)) return;
    WindowKeyboardState& w = g_state.window_keys;
    if (key == w.current_key) {
        const int32_t prev = w.previous_key;
        if (KeyInRange(prev) && w.down[prev] && prev != w.current_key) w.current_key = prev;
        else w.current_key = 0;
    }
    w.down[key] = 0;
    // The pressed edge is left alone, so a tap that starts and ends between two merges shows the
    // game both edges with the key already up.
    w.released[key] = 1;
}

void IO_Char(int32_t code)
{
    WindowKeyboardState& w = g_state.window_keys;
    // Kept for control codes and backspace too, though they add nothing to the string. Of a
    // surrogate pair, the second half is what remains.
    w.last_char = uint16_t(code);
    // The string's last character: its last unit, or the two of a pair.
    const auto last_units = [&w] {
        return w.length >= 2 && IsHighSurrogate(w.text[w.length - 2]) && IsLowSurrogate(w.text[w.length - 1]) ? 2 : 1;
    };
    // A full string starts over with just its last character at the front, both halves if it is a
    // pair. The test is >= because IO_SetKeyboardString can leave 1024 units. Past this point
    // length is at most 1022, so the character and terminator below fit.
    if (w.length >= 1023) {
        const int keep = last_units();
        std::memmove(w.text, w.text + w.length - keep, size_t(keep) * sizeof w.text[0]);
        w.length = keep;
    }
    if (code == 8 && w.length > 0) {
        w.length -= last_units();
        w.text[w.length] = 0;
        return;
    }
    // Other control codes, and a backspace on an empty string, only rewrite the terminator.
    if (code < 32) {
        w.text[w.length] = 0;
        return;
    }
    w.text[w.length++] = uint16_t(code);
    w.text[w.length] = 0;
}

void IO_MouseDown(int32_t button, int32_t x, int32_t y)
{
    if (!ButtonInRange(button)) return;
    WindowMouseState& m = g_state.window_mouse;
    m.last_button = button;
    m.current_button = button;
    // A second down without an up between them makes no new edge.
    if (!m.held[button - 1]) m.pressed[button - 1] = 1;
    m.held[button - 1] = 1;
    if (button == 1) {
        // Slot 0 mirrors button 1 as a touch contact. This position lasts only until the next
        // merge, which writes the window mouse position over it; that position is set by
        // IO_MouseMove alone.
        TouchSlot& t = g_state.staging_touch[0];
        t.x = x;
        t.y = y;
        t.word4 = 0;
        t.state = int32_t(0x80000003u);
    }
}

void IO_MouseUp(int32_t button, int32_t x, int32_t y)
{
    if (!ButtonInRange(button)) return;
    WindowMouseState& m = g_state.window_mouse;
    // Unlike the keys, there is no fall back to another button that is still held.
    m.current_button = 0;
    m.held[button - 1] = 0;
    m.pressed[button - 1] = 0;
    m.released[button - 1] = 1;
    if (button == 1) {
        TouchSlot& t = g_state.staging_touch[0];
        t.x = x;
        t.y = y;
        t.word4 = 0;
        t.state = 0;
    }
}

void IO_MouseMove(int32_t x, int32_t y)
{
    g_state.window_mouse.x = x;
    g_state.window_mouse.y = y;
}

void IO_Finger(int32_t device, int32_t state, float nx, float ny)
{
    // Device 0 belongs to the mouse, so finger events for it are refused here.
    if (device < 1 || device >= IO_MOUSE_DEVICES) return;
    int32_t w = 0, h = 0;
    if (g_platform.client_size) g_platform.client_size(&w, &h);
    WindowFingerState& f = g_state.window_fingers[device];
    // Scaled to client pixels and cut toward zero: 0.5 in a window 801 wide gives 400. With no
    // client_size function the position is (0, 0).
    f.x = int32_t(nx * float(w));
    f.y = int32_t(ny * float(h));
    TouchSlot& t = g_state.staging_touch[device];
    t.x = f.x;
    t.y = f.y;
    t.word4 = 0;
    if (state > 0) {
        if (!f.held) f.pressed = 1;
        f.held = 1;
        t.state = int32_t(0x80000003u);
    } else if (state < 0) {
        // The pressed flag stays set, so a tap shorter than a step still delivers both edges. A
        // state of 0 changes the position only.
        f.held = 0;
        f.released = 1;
        t.state = 0;
    }
}

void IO_MouseWheelUp() { g_state.window_mouse.wheel_up = 1; }
void IO_MouseWheelDown() { g_state.window_mouse.wheel_down = 1; }

void IO_MergeWindowInput()
{
    WindowKeyboardState& w = g_state.window_keys;
    KeyboardState& g = g_state.keys;
    WindowMouseState& wm = g_state.window_mouse;
    MouseState& gm = g_state.mouse;

    if (!g_state.merged_once) {
        // Input that arrived before the first step is dropped.
        g_state.merged_once = true;
        // The window side is overwritten with the game copy, so the merge below finds no change in
        // these fields. The mouse position is not among them and carries through.
        std::memcpy(w.text, g.text, sizeof g.text);
        w.current_key = g.current_key;
        w.last_key = g.last_key;
        w.last_char = g.last_char;
        std::memcpy(w.down, g.down, sizeof g.down);
        std::memcpy(w.pressed, g.pressed, sizeof g.pressed);
        std::memcpy(w.released, g.released, sizeof g.released);
        wm.current_button = gm.current_button[0];
        wm.last_button = gm.last_button[0];
        std::memcpy(wm.held, gm.held[0], sizeof wm.held);
        std::memcpy(wm.pressed, gm.pressed[0], sizeof wm.pressed);
        std::memcpy(wm.released, gm.released[0], sizeof wm.released);
        wm.wheel_up = gm.wheel_up[0];
        wm.wheel_down = gm.wheel_down[0];
    }

    if (g_platform.cursor_position) g_platform.cursor_position(&gm.cursor_x, &gm.cursor_y);

    // One value feeds the slot, the mouse position and device 0, so the three agree after each
    // merge.
    gm.device_x[0] = gm.mouse_x = g_state.staging_touch[0].x = wm.x;
    gm.device_y[0] = gm.mouse_y = g_state.staging_touch[0].y = wm.y;
    g_state.staging_touch[0].word4 = 0;

    // Left and right Shift are polled, with edges against the game copy.
    for (int32_t key : {160, 161}) {
        // Must run before the down array is copied below: the edge is the difference between the
        // poll and the game's previous step. If the game has 160 up and the poll says down,
        // pressed is set; on the next step both agree and no edge follows. The poll also overrides
        // what key notifications set for these two codes.
        const bool down = g_platform.shift_down && g_platform.shift_down(key == 160);
        if (down) {
            if (!g.down[key]) w.pressed[key] = 1;
            w.down[key] = 1;
            w.released[key] = 0;
        } else {
            if (g.down[key]) w.released[key] = 1;
            w.down[key] = 0;
            w.pressed[key] = 0;
        }
    }

    std::memcpy(g.text, w.text, sizeof g.text);
    g.last_key = w.last_key;
    g.current_key = w.current_key;
    g.last_char = w.last_char;
    std::memcpy(g.down, w.down, sizeof g.down);
    // Edges are added rather than copied, so a merge never erases one already in the game copy.
    // Held state is copied, as only its latest value matters.
    for (int k = 0; k < IO_KEY_COUNT; ++k) {
        if (w.pressed[k]) g.pressed[k] = 1;
        if (w.released[k]) g.released[k] = 1;
    }

    gm.current_button[0] = wm.current_button;
    gm.last_button[0] = wm.last_button;
    std::memcpy(gm.held[0], wm.held, sizeof wm.held);
    gm.wheel_up[0] = wm.wheel_up;
    gm.wheel_down[0] = wm.wheel_down;
    for (int b = 0; b < IO_MOUSE_BUTTONS; ++b) {
        if (wm.pressed[b]) gm.pressed[0][b] = 1;
        if (wm.released[b]) gm.released[0][b] = 1;
    }

    for (int32_t d = 1; d < IO_MOUSE_DEVICES; ++d) {
        WindowFingerState& f = g_state.window_fingers[d];
        // A finger acts as button 1 of its device, index 0. last_button keeps its 1 after the
        // finger lifts, while current_button drops to 0.
        gm.held[d][0] = f.held;
        if (f.pressed) {
            gm.pressed[d][0] = 1;
            gm.last_button[d] = 1;
        }
        if (f.released) gm.released[d][0] = 1;
        gm.current_button[d] = f.held ? 1 : 0;
        gm.device_x[d] = f.x;
        gm.device_y[d] = f.y;
        f.pressed = f.released = 0;
    }

    // Edges are handed over once; left set, they would fire again at the next merge. The down and
    // held arrays stay, since they describe a lasting state.
    std::memset(w.pressed, 0, sizeof w.pressed);
    std::memset(w.released, 0, sizeof w.released);
    wm.wheel_up = wm.wheel_down = 0;
    std::memset(wm.pressed, 0, sizeof wm.pressed);
    std::memset(wm.released, 0, sizeof wm.released);
}

void IO_Update()
{
    KeyboardState& g = g_state.keys;
    MouseState& gm = g_state.mouse;
    // Done in playback too: past the end of the file no frame is applied, so held keys stay held
    // but their edges do not repeat each step.
    std::memset(g.pressed, 0, sizeof g.pressed);
    std::memset(g.released, 0, sizeof g.released);
    std::memset(gm.wheel_up, 0, sizeof gm.wheel_up);
    std::memset(gm.wheel_down, 0, sizeof gm.wheel_down);
    std::memset(gm.pressed, 0, sizeof gm.pressed);
    std::memset(gm.released, 0, sizeof gm.released);

    if (IO_IsPlayingBack()) {
        IO_ReadRecordFrame();
    } else {
        // The merge comes before the hooks because it copies held state over the game copy and
        // would wipe out what a hook had set there.
        IO_MergeWindowInput();
        if (g_update_hooks.poll_gamepads) g_update_hooks.poll_gamepads();
        if (g_update_hooks.virtual_buttons) g_update_hooks.virtual_buttons();
    }
    // Last, so the frame holds the state the game will see in this step, including changes the
    // hooks made to it.
    if (IO_IsRecording()) IO_WriteRecordFrame();
}

void IO_CopyTouchSlots() { std::memcpy(g_state.touch, g_state.staging_touch, sizeof g_state.touch); }

void IO_ClearKeys()
{
    // The string is left alone, and so is the window side's previous_key; IO_KeyUp checks that
    // this key is still down before falling back to it.
    for (KeyboardState* k : {static_cast<KeyboardState*>(&g_state.window_keys), &g_state.keys}) {
        k->current_key = k->last_key = 0;
        k->last_char = 0;
        std::memset(k->down, 0, sizeof k->down);
        std::memset(k->pressed, 0, sizeof k->pressed);
        std::memset(k->released, 0, sizeof k->released);
    }
}

void IO_Clear()
{
    // Only the first unit is zeroed. Older units stay behind the terminator, where string readers
    // stop, though a recorded frame still stores the full array.
    g_state.keys.text[0] = 0;
    CopyGameToWindowString();
    g_state.window_keys.length = 0;
    IO_ClearKeys();
    MouseState& gm = g_state.mouse;
    WindowMouseState& wm = g_state.window_mouse;
    // Only device 0 is cleared from here on; fingers, touch slots and pointer positions keep their
    // values.
    gm.current_button[0] = gm.last_button[0] = 0;
    gm.wheel_up[0] = gm.wheel_down[0] = 0;
    wm.wheel_up = wm.wheel_down = 0;
    std::memset(gm.held[0], 0, sizeof gm.held[0]);
    std::memset(gm.pressed[0], 0, sizeof gm.pressed[0]);
    std::memset(gm.released[0], 0, sizeof gm.released[0]);
    std::memset(wm.held, 0, sizeof wm.held);
    std::memset(wm.pressed, 0, sizeof wm.pressed);
    std::memset(wm.released, 0, sizeof wm.released);
    wm.current_button = wm.last_button = 0;
}

bool IO_Start()
{
    // IO_Clear leaves the touch slots and the key map alone, so both are reset separately.
    // IO_RecordConfigure must already have run, since IO_RecordOpen acts on its choice.
    std::memset(g_state.touch, 0, sizeof g_state.touch);
    IO_Clear();
    IO_ResetKeyMap();
    return IO_RecordOpen();
}

void IO_End()
{
    if (g_update_hooks.gamepads_end) g_update_hooks.gamepads_end();
    IO_RecordClose();
    IO_ResetVirtualButtons();
}

uint8_t IO_KeyHeld(int32_t key) { return KeyInRange(key) ? g_state.keys.down[key] : 0; }
uint8_t IO_KeyPressed(int32_t key) { return KeyInRange(key) ? g_state.keys.pressed[key] : 0; }
uint8_t IO_KeyReleased(int32_t key) { return KeyInRange(key) ? g_state.keys.released[key] : 0; }

void IO_ClearKey(int32_t key)
{
    if (!KeyInRange(key)) return;
    // Both copies are cleared, because the next merge would otherwise copy the window side's held
    // state back.
    for (KeyboardState* k : {static_cast<KeyboardState*>(&g_state.window_keys), &g_state.keys})
        k->down[key] = k->pressed[key] = k->released[key] = 0;
}

int32_t IO_GetCurrentKey() { return g_state.keys.current_key; }
int32_t IO_GetLastKey() { return g_state.keys.last_key; }
uint16_t IO_GetLastChar() { return g_state.keys.last_char; }

uint32_t IO_GetLastCharacter()
{
    const KeyboardState& k = g_state.keys;
    const uint32_t c = k.last_char;
    if (!IsHighSurrogate(c) && !IsLowSurrogate(c)) return c;
    // The game copy stores no length, so the end of the string is searched for. last_char holds
    // just the low half of a pair and the high half must come from the string: D83D DE00 gives
    // 0x10000 + 0xF400 + 0x200 = U+1F600.
    int n = 0;
    while (n < IO_STRING_UNITS - 1 && k.text[n] != 0) ++n;
    if (IsLowSurrogate(c) && n >= 2 && k.text[n - 1] == c && IsHighSurrogate(k.text[n - 2]))
        return 0x10000 + ((uint32_t(k.text[n - 2]) - 0xD800) << 10) + (c - 0xDC00);
    return 0xFFFD;
}

void IO_SetCurrentKey(int32_t key)
{
    // Changes the game copy only, so the next live merge replaces it with the window side's
    // current key.
    if (KeyInRange(key)) g_state.keys.current_key = key;
}

// Any code a game writes is kept: nothing indexes by the last key.
void IO_SetLastKey(int32_t key)
{
    g_state.keys.last_key = key;
    g_state.window_keys.last_key = key;
    // The game's current key stays as it is until the next merge, which then brings in this 0
    // unless another key goes down first.
    g_state.window_keys.current_key = 0;
}

void IO_SetLastChar(uint16_t c)
{
    g_state.keys.last_char = c;
    g_state.window_keys.last_char = c;
}

const char* IO_GetKeyboardString()
{
    char* out = g_utf8;
    const uint16_t* text = g_state.keys.text;
    for (int i = 0; i < IO_STRING_UNITS - 1 && text[i] != 0; ++i) {
        uint32_t c = text[i];
        // A character outside the basic plane is typed as a pair of units;
        // half of one (cut by a backspace) is no character.
        if (IsHighSurrogate(c) && i + 1 < IO_STRING_UNITS - 1 && IsLowSurrogate(text[i + 1])) {
            // The extra step of i consumes the low half, so it is not read again as a lone
            // surrogate.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            c = 0xFFFD;
        }
        // Picks one to four bytes by size. U+00E9 takes two: 0xC0 | 3 and 0x80 | 0x29, that is C3
        // A9.
        if (c < 0x80) {
            *out++ = char(c);
        } else if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out++ = char(0xE0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        } else {
            *out++ = char(0xF0 | (c >> 18));
            *out++ = char(0x80 | ((c >> 12) & 0x3F));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        }
    }
    *out = 0;
    return g_utf8;
}

void IO_SetKeyboardString(const char* utf8)
{
    uint16_t* text = g_state.keys.text;
    int32_t n = 0;
    // Null gives an empty string. The result of IO_GetKeyboardString may be passed straight back
    // in, as that buffer is separate from the units written here.
    if (utf8 != nullptr) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
        while (*p != 0 && n < IO_STRING_UNITS - 1) {
            const uint32_t code = DecodeSafe(p);
            if (code < 0x10000) {
                text[n++] = uint16_t(IsHighSurrogate(code) || IsLowSurrogate(code) ? 0xFFFD : code);
            } else {
                // With 1023 units stored one place is left, so a pair ends the string there
                // instead of leaving half a character.
                if (n + 2 > IO_STRING_UNITS - 1) break;  // no room for both halves
                // U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give D83D and the
                // lower ten, 0x200, give DE00.
                text[n++] = uint16_t(0xD800 + ((code - 0x10000) >> 10));
                text[n++] = uint16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
            }
        }
    }
    text[n] = 0;
    // Typing continues from this length, and the next merge copies the window string back over the
    // game's, so both must match the new text.
    g_state.window_keys.length = n;
    CopyGameToWindowString();
}

int32_t IO_GetMouseButton(int32_t device) { return DeviceInRange(device) ? g_state.mouse.current_button[device] : 0; }
int32_t IO_GetLastMouseButton(int32_t device) { return DeviceInRange(device) ? g_state.mouse.last_button[device] : 0; }

void IO_SetMouseButton(int32_t button, int32_t device)
{
    // Button 0 is out of range, so this cannot be used to report no button. The next live merge
    // overwrites the value.
    if (ButtonInRange(button) && DeviceInRange(device)) g_state.mouse.current_button[device] = button;
}

void IO_SetLastMouseButton(int32_t button, int32_t device)
{
    // For device 0 this lasts until the next live merge; for a finger it stays until that finger
    // is pressed again.
    if (ButtonInRange(button) && DeviceInRange(device)) g_state.mouse.last_button[device] = button;
}

uint8_t IO_MouseButtonHeld(int32_t button, int32_t device)
{
    return ButtonInRange(button) && DeviceInRange(device) ? g_state.mouse.held[device][button - 1] : 0;
}

uint8_t IO_MouseButtonPressed(int32_t button, int32_t device)
{
    return ButtonInRange(button) && DeviceInRange(device) ? g_state.mouse.pressed[device][button - 1] : 0;
}

uint8_t IO_MouseButtonReleased(int32_t button, int32_t device)
{
    return ButtonInRange(button) && DeviceInRange(device) ? g_state.mouse.released[device][button - 1] : 0;
}

uint8_t IO_WheelUp(int32_t device) { return DeviceInRange(device) ? g_state.mouse.wheel_up[device] : 0; }
uint8_t IO_WheelDown(int32_t device) { return DeviceInRange(device) ? g_state.mouse.wheel_down[device] : 0; }

void IO_ClearMouseButton(int32_t button, int32_t device)
{
    if (!ButtonInRange(button) || !DeviceInRange(device)) return;
    MouseState& gm = g_state.mouse;
    gm.held[device][button - 1] = gm.pressed[device][button - 1] = gm.released[device][button - 1] = 0;
    // The mouse's window side is cleared too, or the next merge would bring the held button back.
    if (device == 0) {
        WindowMouseState& wm = g_state.window_mouse;
        wm.held[button - 1] = wm.pressed[button - 1] = wm.released[button - 1] = 0;
    }
}

int32_t IO_GetRawMouseX(int32_t device) { return DeviceInRange(device) ? g_state.mouse.device_x[device] : 0; }
int32_t IO_GetRawMouseY(int32_t device) { return DeviceInRange(device) ? g_state.mouse.device_y[device] : 0; }

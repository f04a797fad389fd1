// SDL events reach the input layer through an event watch, so they are seen
// in the order SDL queues them whoever drains the queue. SDL's text events
// never carry Backspace, Enter, Tab or Escape; those characters are made
// from key-downs here, repeats included, as a Windows message loop would.
#include "os/desktop/input_devices.h"

#include "os/desktop/headless.h"
#include "os/desktop/sdl_library.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Replaced whole on install and set back to all nulls on uninstall, so a pointer is tested before
// it is called.
OSInputHandlers g_handlers;
// Keeps Watch registered once however often handlers are replaced; in a headless run it decides
// whether injected keys are delivered.
bool g_input_installed = false;
// True only when the install below started SDL's event subsystem itself, so that uninstall does
// not quit one somebody else started.
bool g_events_started = false;
// A headless run's modifiers, kept for the process as SDL keeps its own (no
// keyboard is read, so only a game sets them).
uint16_t g_headless_mods = KMOD_NONE;

// SDL answers this run's input: not a headless run's, which has none.
bool UseSdl() { return !OS_Headless() && Sdl_Load(); }

// One row per scancode with a fixed virtual-key code; letters go by keycode.
struct ScanRow {
    SDL_Scancode scancode;
    int32_t vk;
};
// Row order matters for the reverse lookup, which takes the first row with a given code: 13 gives
// RETURN rather than KP_ENTER, 220 gives BACKSLASH, and 16, 17 and 18 give the left-hand keys.
const ScanRow kScanRows[] = {
    {SDL_SCANCODE_1, '1'}, {SDL_SCANCODE_2, '2'}, {SDL_SCANCODE_3, '3'}, {SDL_SCANCODE_4, '4'},
    {SDL_SCANCODE_5, '5'}, {SDL_SCANCODE_6, '6'}, {SDL_SCANCODE_7, '7'}, {SDL_SCANCODE_8, '8'},
    {SDL_SCANCODE_9, '9'}, {SDL_SCANCODE_0, '0'},
    {SDL_SCANCODE_RETURN, 13}, {SDL_SCANCODE_ESCAPE, 27}, {SDL_SCANCODE_BACKSPACE, 8}, {SDL_SCANCODE_TAB, 9},
    {SDL_SCANCODE_SPACE, 32}, {SDL_SCANCODE_MINUS, 189}, {SDL_SCANCODE_EQUALS, 187},
    {SDL_SCANCODE_LEFTBRACKET, 219}, {SDL_SCANCODE_RIGHTBRACKET, 221}, {SDL_SCANCODE_BACKSLASH, 220},
    {SDL_SCANCODE_NONUSHASH, 220}, {SDL_SCANCODE_SEMICOLON, 186}, {SDL_SCANCODE_APOSTROPHE, 222},
    {SDL_SCANCODE_GRAVE, 192}, {SDL_SCANCODE_COMMA, 188}, {SDL_SCANCODE_PERIOD, 190}, {SDL_SCANCODE_SLASH, 191},
    {SDL_SCANCODE_NONUSBACKSLASH, 226}, {SDL_SCANCODE_CAPSLOCK, 20},
    {SDL_SCANCODE_F1, 112}, {SDL_SCANCODE_F2, 113}, {SDL_SCANCODE_F3, 114}, {SDL_SCANCODE_F4, 115},
    {SDL_SCANCODE_F5, 116}, {SDL_SCANCODE_F6, 117}, {SDL_SCANCODE_F7, 118}, {SDL_SCANCODE_F8, 119},
    {SDL_SCANCODE_F9, 120}, {SDL_SCANCODE_F10, 121}, {SDL_SCANCODE_F11, 122}, {SDL_SCANCODE_F12, 123},
    {SDL_SCANCODE_F13, 124}, {SDL_SCANCODE_F14, 125}, {SDL_SCANCODE_F15, 126}, {SDL_SCANCODE_F16, 127},
    {SDL_SCANCODE_F17, 128}, {SDL_SCANCODE_F18, 129}, {SDL_SCANCODE_F19, 130}, {SDL_SCANCODE_F20, 131},
    {SDL_SCANCODE_F21, 132}, {SDL_SCANCODE_F22, 133}, {SDL_SCANCODE_F23, 134}, {SDL_SCANCODE_F24, 135},
    {SDL_SCANCODE_PRINTSCREEN, 44}, {SDL_SCANCODE_SCROLLLOCK, 145}, {SDL_SCANCODE_PAUSE, 19},
    {SDL_SCANCODE_INSERT, 45}, {SDL_SCANCODE_HOME, 36}, {SDL_SCANCODE_PAGEUP, 33}, {SDL_SCANCODE_DELETE, 46},
    {SDL_SCANCODE_END, 35}, {SDL_SCANCODE_PAGEDOWN, 34}, {SDL_SCANCODE_RIGHT, 39}, {SDL_SCANCODE_LEFT, 37},
    {SDL_SCANCODE_DOWN, 40}, {SDL_SCANCODE_UP, 38}, {SDL_SCANCODE_NUMLOCKCLEAR, 144},
    {SDL_SCANCODE_KP_DIVIDE, 111}, {SDL_SCANCODE_KP_MULTIPLY, 106}, {SDL_SCANCODE_KP_MINUS, 109},
    {SDL_SCANCODE_KP_PLUS, 107}, {SDL_SCANCODE_KP_ENTER, 13}, {SDL_SCANCODE_APPLICATION, 93},
    {SDL_SCANCODE_LCTRL, 17}, {SDL_SCANCODE_RCTRL, 17}, {SDL_SCANCODE_LSHIFT, 16}, {SDL_SCANCODE_RSHIFT, 16},
    {SDL_SCANCODE_LALT, 18}, {SDL_SCANCODE_RALT, 18}, {SDL_SCANCODE_LGUI, 91}, {SDL_SCANCODE_RGUI, 92},
    {SDL_SCANCODE_SLEEP, 95}, {SDL_SCANCODE_HELP, 47}, {SDL_SCANCODE_SELECT, 41}, {SDL_SCANCODE_EXECUTE, 43},
};

// The numpad with NumLock on, then off.
struct PadRow {
    SDL_Scancode scancode;
    int32_t vk_on, vk_off;
};
// The reverse lookup compares only the NumLock-on column, so 45 leads to the INSERT key of the
// table above and 96 to KP_0.
const PadRow kPadRows[] = {
    {SDL_SCANCODE_KP_0, 96, 45}, {SDL_SCANCODE_KP_1, 97, 35}, {SDL_SCANCODE_KP_2, 98, 40},
    {SDL_SCANCODE_KP_3, 99, 34}, {SDL_SCANCODE_KP_4, 100, 37}, {SDL_SCANCODE_KP_5, 101, 12},
    {SDL_SCANCODE_KP_6, 102, 39}, {SDL_SCANCODE_KP_7, 103, 36}, {SDL_SCANCODE_KP_8, 104, 38},
    {SDL_SCANCODE_KP_9, 105, 33}, {SDL_SCANCODE_KP_PERIOD, 110, 46},
};

// Each KMOD mask covers the left and right key, so left Shift with right Control gives 1 | 4 = 5.
int32_t Modifiers(uint16_t mod)
{
    int32_t m = 0;
    if (mod & KMOD_SHIFT) m |= OS_MOD_SHIFT;
    if (mod & KMOD_ALT) m |= OS_MOD_ALT;
    if (mod & KMOD_CTRL) m |= OS_MOD_CONTROL;
    return m;
}

// The left/right code reported after the generic Alt or Control code.
int32_t SideCode(SDL_Scancode sc)
{
    // Shift has no case here, so a Shift key is reported once, as 16, while Alt and Control are
    // reported twice.
    switch (sc) {
    case SDL_SCANCODE_LALT: return 164;
    case SDL_SCANCODE_RALT: return 165;
    case SDL_SCANCODE_LCTRL: return 162;
    case SDL_SCANCODE_RCTRL: return 163;
    default: return 0;
    }
}

// Characters that SDL's text events leave out.
int32_t ControlCharacter(int32_t vk)
{
    // These four codes equal the characters they type, so the code can be passed on unchanged.
    switch (vk) {
    case 8: case 9: case 13: case 27: return vk;
    default: return 0;
    }
}

// Decodes UTF-8 by hand into UTF-16 units. The bytes C3 A9 give 3 from the lead, then (3 << 6) |
// 0x29 = 0xE9, sent as one unit. Malformed sequences are dropped without a replacement character.
void DeliverText(const char* utf8)
{
    if (!g_handlers.character) return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p != 0) {
        uint32_t code;
        int extra;
        // The lead is consumed before it is judged, so a stray byte costs one step and the loop
        // cannot stall on it.
        const unsigned char lead = *p++;
        if (lead < 0x80) { code = lead; extra = 0; }
        else if (lead >= 0xC0 && lead < 0xE0) { code = lead & 0x1F; extra = 1; }
        else if (lead >= 0xE0 && lead < 0xF0) { code = lead & 0x0F; extra = 2; }
        else if (lead >= 0xF0 && lead < 0xF8) { code = lead & 0x07; extra = 3; }
        else continue;
        bool ok = true;
        for (int i = 0; i < extra; ++i) {
            // The terminating zero also fails this test, which stops a truncated sequence from
            // running past the end of the text. The failing byte is not consumed and is tried next
            // as a lead.
            if ((*p & 0xC0) != 0x80) { ok = false; break; }
            code = (code << 6) | (*p++ & 0x3F);
        }
        if (!ok) continue;
        if (code >= 0x10000) {
            // Two UTF-16 units, as the system delivers them.
            code -= 0x10000;
            // U+1F600 leaves 0xF600 after the subtraction: the upper bits give 0xD83D here and the
            // lower ten give 0xDE00 on the next line. The high unit has to come first.
            g_handlers.character(int32_t(0xD800 + (code >> 10)));
            g_handlers.character(int32_t(0xDC00 + (code & 0x3FF)));
        } else {
            g_handlers.character(int32_t(code));
        }
    }
}

void DeliverKey(const SDL_KeyboardEvent& k)
{
    // The event's own modifier mask is used, not the current state, so a numpad key is translated
    // by the NumLock setting recorded with that event.
    const bool numlock = (k.keysym.mod & KMOD_NUM) != 0;
    const int32_t vk = OS_VirtualKeyFor(k.keysym.sym, k.keysym.scancode, numlock);
    if (vk == 0) return;
    const int32_t mods = Modifiers(k.keysym.mod);
    const int32_t side = SideCode(k.keysym.scancode);
    if (k.type == SDL_KEYDOWN) {
        if (g_handlers.key_down) {
            // The generic code goes out before the sided one: left Control arrives as 17, then
            // 162, both with the same modifiers and repeat flag.
            g_handlers.key_down(vk, mods, k.repeat != 0);
            if (side != 0) g_handlers.key_down(side, mods, k.repeat != 0);
        }
        // Sent after the key-down so a handler sees the key before its character. Keypad Enter
        // also maps to 13 and so types the same character as Return.
        if (const int32_t c = ControlCharacter(vk); c != 0 && g_handlers.character) g_handlers.character(c);
    } else if (g_handlers.key_up) {
        g_handlers.key_up(vk, mods);
        if (side != 0) g_handlers.key_up(side, mods);
    }
}

int32_t MouseButton(uint8_t sdl_button)
{
    // SDL numbers the middle button 2 and the right one 3, so the numbers cannot be passed
    // through. Further buttons give 0, which Watch drops.
    switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 3;
    default: return 0;
    }
}

// Fingers down, each with its pointer device. As SDL's mouse emulation does,
// the first finger down while no finger is followed becomes the followed one
// (device 0, the mouse); the others take the lowest free device of 1 to 9.
struct TrackedFinger {
    // A finger is identified by touch device and finger id together; both are compared in
    // FindFinger.
    SDL_TouchID touch;
    SDL_FingerID finger;
    int32_t device;
};
std::vector<TrackedFinger> g_fingers;
// Counts device 0 as well, so devices run from 0 to 9 and at most ten fingers are tracked.
constexpr int32_t kFingerDevices = 10;

// The pointer leads into g_fingers and is good only until the next insertion or removal there.
TrackedFinger* FindFinger(const SDL_TouchFingerEvent& f)
{
    for (TrackedFinger& t : g_fingers)
        if (t.touch == f.touchId && t.finger == f.fingerId) return &t;
    return nullptr;
}

// Called only while device 0 is taken, so the answer is 1 to 9, or -1 when all are in use. With 0,
// 1 and 3 taken it gives 2.
int32_t FreeFingerDevice()
{
    for (int32_t d = 0; d < kFingerDevices; ++d) {
        bool used = false;
        for (const TrackedFinger& t : g_fingers) used = used || t.device == d;
        if (!used) return d;
    }
    return -1;
}

void DeliverFinger(const SDL_TouchFingerEvent& f, int32_t state)
{
    int32_t device = -1;
    if (state == 1) {
        // A second down for a finger already tracked is ignored, so one finger cannot hold two
        // devices.
        if (FindFinger(f) != nullptr) return;
        // When the followed finger lifts, the fingers still down keep their devices; device 0 goes
        // to the next new finger that lands.
        bool followed = false;
        for (const TrackedFinger& t : g_fingers) followed = followed || t.device == 0;
        device = followed ? FreeFingerDevice() : 0;
        if (device < 0) return;  // more fingers than devices
        g_fingers.push_back({f.touchId, f.fingerId, device});
    } else {
        TrackedFinger* t = FindFinger(f);
        // Covers fingers that never got a device and those forgotten by a reset: their moves and
        // lifts go unreported.
        if (t == nullptr) return;
        device = t->device;
        // The device number was copied out first because the erase invalidates t. The finger is
        // gone from the list before the handler hears of the lift, so its device is already free
        // by then.
        if (state == -1) g_fingers.erase(g_fingers.begin() + (t - g_fingers.data()));
    }
    if (device > 0 && g_handlers.finger) g_handlers.finger(device, state, f.x, f.y);
}

// SDL calls this as an event is added to its queue, on the thread that adds it, so handlers run
// inside the pump or push. Headless key injection calls it directly to share the same translation.
int Watch(void*, SDL_Event* e)
{
    const OSInputHandlers& h = g_handlers;
    switch (e->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        DeliverKey(e->key);
        break;
    case SDL_TEXTINPUT:
        DeliverText(e->text.text);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const int32_t b = MouseButton(e->button.button);
        if (b == 0) break;
        if (e->type == SDL_MOUSEBUTTONDOWN) {
            if (h.mouse_down) h.mouse_down(b, e->button.x, e->button.y);
        } else if (h.mouse_up) {
            h.mouse_up(b, e->button.x, e->button.y);
        }
        break;
    }
    case SDL_MOUSEMOTION:
        if (h.mouse_move) h.mouse_move(e->motion.x, e->motion.y);
        break;
    case SDL_FINGERDOWN: DeliverFinger(e->tfinger, 1); break;
    case SDL_FINGERMOTION: DeliverFinger(e->tfinger, 0); break;
    case SDL_FINGERUP: DeliverFinger(e->tfinger, -1); break;
    case SDL_MOUSEWHEEL: {
        int32_t y = e->wheel.y;
        // A flipped wheel reports the opposite sign, so it is turned back before the direction is
        // taken.
        if (e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
        // Only the sign survives: a wheel event with y of 3 gives one notification of +1, and a
        // purely horizontal scroll gives none.
        if (y != 0 && h.wheel) h.wheel(y > 0 ? 1 : -1);
        break;
    }
    case SDL_WINDOWEVENT:
        if ((e->window.event == SDL_WINDOWEVENT_FOCUS_GAINED || e->window.event == SDL_WINDOWEVENT_FOCUS_LOST) &&
            h.activation)
            h.activation();
        break;
    // A game controller raises both the joystick and the controller event, so one pad can cause
    // more than one call; the handler has to tolerate repeats.
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
        if (h.devices_changed) h.devices_changed();
        break;
    default:
        break;
    }
    // SDL ignores what an event watch returns, so this cannot filter the event out of the queue.
    return 1;
}

// Pads.
bool g_pads_started = false;
// The index is the pad slot, and null marks a free one.
SDL_GameController* g_controllers[4] = {};
struct GenericSlot {
    int32_t slot = -1;
    SDL_Joystick* joystick = nullptr;
};
// A slot number is either in an entry here or in g_free_generic, not in both; the scan moves it
// between them.
std::vector<GenericSlot> g_generic;  // open generic devices
std::vector<int32_t> g_free_generic; // free generic slots, top at the back
// The slot count the free list was last built for; 0 after a stop, so that the next scan with
// slots to offer rebuilds the list.
int32_t g_generic_limit = 0;

// The legacy joysticks' own handles on devices 0 and 1.
SDL_Joystick* g_legacy[2] = {};

// A handle is reused while its device stays attached. Otherwise it is closed and whatever device
// now has this index is opened; the answer is null when there are too few devices or the open
// fails. The caller has to keep the index to 0 or 1.
SDL_Joystick* LegacyJoystick(int32_t which)
{
    SDL_Joystick*& j = g_legacy[which];
    if (j != nullptr && sdl::JoystickGetAttached(j)) return j;
    if (j != nullptr) sdl::JoystickClose(j);
    j = nullptr;
    if (which < sdl::NumJoysticks()) j = sdl::JoystickOpen(which);
    return j;
}

// Hundredths of degrees clockwise from up; centred 65535.
uint32_t HatAngle(Uint8 hat)
{
    // Each eighth of a turn adds 4500, so right and down together give 13500. Centred and
    // contradictory combinations fall to the default.
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return 65535;
    }
}

// Compares instance ids because device indexes shift as pads come and go, while an instance id
// stays with its device as long as it is connected. The legacy handles are left out, so a device
// they hold open can still take a pad slot.
bool InstanceOpen(SDL_JoystickID id)
{
    for (SDL_GameController* c : g_controllers)
        if (c != nullptr && sdl::JoystickInstanceID(sdl::GameControllerGetJoystick(c)) == id) return true;
    for (const GenericSlot& g : g_generic)
        if (sdl::JoystickInstanceID(g.joystick) == id) return true;
    return false;
}

void GuidBytes(SDL_JoystickGUID guid, uint8_t (&out)[16]) { std::memcpy(out, guid.data, 16); }

// Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1.
float AxisValue(int16_t v) { return std::fmax(-1.0f, float(v) / 32768.0f); }

// Generic slots start at 4, so slots 0 to 3 give null here, as does a generic slot with no device.
SDL_Joystick* GenericJoystick(int32_t slot)
{
    for (const GenericSlot& g : g_generic)
        if (g.slot == slot) return g.joystick;
    return nullptr;
}

}  // namespace

// The order of the lookups decides the result. Letters follow the active layout, so on a French
// keyboard the key in the US Q position gives keycode 'a' and thus 65. Digits and punctuation go
// by position whatever the layout prints on them.
int32_t OS_VirtualKeyFor(int32_t keycode, int32_t scancode, bool numlock)
{
    if (keycode >= 'a' && keycode <= 'z') return keycode - 'a' + 'A';
    for (const PadRow& row : kPadRows)
        if (row.scancode == scancode) return numlock ? row.vk_on : row.vk_off;
    for (const ScanRow& row : kScanRows)
        if (row.scancode == scancode) return row.vk;
    // Letters on layouts whose letter keys give other keycodes.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return 'A' + (scancode - SDL_SCANCODE_A);
    return 0;
}

// The reverse of OS_VirtualKeyFor, but not an exact one: several keys can share a code and a
// single scancode is returned.
int32_t OS_ScancodeForVirtualKey(int32_t vk)
{
    if (vk >= 'A' && vk <= 'Z') {
        // Headless: where the offscreen driver's layout, SDL's default, has them.
        if (OS_Headless()) return SDL_SCANCODE_A + (vk - 'A');
        return Sdl_Load() ? sdl::GetScancodeFromKey(SDL_Keycode(vk - 'A' + 'a')) : 0;
    }
    switch (vk) {
    // The sided codes have no rows in kScanRows, so they are resolved here before the tables are
    // searched.
    case 160: return SDL_SCANCODE_LSHIFT;
    case 161: return SDL_SCANCODE_RSHIFT;
    case 162: return SDL_SCANCODE_LCTRL;
    case 163: return SDL_SCANCODE_RCTRL;
    case 164: return SDL_SCANCODE_LALT;
    case 165: return SDL_SCANCODE_RALT;
    default: break;
    }
    for (const PadRow& row : kPadRows)
        if (row.vk_on == vk) return row.scancode;
    for (const ScanRow& row : kScanRows)
        if (row.vk == vk) return row.scancode;
    return 0;
}

void OS_InputInstall(const OSInputHandlers& handlers)
{
    // Stored before the watch is added, so the first event Watch sees already finds its handlers.
    g_handlers = handlers;
    if (!UseSdl()) {
        // Headless: only the game's own key presses come, straight to the handlers.
        g_input_installed = true;
        return;
    }
    // Left alone when the subsystem is already running, in which case g_events_started stays false
    // and uninstall will not quit it.
    if (!g_events_started && sdl::WasInit(SDL_INIT_EVENTS) == 0) {
        if (sdl::InitSubSystem(SDL_INIT_EVENTS) == 0) g_events_started = true;
    }
    // Without this test a second install would register Watch again and every event would be
    // delivered twice.
    if (!g_input_installed) {
        sdl::AddEventWatch(Watch, nullptr);
        g_input_installed = true;
    }
}

// No lift is reported for the fingers dropped; the next finger down becomes device 0 again.
void OS_InputResetFingers() { g_fingers.clear(); }

void OS_InputUninstall()
{
    g_fingers.clear();
    // The watch goes first, while the event subsystem is still up and before the handlers are
    // cleared. Sdl_Loaded is asked instead of UseSdl so that uninstalling does not load the
    // library.
    if (g_input_installed && Sdl_Loaded()) sdl::DelEventWatch(Watch, nullptr);
    g_input_installed = false;
    g_handlers = OSInputHandlers{};
    if (g_events_started) sdl::QuitSubSystem(SDL_INIT_EVENTS);
    g_events_started = false;
}

bool OS_InputShiftDown(bool left)
{
    if (!UseSdl()) return false;
    int n = 0;
    const Uint8* keys = sdl::GetKeyboardState(&n);
    const int sc = left ? SDL_SCANCODE_LSHIFT : SDL_SCANCODE_RSHIFT;
    // The array belongs to SDL and is not freed here; its reported length bounds the index.
    return keys != nullptr && sc < n && keys[sc] != 0;
}

void OS_InputCursorPosition(int32_t* x, int32_t* y)
{
    int gx = 0, gy = 0;
    // These are desktop coordinates, unlike the window-relative ones in the mouse notifications.
    // Both stay 0 when the video subsystem is not running.
    if (UseSdl() && sdl::WasInit(SDL_INIT_VIDEO) != 0) sdl::GetGlobalMouseState(&gx, &gy);
    *x = gx;
    *y = gy;
}

// SDL's key array changes as events are pumped, so the answer is as fresh as the last pump. Keys
// injected below do not alter it, since pushing an event leaves the device state alone.
bool OS_InputKeyDownNow(int32_t vk)
{
    if (!UseSdl()) return false;
    // The generic codes 16, 17 and 18 stand for either side, whereas the scancode lookup would
    // give just the left key.
    if (vk == 16) return OS_InputShiftDown(true) || OS_InputShiftDown(false);
    int n = 0;
    const Uint8* keys = sdl::GetKeyboardState(&n);
    if (keys == nullptr) return false;
    if (vk == 17) return keys[SDL_SCANCODE_LCTRL] || keys[SDL_SCANCODE_RCTRL];
    if (vk == 18) return keys[SDL_SCANCODE_LALT] || keys[SDL_SCANCODE_RALT];
    const int32_t sc = OS_ScancodeForVirtualKey(vk);
    return sc > 0 && sc < n && keys[sc] != 0;
}

namespace {

// The one place that chooses between SDL's modifier state and the headless copy; the write in
// OS_InputSetNumLock makes the same choice.
uint16_t ModState() { return UseSdl() ? uint16_t(sdl::GetModState()) : g_headless_mods; }

}  // namespace

bool OS_InputNumLock() { return (ModState() & KMOD_NUM) != 0; }

void OS_InputSetNumLock(bool on)
{
    const uint16_t mod = ModState();
    // Only the NumLock bit changes; the other modifiers are written back as they were read.
    const uint16_t now = uint16_t(on ? (mod | KMOD_NUM) : (mod & ~KMOD_NUM));
    if (UseSdl()) sdl::SetModState(SDL_Keymod(now));
    else g_headless_mods = now;
}

// Builds the event a real key would cause, so the notification goes through DeliverKey with its
// side codes and control characters. Injecting 162 presses the left Control scancode and arrives
// as 17 followed by 162. A code with no scancode is ignored.
void OS_InputInjectKey(int32_t vk, bool down)
{
    const int32_t sc = OS_ScancodeForVirtualKey(vk);
    if (sc == 0) return;
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = SDL_Scancode(sc);
    // The NumLock bit in this mask decides how numpad keys are translated back: with it set, 97
    // goes out as KP_1 and returns as 97.
    e.key.keysym.mod = ModState();
    if (UseSdl()) {
        e.key.keysym.sym = sdl::GetKeyFromScancode(SDL_Scancode(sc));
        // SDL copies the event into its queue, so the local one may go out of scope.
        sdl::PushEvent(&e);
        return;
    }
    // Headless: the key SDL's default layout gives (only letters' keycodes
    // count), delivered at once as SDL's event watch would.
    e.key.keysym.sym = sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z ? SDLK_a + (sc - SDL_SCANCODE_A)
                                                                      : SDL_SCANCODE_TO_KEYCODE(sc);
    if (g_input_installed) Watch(nullptr, &e);
}

bool OS_PadsStart()
{
    // Starts are not counted: repeated calls succeed without starting the subsystems again, and a
    // single stop ends them.
    if (g_pads_started) return true;
    // Headless: the pads answer, with none connected.
    if (OS_Headless()) return g_pads_started = true;
    if (!Sdl_Load()) return false;
    // Lets pads report while the window is out of focus; set before the joystick subsystem starts.
    sdl::SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (sdl::InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK) != 0) return false;
    g_pads_started = true;
    return true;
}

void OS_PadsStop()
{
    if (!g_pads_started) return;
    // Open devices are closed before the subsystems quit. In a headless run there are no handles,
    // so these loops make no SDL call.
    for (SDL_GameController*& c : g_controllers) {
        if (c != nullptr) sdl::GameControllerClose(c);
        c = nullptr;
    }
    for (GenericSlot& g : g_generic) sdl::JoystickClose(g.joystick);
    OS_LegacyJoysticksClose();
    g_generic.clear();
    g_free_generic.clear();
    g_generic_limit = 0;
    if (!OS_Headless()) sdl::QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK);
    g_pads_started = false;
}

bool OS_PadsStarted() { return g_pads_started; }

bool OS_PadAddMapping(const char* line)
{
    if (!g_pads_started) return false;
    // SDL answers 1 for a new mapping, 0 for an updated one and -1 for an error, so both successes
    // pass. A headless run accepts the line unread.
    return OS_Headless() || sdl::GameControllerAddMapping(line) >= 0;
}

void OS_PadsScan(int32_t generic_slots, const OSPadChange& change)
{
    if (!g_pads_started || OS_Headless()) return;
    // The free list is rebuilt only while no generic device is open; otherwise a slot in use could
    // be handed out a second time. A changed count waits until then.
    if (generic_slots != g_generic_limit && g_generic.empty()) {
        g_generic_limit = generic_slots;
        g_free_generic.clear();
        // Pushed from the highest down so the lowest is taken first: with 3 slots the list is 6,
        // 5, 4 and the first device gets 4.
        for (int32_t s = 4 + generic_slots - 1; s >= 4; --s) g_free_generic.push_back(s);
    }
    sdl::JoystickUpdate();
    // Devices that went away.
    for (int32_t slot = 0; slot < 4; ++slot) {
        // Departures are handled before arrivals, so a slot freed in this scan can be filled again
        // in the same scan.
        SDL_GameController*& c = g_controllers[slot];
        if (c != nullptr && !sdl::GameControllerGetAttached(c)) {
            sdl::GameControllerClose(c);
            c = nullptr;
            if (change.detached) change.detached(slot);
        }
    }
    // The index advances only past devices that stay, because an erase moves the next entry into
    // position i.
    for (size_t i = 0; i < g_generic.size();) {
        if (sdl::JoystickGetAttached(g_generic[i].joystick)) {
            ++i;
            continue;
        }
        const int32_t slot = g_generic[i].slot;
        sdl::JoystickClose(g_generic[i].joystick);
        g_generic.erase(g_generic.begin() + std::ptrdiff_t(i));
        // Going to the back puts this slot next in line. It is returned before the handler is
        // told.
        g_free_generic.push_back(slot);
        if (change.detached) change.detached(slot);
    }
    // Devices not open yet.
    const int count = sdl::NumJoysticks();
    for (int index = 0; index < count; ++index) {
        const SDL_JoystickID id = sdl::JoystickGetDeviceInstanceID(index);
        // A negative id means the index no longer names a device. The instance check keeps
        // repeated scans from opening a pad twice.
        if (id < 0 || InstanceOpen(id)) continue;
        uint8_t guid[16];
        GuidBytes(sdl::JoystickGetDeviceGUID(index), guid);
        int32_t standard = -1;
        // With all four standard slots taken, standard stays -1 and a further controller is
        // treated as a generic joystick.
        if (sdl::IsGameController(index))
            for (int32_t slot = 0; slot < 4 && standard < 0; ++slot)
                if (g_controllers[slot] == nullptr) standard = slot;
        if (standard >= 0) {
            SDL_GameController* c = sdl::GameControllerOpen(index);
            // A failed open leaves the slot free and reports nothing, so the next scan tries the
            // device again.
            if (c == nullptr) continue;
            g_controllers[standard] = c;
            const char* name = sdl::GameControllerName(c);
            if (change.attached) change.attached(standard, name ? name : "", guid);
            continue;
        }
        // A device that finds no free slot stays unopened and is looked at again on later scans.
        if (g_free_generic.empty()) continue;
        SDL_Joystick* j = sdl::JoystickOpen(index);
        if (j == nullptr) continue;
        // The slot is taken only after the open has succeeded, so a failure cannot lose one.
        const int32_t slot = g_free_generic.back();
        g_free_generic.pop_back();
        g_generic.push_back({slot, j});
        const char* name = sdl::JoystickName(j);
        if (change.attached) change.attached(slot, name ? name : "", guid);
    }
}

bool OS_PadReadStandard(int32_t slot, float (&buttons)[16], float (&axes)[4])
{
    if (slot < 0 || slot >= 4 || g_controllers[slot] == nullptr) return false;
    SDL_GameController* c = g_controllers[slot];
    // An unplugged pad fails here at once, though its handle and slot are kept until the next scan
    // closes them.
    if (!sdl::GameControllerGetAttached(c)) return false;
    sdl::GameControllerUpdate();
    // The position in this table is the button index of the standard layout. Entries 10 and 11 are
    // placeholders for the triggers, which SDL reports as axes and which are filled in after the
    // loop.
    static const SDL_GameControllerButton kLayout[16] = {
        SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_LEFT,
        SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_BACK,
        SDL_CONTROLLER_BUTTON_LEFTSTICK, SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
        SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_INVALID, SDL_CONTROLLER_BUTTON_INVALID,
        SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_Y,
    };
    for (int i = 0; i < 16; ++i)
        buttons[i] = kLayout[i] == SDL_CONTROLLER_BUTTON_INVALID ? 0.0f
                                                                  : (sdl::GameControllerGetButton(c, kLayout[i]) ? 1.0f : 0.0f);
    // A full pull of 32767 gives just under 1; readings below zero are raised to 0 afterwards.
    buttons[10] = float(sdl::GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT)) / 32768.0f;
    buttons[11] = float(sdl::GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT)) / 32768.0f;
    if (buttons[10] < 0.0f) buttons[10] = 0.0f;
    if (buttons[11] < 0.0f) buttons[11] = 0.0f;
    // SDL reports stick-up as negative; the standard layout has up positive.
    const auto up_positive = [](int16_t v) { return std::fmin(1.0f, -float(v) / 32768.0f); };
    axes[0] = AxisValue(sdl::GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX));
    // Fully up is -32768, which becomes exactly 1; fully down is 32767 and ends just above -1.
    axes[1] = up_positive(sdl::GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    axes[2] = AxisValue(sdl::GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX));
    axes[3] = up_positive(sdl::GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    return true;
}

bool OS_PadReadGeneric(int32_t slot, OSJoystickReading* out)
{
    SDL_Joystick* j = GenericJoystick(slot);
    if (j == nullptr || !sdl::JoystickGetAttached(j)) return false;
    sdl::JoystickUpdate();
    // The counts are cut to the sizes of the arrays, which the loops below rely on. Controls
    // beyond them are not reported.
    out->button_count = std::min(sdl::JoystickNumButtons(j), OS_PAD_MAX_BUTTONS);
    out->axis_count = std::min(sdl::JoystickNumAxes(j), OS_PAD_MAX_AXES);
    out->hat_count = std::min(sdl::JoystickNumHats(j), OS_PAD_MAX_HATS);
    // SDL answers a negative count on an error, which is treated as having none of that control.
    if (out->button_count < 0) out->button_count = 0;
    if (out->axis_count < 0) out->axis_count = 0;
    if (out->hat_count < 0) out->hat_count = 0;
    for (int i = 0; i < out->button_count; ++i) out->buttons[i] = sdl::JoystickGetButton(j, i) ? 1.0f : 0.0f;
    for (int i = 0; i < out->axis_count; ++i) out->axes[i] = AxisValue(sdl::JoystickGetAxis(j, i));
    // The low four bits are SDL's up, right, down and left flags, in the values the reading uses.
    for (int i = 0; i < out->hat_count; ++i) out->hats[i] = sdl::JoystickGetHat(j, i) & 0x0F;
    return true;
}

bool OS_LegacyJoystickRead(int32_t which, OSLegacyJoystick* out)
{
    // The range test has to come before LegacyJoystick, which indexes its two-element array
    // unchecked.
    if (!g_pads_started || OS_Headless() || which < 0 || which > 1) return false;
    sdl::JoystickUpdate();
    SDL_Joystick* j = LegacyJoystick(which);
    if (j == nullptr) return false;
    *out = OSLegacyJoystick{};
    const char* name = sdl::JoystickName(j);
    if (name != nullptr) std::snprintf(out->name, sizeof out->name, "%s", name);
    // These counts are the device's own and may exceed the six axes and 32 buttons that are read
    // below.
    out->axis_count = std::max(0, sdl::JoystickNumAxes(j));
    out->button_count = std::max(0, sdl::JoystickNumButtons(j));
    const bool hat = sdl::JoystickNumHats(j) > 0;
    const uint32_t axis_bits[4] = {OS_JOYCAPS_HASZ, OS_JOYCAPS_HASR, OS_JOYCAPS_HASU, OS_JOYCAPS_HASV};
    // X and Y have no capability bit, so the bits start at the third axis: a device with four axes
    // gets Z and R.
    for (int i = 0; i < 4; ++i)
        if (out->axis_count > i + 2) out->capabilities |= axis_bits[i];
    if (hat) out->capabilities |= OS_JOYCAPS_HASPOV;
    // Adding 32768 moves the signed range to 0 to 65535, with a resting 0 at 32768. The sum is
    // made in 32 bits so it cannot overflow.
    for (int i = 0; i < 6; ++i)
        out->axes[i] = i < out->axis_count ? uint32_t(int32_t(sdl::JoystickGetAxis(j, i)) + 32768) : 32767u;
    // The cap at 32 keeps the shift within the width of the mask.
    for (int i = 0; i < std::min(out->button_count, 32); ++i)
        if (sdl::JoystickGetButton(j, i)) out->buttons |= 1u << i;
    out->pov = hat ? HatAngle(sdl::JoystickGetHat(j, 0)) : 65535u;
    return true;
}

void OS_LegacyJoysticksClose()
{
    // Null is stored back so that a second close does nothing and a later read opens the device
    // anew.
    for (SDL_Joystick*& j : g_legacy) {
        if (j != nullptr) sdl::JoystickClose(j);
        j = nullptr;
    }
}

void OS_PadRumble(int32_t slot, float left, float right)
{
    // Clamped before the conversion, since a float outside the range of Uint16 has no defined
    // result; 0.5 becomes 32767.
    const auto strength = [](float v) { return Uint16(std::fmin(std::fmax(v, 0.0f), 1.0f) * 65535.0f); };
    if (slot >= 0 && slot < 4 && g_controllers[slot] != nullptr) {
        // The effect lasts 200 milliseconds, so it continues only while calls keep coming and dies
        // out by itself when they stop. An empty slot is ignored.
        sdl::GameControllerRumble(g_controllers[slot], strength(left), strength(right), 200);
    } else if (SDL_Joystick* j = GenericJoystick(slot)) {
        sdl::JoystickRumble(j, strength(left), strength(right), 200);
    }
}

void OS_InputPumpEvents()
{
    // Does not load or start SDL by itself. Watch runs during this call for the events it queues,
    // so handlers may be called before it returns.
    if (Sdl_Loaded() && sdl::WasInit(SDL_INIT_EVENTS) != 0) sdl::PumpEvents();
}

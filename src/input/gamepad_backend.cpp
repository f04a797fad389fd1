/*
 * Feeds the pad array from the window system's controllers. GamepadBackend_Start installs the
 * hooks, hands over waiting mapping lines and builds the pads; from then on the gamepad model
 * calls back in to scan and poll. A scan reports devices through Attached and Detached, which set
 * a slot's description, mapping and connected state. Each poll then reads the slots, standard ones
 * straight into the pad and generic ones through GamepadBackend_ApplyGeneric. The scan request and
 * the mapping chosen for each slot are shared between these steps.
 */
#include "input/gamepad_backend.h"

#include <iterator>
#include <string>
#include <vector>

#include "input/gamepad.h"
#include "input/gamepad_mapping.h"
#include "os/desktop/input_devices.h"
#include "runner/datafile/game_header.h"

namespace {

bool g_standard_only = false;
std::vector<std::string> g_pending_mappings;  // parsed before the pads started
bool g_rescan = false;
// Mapping per slot, null for raw reading. The records belong to the mapping list, so these
// pointers must not be used after GamepadMapping_Reset.
const GamepadMapping* g_mappings[GAMEPAD_STANDARD_SLOTS + GAMEPAD_GENERIC_SLOTS] = {};

int32_t GenericSlots() { return g_standard_only ? 0 : GAMEPAD_GENERIC_SLOTS; }

// The standard slots follow the header's feature switch (set for every game
// below byte-code version 12).
bool StandardEnabled() { return (Header_Settings().feature_mask & 4) != 0; }

void Attached(int32_t slot, const char* name, const uint8_t (&guid)[16])
{
    CGamepad* pad = Gamepad_Get(slot);
    if (pad == nullptr) return;
    // Only generic slots look up a mapping, and only on attaching: a mapping first added later for
    // this device is not picked up until it attaches again. Its name takes precedence over the
    // device's own.
    if (slot >= GAMEPAD_STANDARD_SLOTS) {
        const std::string guid_text = GamepadMapping_GuidText(guid);
        const GamepadMapping* mapping = GamepadMapping_Find(guid_text.c_str());
        g_mappings[slot] = mapping;
        pad->SetDescription(mapping != nullptr ? mapping->name.c_str() : name);
    } else {
        pad->SetDescription(name);
    }
    // Connecting comes last, so the description and mapping are in place when the discovered event
    // is posted.
    pad->SetConnected(true);
}

void Detached(int32_t slot)
{
    CGamepad* pad = Gamepad_Get(slot);
    // Forgotten even when the slot has no pad, so the next device there does not inherit the
    // mapping.
    if (slot >= 0 && slot < int32_t(std::size(g_mappings))) g_mappings[slot] = nullptr;
    if (pad == nullptr) return;
    pad->SetDescription("");
    pad->SetConnected(false);
}

void Scan()
{
    // Cleared even when the pads have not started, so the request is dropped in that case.
    g_rescan = false;
    if (!OS_PadsStarted()) return;
    OSPadChange change;
    change.attached = Attached;
    change.detached = Detached;
    OS_PadsScan(GenericSlots(), change);
}

void PollPads()
{
    if (!OS_PadsStarted()) return;
    // Scanning before reading lets a newly attached device be read in the same poll.
    if (g_rescan) Scan();
    for (int32_t slot = 0; slot < GAMEPAD_STANDARD_SLOTS && StandardEnabled(); ++slot) {
        CGamepad* pad = Gamepad_Get(slot);
        if (pad == nullptr || !pad->IsConnected()) continue;
        float buttons[16], axes[4];
        // A failed read disconnects the pad, which clears its values, and skips the update and the
        // rumble.
        if (!OS_PadReadStandard(slot, buttons, axes)) {
            pad->SetDescription("");
            pad->SetConnected(false);
            continue;
        }
        pad->Update(buttons, axes);
        OS_PadRumble(slot, pad->LeftVibration(), pad->RightVibration());
    }
    for (int32_t slot = GAMEPAD_STANDARD_SLOTS; slot < GAMEPAD_STANDARD_SLOTS + GenericSlots(); ++slot) {
        CGamepad* pad = Gamepad_Get(slot);
        if (pad == nullptr) continue;
        OSJoystickReading reading;
        if (!OS_PadReadGeneric(slot, &reading)) {
            // The description and mapping stay, so a joystick that reads again later reconnects
            // below with both.
            if (pad->IsConnected()) pad->SetConnected(false);
            continue;
        }
        GamepadBackend_ApplyGeneric(pad, reading, g_mappings[slot]);
        pad->SetConnected(true);
    }
}

bool Supported() { return OS_PadsStarted(); }

void BackendEnd() { OS_PadsStop(); }

// A mapping entry read as a button value (marking the device input it used).
float EntryValue(const GamepadMappingEntry& e, const OSJoystickReading& r, bool as_axis, bool* used_buttons,
                 bool* used_axes)
{
    switch (e.kind) {
    case MAPPING_AXIS:
        // The index comes from mapping text and may exceed what this device has; such an entry
        // reads 0.
        if (e.index < 0 || e.index >= r.axis_count) return 0.0f;
        if (as_axis) {
            used_axes[e.index] = true;
            return r.axes[e.index];
        }
        // Brings -1..1 to 0..1: an axis at -1 gives 0, at its middle 0.5. It is not marked as
        // used, so the axis also appears among the extra axes.
        return (r.axes[e.index] + 1.0f) * 0.5f;
    case MAPPING_BUTTON:
        if (e.index < 0 || e.index >= r.button_count) return 0.0f;
        if (!as_axis) used_buttons[e.index] = true;
        return r.buttons[e.index];
    case MAPPING_HAT:
        if (e.index < 0 || e.index >= r.hat_count) return 0.0f;
        // A hat holds one bit per direction, so a diagonal of 3 satisfies both mask 1 and mask 2.
        return (r.hats[e.index] & e.hat_mask) != 0 ? 1.0f : 0.0f;
    default:
        return 0.0f;
    }
}

}  // namespace

// Raw, a joystick with 10 buttons, one hat and 2 axes becomes 14 buttons and 2 axes. Mapped, the
// 17 named buttons and 4 stick axes come first, then the inputs no entry marked as used.
void GamepadBackend_ApplyGeneric(CGamepad* pad, const OSJoystickReading& r, const GamepadMapping* mapping)
{
    // Fixed buffers: the reading's counts must stay within the OS_PAD_MAX bounds.
    float buttons[GAMEPAD_GENERIC_BUTTONS + 4 * OS_PAD_MAX_HATS + 17] = {};
    float axes[OS_PAD_MAX_AXES + 4] = {};
    int32_t nb = 0, na = 0;
    if (mapping == nullptr) {
        for (int32_t i = 0; i < r.button_count; ++i) buttons[nb++] = r.buttons[i];
        for (int32_t h = 0; h < r.hat_count; ++h)
            for (uint8_t mask : {1, 2, 4, 8}) buttons[nb++] = (r.hats[h] & mask) ? 1.0f : 0.0f;
        for (int32_t i = 0; i < r.axis_count; ++i) axes[na++] = r.axes[i];
    } else {
        // a, b, x, y, shoulders, triggers, guide, start, sticks, D-pad, back.
        static const int32_t kButtonSlots[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 20};
        // Indexes into the mapping's entries, in the order of GamepadMappingKeys.
        static const int32_t kAxisSlots[4] = {16, 17, 18, 19};
        bool used_buttons[OS_PAD_MAX_BUTTONS] = {};
        bool used_axes[OS_PAD_MAX_AXES] = {};
        for (int32_t slot : kButtonSlots)
            buttons[nb++] = EntryValue(mapping->entries[slot], r, false, used_buttons, used_axes);
        for (int32_t slot : kAxisSlots) axes[na++] = EntryValue(mapping->entries[slot], r, true, used_buttons, used_axes);
        // Must follow both loops above, which fill the used marks. With 12 device buttons, 10 of
        // them mapped, the pad gets 17 + 2 = 19.
        for (int32_t i = 0; i < r.button_count; ++i)
            if (!used_buttons[i]) buttons[nb++] = r.buttons[i];
        for (int32_t i = 0; i < r.axis_count; ++i)
            if (!used_axes[i]) axes[na++] = r.axes[i];
    }
    // Sizes first: Update copies as many floats as the pad's own counts say.
    pad->SetSizes(nb, na);
    pad->Update(buttons, axes);
}

void GamepadBackend_Start(bool standard_only)
{
    g_standard_only = standard_only;
    // The hooks have to be in place before Gamepad_Init, which ends with a scan through them.
    GamepadHooks& hooks = Gamepad_Hooks();
    hooks.poll = PollPads;
    hooks.scan = Scan;
    hooks.backend_end = BackendEnd;
    hooks.supported = Supported;
    if (OS_PadsStart()) {
        // Given before that first scan; if the start fails, the lines stay pending.
        for (const std::string& line : g_pending_mappings) OS_PadAddMapping(line.c_str());
        g_pending_mappings.clear();
    }
    Gamepad_Init(!standard_only);
}

// Leaves the pads and the installed hooks alone; Gamepad_End deletes the pads.
void GamepadBackend_Stop()
{
    g_pending_mappings.clear();
    for (const GamepadMapping*& m : g_mappings) m = nullptr;
    OS_PadsStop();
}

void GamepadBackend_DevicesChanged() { g_rescan = true; }

void GamepadBackend_AddMapping(const char* line)
{
    if (OS_PadsStarted()) OS_PadAddMapping(line);
    else g_pending_mappings.emplace_back(line);
}

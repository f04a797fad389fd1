// Names of events, keys and event numbers for error reports.
#include <cstdio>

#include "runner/events/event_type.h"
#include "runner/instances/object.h"

namespace {

// There are separate buffers because Event_Name formats a key or number name into its own text,
// and snprintf must not read from the buffer it writes to. Each buffer is reused, so a returned
// name lasts only until a later call writes there.
char g_event_text[512];
char g_key_text[64];
char g_number_text[64];

struct NumberName {
    int32_t number;
    const char* name;
};

// Only keys with a name of their own are listed. Digits, letters, keypad digits and function keys
// are worked out in Key_Name.
const NumberName kKeyNames[] = {
    {0, "<no key>"},    {1, "<any key>"},  {8, "<Backspace>"}, {9, "<Tab>"},       {13, "<Enter>"},
    {16, "<Shift>"},    {17, "<Ctrl>"},    {18, "<Alt>"},       {27, "<Escape>"},   {32, "<Space>"},
    {33, "<Page Up>"},  {34, "<Page Down>"}, {35, "<End>"},     {36, "<Home>"},     {37, "<Left>"},
    {38, "<Up>"},       {39, "<Right>"},   {40, "<Down>"},      {45, "<Insert>"},   {46, "<Delete>"},
    {106, "Keypad *"},  {107, "Keypad +"}, {109, "Keypad -"},   {110, "Keypad ."},  {111, "Keypad /"},
};

// The gaps at 21 to 28 and 36 to 43 are the joystick buttons, which Mouse_EventName numbers
// itself.
const NumberName kMouseNames[] = {
    {0, "Left Button"},        {1, "Right Button"},        {2, "Middle Button"},       {3, "No Button"},
    {4, "Left Pressed"},       {5, "Right Pressed"},       {6, "Middle Pressed"},      {7, "Left Released"},
    {8, "Right Released"},     {9, "Middle Released"},     {10, "Mouse Enter"},        {11, "Mouse Leave"},
    {16, "Joystick 1 Left"},   {17, "Joystick 1 Right"},   {18, "Joystick 1 Up"},      {19, "Joystick 1 Down"},
    {31, "Joystick 2 Left"},   {32, "Joystick 2 Right"},   {33, "Joystick 2 Up"},      {34, "Joystick 2 Down"},
    {50, "Glob Left Button"},  {51, "Glob Right Button"},  {52, "Glob Middle Button"}, {53, "Glob Left Pressed"},
    {54, "Glob Right Pressed"}, {55, "Glob Middle Pressed"}, {56, "Glob Left Released"}, {57, "Glob Right Released"},
    {58, "Glob Middle Released"}, {60, "Mouse Wheel Up"}, {61, "Mouse Wheel Down"},
};

const NumberName kOtherNames[] = {
    {0, "Outside Room"}, {1, "Intersect Boundary"}, {2, "Game Start"},   {3, "Game End"},
    {4, "Room Start"},   {5, "Room End"},           {6, "No More Lives"}, {7, "Animation End"},
    {8, "End Of Path"},  {9, "No More Health"},     {30, "Close Button"}, {58, "Animation Update"},
};

const NumberName kAsyncNames[] = {
    {60, "Image Loaded"}, {61, "Sound Loaded"}, {62, "HTTP"},   {63, "Dialog"},          {66, "IAP"},
    {67, "Cloud"},        {68, "Networking"},   {69, "Steam"},  {70, "Social"},          {71, "Push"},
    {72, "Save-Load"},    {73, "Audio Recording"}, {74, "Audio Playback"}, {75, "System Event"},
};

// The array size is deduced from the table, so rows can be added freely. A null answer lets the
// caller go on to its number ranges.
template <size_t N>
const char* Lookup(const NumberName (&table)[N], int32_t number)
{
    for (const NumberName& n : table)
        if (n.number == number) return n.name;
    return nullptr;
}

}  // namespace

const char* Key_Name(int32_t key)
{
    if (const char* name = Lookup(kKeyNames, key)) return name;
    // Only capital letters belong here: 65 gives "A-key", while 97, the code of a small a, falls
    // in the keypad range below and gives "Keypad-1".
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) {
        std::snprintf(g_key_text, sizeof g_key_text, "%c-key", char(key));
        return g_key_text;
    }
    // Codes 96 to 105 are the keypad digits 0 to 9.
    if (key >= 96 && key <= 105) {
        std::snprintf(g_key_text, sizeof g_key_text, "Keypad-%d", key - 96);
        return g_key_text;
    }
    // Code 112 gives "F1" and 123 gives "F12".
    if (key >= 112 && key <= 123) {
        std::snprintf(g_key_text, sizeof g_key_text, "F%d", key - 111);
        return g_key_text;
    }
    return "<unknown>";
}

const char* Mouse_EventName(int32_t number)
{
    if (const char* name = Lookup(kMouseNames, number)) return name;
    // Buttons are counted from 1: 21 gives button 1 and 28 gives button 8. The second joystick
    // does the same from 36 to 43.
    if (number >= 21 && number <= 28) {
        std::snprintf(g_number_text, sizeof g_number_text, "Joystick 1 Button %d", number - 20);
        return g_number_text;
    }
    if (number >= 36 && number <= 43) {
        std::snprintf(g_number_text, sizeof g_number_text, "Joystick 2 Button %d", number - 35);
        return g_number_text;
    }
    return "<unknown>";
}

const char* Other_EventName(int32_t number)
{
    // The table is asked first, and its numbers lie outside the ranges below: 58 is a name of its
    // own, just past the last boundary view, 57.
    if (const char* name = Lookup(kOtherNames, number)) return name;
    // These three ranges count from 0: 10 gives "User Defined 0", 25 gives "User Defined 15", and
    // 47 gives "Outside View 7".
    if (number >= 10 && number <= 25) std::snprintf(g_number_text, sizeof g_number_text, "User Defined %d", number - 10);
    else if (number >= 40 && number <= 47) std::snprintf(g_number_text, sizeof g_number_text, "Outside View %d", number - 40);
    else if (number >= 50 && number <= 57) std::snprintf(g_number_text, sizeof g_number_text, "Boundary View %d", number - 50);
    else return "<unknown>";
    return g_number_text;
}

const char* Async_EventName(int32_t number)
{
    // There are no computed ranges here, so a gap in the table, such as 64, gives the unknown
    // text.
    const char* name = Lookup(kAsyncNames, number);
    return name ? name : "<unknown>";
}

// What the number means depends on the type: an alarm, a key, a mouse or other event number, or an
// object index for collisions. Types whose number is not used return a fixed text, and the rest
// share one buffer, so a caller must copy a name it wants to keep past the next call.
const char* Event_Name(int32_t type, int32_t number)
{
    char* out = g_event_text;
    // A long object name is cut to fit the buffer, and the text still ends in a null.
    const size_t size = sizeof g_event_text;
    switch (type) {
    case EVENT_CREATE: return "Create Event";
    case EVENT_DESTROY: return "Destroy Event";
    case EVENT_ALARM: std::snprintf(out, size, "Alarm Event for alarm %d", number); break;
    case EVENT_STEP: std::snprintf(out, size, " Step Event%d", number); break;
    case EVENT_COLLISION: std::snprintf(out, size, " Step Event%s", Object_GetName(number)); break;
    case EVENT_KEYBOARD: std::snprintf(out, size, "Keyboard Event for %s Key", Key_Name(number)); break;
    case EVENT_MOUSE: std::snprintf(out, size, "Mouse Event for %s", Mouse_EventName(number)); break;
    case EVENT_OTHER:
        // Both groups arrive under the same event type, and the number alone decides which table
        // is searched.
        if (number < OTHER_ASYNC_FIRST) std::snprintf(out, size, "Other Event: %s", Other_EventName(number));
        else std::snprintf(out, size, "Async Event: %s", Async_EventName(number));
        break;
    case EVENT_DRAW: return "Draw Event";
    case EVENT_KEYPRESS: std::snprintf(out, size, "Key Press Event for %s Key", Key_Name(number)); break;
    case EVENT_KEYRELEASE: std::snprintf(out, size, "Key Release Event for %s Key", Key_Name(number)); break;
    case EVENT_PRECREATE: return "PreCreate Event";
    // A type without a case gets this fixed text, and its number is dropped.
    default: return "<Unknown Event>";
    }
    return out;
}

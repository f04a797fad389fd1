/*
 * Keeps a list of controller mappings, each tying a device GUID and platform to what its buttons,
 * hats and axes mean. Text arrives from memory or from a file, is split into lines, and each line
 * is parsed into a record at the front of one shared list. Lookups by GUID return records still
 * owned by that list, and the list can be written out again as text. An optional reader replaces
 * the plain file access, and an optional listener hears of every mapping accepted.
 */
#include "input/gamepad_mapping.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/system/console.h"
#include "os/files/files.h"

// The position is the slot number in a mapping's entries, and the back end picks entries by these
// numbers: 16 to 19 are the stick axes, 20 is back. Reordering the names would break it.
const char* const GamepadMappingKeys[GAMEPAD_MAPPING_SLOTS] = {
    "a", "b", "x", "y", "leftshoulder", "rightshoulder", "lefttrigger", "righttrigger", "guide", "start", "leftstick",
    "rightstick", "dpup", "dpdown", "dpleft", "dpright", "leftx", "lefty", "rightx", "righty", "back",
};

namespace {

// Owning list, newest first; GamepadMapping_Reset frees it.
GamepadMapping* g_head = nullptr;
GamepadMappingFileReader g_reader = nullptr;
GamepadMappingListener g_listener = nullptr;

// The format must take exactly one string.
void Debug(const char* format, const char* text)
{
    if (DebugConsole) DebugConsole->Output(format, text);
}

int32_t PlatformCode(const char* value)
{
    if (strcasecmp(value, "windows") == 0) return GAMEPAD_PLATFORM_WINDOWS;
    if (strcasecmp(value, "mac os x") == 0) return GAMEPAD_PLATFORM_MAC;
    if (strcasecmp(value, "linux") == 0) return GAMEPAD_PLATFORM_LINUX;
    // An unknown platform name counts as Windows.
    return GAMEPAD_PLATFORM_WINDOWS;
}

// An index or mask that reads as negative leaves the slot unmapped.
GamepadMappingEntry Checked(GamepadMappingEntry e)
{
    // For example "b-1" gives an empty entry, which later reads as 0 and is left out of the list
    // text.
    if (e.index < 0 || (e.kind == MAPPING_HAT && e.hat_mask < 0)) return GamepadMappingEntry{};
    return e;
}

// The first letter picks the kind, the digits after it the index: "a2" is axis 2, "b10" button 10.
// An unknown letter leaves the entry as it was. atoi yields 0 where there are no digits, so a lone
// "b" means button 0.
void ParseValue(const char* value, GamepadMappingEntry& entry)
{
    switch (value[0]) {
    case 'a':
        entry = Checked({MAPPING_AXIS, std::atoi(value + 1), -1});
        break;
    case 'b':
        entry = Checked({MAPPING_BUTTON, std::atoi(value + 1), -1});
        break;
    // "h0.4" is hat 0 with mask 4; "h0" has no mask and gets 0, which matches no direction.
    case 'h':
        // The hat number from the second character, the mask from the fourth on.
        entry = Checked({MAPPING_HAT, std::atoi(value + 1), std::strlen(value) >= 4 ? std::atoi(value + 3) : 0});
        break;
    default:
        Debug("Unable to parse gamepad mapping value - %s", value);
        break;
    }
}

// Regular files only (a FIFO would block), and no more than the bound.
bool ReadPath(const char* name, std::string* contents)
{
    FILE* f = OS_FOpenRegular(name, "rb");
    if (f == nullptr) return false;
    contents->clear();
    char chunk[65536];
    size_t n = 0;
    // Stops after the chunk that takes the contents past the bound, so an oversized file comes
    // back longer than the bound and GamepadMapping_LoadFile can tell and refuse it.
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && contents->size() <= GAMEPAD_MAPPING_MAX_FILE_BYTES)
        contents->append(chunk, n);
    std::fclose(f);
    return true;
}

}  // namespace

// Takes "guid,name,key:value,...": in "G,My Pad,a:b0,platform:linux," the GUID is "G", the name
// "My Pad", and slot 0 becomes button 0. Fewer than two commas gives null. The record returned
// belongs to the list and must not be deleted by the caller.
GamepadMapping* GamepadMapping_ParseString(const char* text)
{
    if (text == nullptr) return nullptr;
    std::string copy(text);
    const size_t first = copy.find(',');
    if (first == std::string::npos) return nullptr;
    const size_t second = copy.find(',', first + 1);
    if (second == std::string::npos) return nullptr;

    GamepadMapping* m = new GamepadMapping;
    m->guid = copy.substr(0, first);
    m->name = copy.substr(first + 1, second - first - 1);

    size_t pos = second + 1;
    while (pos < copy.size()) {
        size_t end = copy.find(',', pos);
        if (end == std::string::npos) end = copy.size();
        const std::string piece = copy.substr(pos, end - pos);
        pos = end + 1;
        const size_t colon = piece.find(':');
        // A piece without a colon ends the parse, but the fields read before it are kept and the
        // mapping is still accepted.
        if (colon == std::string::npos) break;
        const std::string key = piece.substr(0, colon);
        const std::string value = piece.substr(colon + 1);
        if (strcasecmp(key.c_str(), "platform") == 0) {
            m->platform = PlatformCode(value.c_str());
            continue;
        }
        // An empty value leaves its slot unmapped, and ParseValue can count on a first character.
        if (value.empty()) continue;
        for (int32_t slot = 0; slot < GAMEPAD_MAPPING_SLOTS; ++slot) {
            if (strcasecmp(key.c_str(), GamepadMappingKeys[slot]) == 0) {
                ParseValue(value.c_str(), m->entries[slot]);
                break;
            }
        }
    }
    // A mapping for a pad already mapped replaces the old one (the same
    // record, so a pad holding it sees the new one), moved to the front as
    // the newest: the list holds one per pad and platform, however often a
    // file repeats it.
    GamepadMapping** link = &g_head;
    while (*link != nullptr && ((*link)->platform != m->platform || strcasecmp((*link)->guid.c_str(), m->guid.c_str()) != 0))
        link = &(*link)->next;
    // The old record is unlinked before the copy, because the copy also overwrites its next
    // pointer and the rest of the list would be lost.
    if (GamepadMapping* kept = *link) {
        *link = kept->next;
        *kept = *m;
        delete m;
        m = kept;
    }
    m->next = g_head;
    g_head = m;
    // Called once the list is up to date, for replacements as well as new mappings, with the text
    // as it was given.
    if (g_listener) g_listener(text);
    return m;
}

namespace {

// `what` names the text in the line said when it holds too many mappings.
int32_t ParseBlock(const char* text, size_t length, const char* what)
{
    if (text == nullptr) return 0;
    // Ends at the length or at the first zero byte, whichever comes first.
    const std::string block(text, strnlen(text, length));
    int32_t count = 0;
    size_t lines = 0;
    size_t pos = 0;
    while (pos < block.size()) {
        size_t end = block.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = block.size();
        const std::string line = block.substr(pos, end - pos);
        // Skips a whole run of line breaks, so "\r\n" and blank lines between mappings produce no
        // empty lines.
        pos = block.find_first_not_of("\r\n", end);
        if (pos == std::string::npos) pos = block.size();
        if (!line.empty() && line[0] == '#') continue;
        // Each line is looked up in the list here and in the pad back end's:
        // a text of many short lines would take the start for hours.
        if (++lines > GAMEPAD_MAPPING_MAX_LINES) {
            ErrorConsole->Output("%s holds more than %zu mapping lines: the rest is not read\n", what,
                                 GAMEPAD_MAPPING_MAX_LINES);
            break;
        }
        // The result counts accepted lines, so a mapping repeated in the text counts each time
        // although the list keeps one record.
        if (GamepadMapping_ParseString(line.c_str()) != nullptr) ++count;
        else Debug("Unable to parse mapping string - %s\n", line.c_str());
    }
    return count;
}

}  // namespace

int32_t GamepadMapping_ParseText(const char* text, size_t length) { return ParseBlock(text, length, "Gamepad mapping text"); }

int32_t GamepadMapping_LoadFile(const char* name)
{
    if (name == nullptr) return 0;
    std::string contents;
    const bool found = g_reader ? g_reader(name, &contents) : ReadPath(name, &contents);
    if (!found) return 0;
    // A file over the bound is refused whole, whichever way it was read, while too many lines only
    // cut off the rest.
    if (contents.size() > GAMEPAD_MAPPING_MAX_FILE_BYTES) {
        ErrorConsole->Output("Gamepad mapping file %s is larger than %zu bytes: not read\n", name, GAMEPAD_MAPPING_MAX_FILE_BYTES);
        return 0;
    }
    const std::string what = std::string("Gamepad mapping file ") + name;
    return ParseBlock(contents.c_str(), contents.size(), what.c_str());
}

// Matches the GUID without regard to case, and only for the platform running. The record stays
// valid until GamepadMapping_Reset; a later mapping for the same pad changes it in place.
GamepadMapping* GamepadMapping_Find(const char* guid_text)
{
    if (guid_text == nullptr) return nullptr;
    for (GamepadMapping* m = g_head; m != nullptr; m = m->next)
        if (m->platform == GAMEPAD_PLATFORM_THIS && strcasecmp(m->guid.c_str(), guid_text) == 0) return m;
    return nullptr;
}

std::string GamepadMapping_GuidText(const uint8_t (&guid)[16])
{
    char text[33];
    // Each call writes two digits and a terminator that the next overwrites; the last ends at
    // index 32, filling the 33 bytes exactly. Bytes 3 and 0 give "0300".
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", guid[i]);
    return std::string(text, 32);
}

// Writes one line per mapping, newest first, in the form GamepadMapping_ParseString reads, such as
// "G,My Pad,platform:linux,a:b0,".
std::string GamepadMapping_List()
{
    std::string out;
    char number[48];
    for (const GamepadMapping* m = g_head; m != nullptr; m = m->next) {
        out += m->guid + "," + m->name + ",platform:";
        // These names are ones PlatformCode recognises, as it ignores case.
        out += m->platform == GAMEPAD_PLATFORM_MAC ? "Mac OS X" : m->platform == GAMEPAD_PLATFORM_LINUX ? "linux" : "Windows";
        out += ",";
        for (int32_t slot = 0; slot < GAMEPAD_MAPPING_SLOTS; ++slot) {
            const GamepadMappingEntry& e = m->entries[slot];
            if (e.kind == MAPPING_NONE) continue;
            out += GamepadMappingKeys[slot];
            if (e.kind == MAPPING_AXIS) std::snprintf(number, sizeof number, ":a%d,", e.index);
            else if (e.kind == MAPPING_BUTTON) std::snprintf(number, sizeof number, ":b%d,", e.index);
            else std::snprintf(number, sizeof number, ":h%d.%d,", e.index, e.hat_mask);
            out += number;
        }
        out += "\n";
    }
    return out;
}

// Leaves the reader and listener set. Pointers handed out by GamepadMapping_Find and
// GamepadMapping_ParseString are invalid afterwards.
void GamepadMapping_Reset()
{
    while (g_head != nullptr) {
        // Read before the delete, since the link lives in the record being freed.
        GamepadMapping* next = g_head->next;
        delete g_head;
        g_head = next;
    }
}

// Null goes back to reading the path directly.
void GamepadMapping_SetFileReader(GamepadMappingFileReader reader) { g_reader = reader; }
GamepadMappingFileReader GamepadMapping_GetFileReader() { return g_reader; }
void GamepadMapping_SetListener(GamepadMappingListener listener) { g_listener = listener; }
GamepadMappingListener GamepadMapping_GetListener() { return g_listener; }

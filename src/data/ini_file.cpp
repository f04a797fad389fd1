// The parser keeps the old reader's habits, since game files were written for
// it: text before the first section is ignored, a line without '=' merges
// into the next key, an entry needs its value on the line of its '=', a
// comment (# or ;) ends an unquoted value, a quoted value runs to its closing
// quote or the line end.
#include "data/ini_file.h"

#include <charconv>
#include <cstring>
#include <strings.h>

#include "core/memory/memory.h"
#include "core/system/console.h"
#include "core/values/number_convert.h"
#include "data/save_area.h"
#include "core/text/text_utils.h"

// Owns its object: Ini_Open and Ini_OpenFromString allocate it, Ini_Close and Ini_Reset delete it,
// so a pointer found through it must not be kept across those calls.
IniFile* CurrentIni = nullptr;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Used on the end of a key name, so "volume ;=3" gives the key "volume".
bool IsKeyTrim(char c) { return IsBlank(c) || c == '#' || c == ';'; }

// Walks from the back, where new entries are pushed, so the latest of several duplicates wins. The
// pointer goes into the vector and holds only until that list changes.
template <typename T, typename Match>
T* FindNewest(std::vector<T>& list, Match match)
{
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (match(*it)) return &*it;
    return nullptr;
}

}  // namespace

IniFile::IniFile(const char* file_name, size_t limit)
    : m_name(file_name != nullptr ? file_name : ""), m_has_name(true), m_limit(limit)
{
    const bool saved = LoadSave_SaveFileExists(m_name.c_str());
    const std::string path =
        saved ? LoadSave_ResolveSavePath(m_name.c_str()) : LoadSave_ResolveBundlePath(m_name.c_str());
    OS_InputFile file;
    // A file there that could not be read (too large) is not written over:
    // what it holds would be lost. Nor is one only the game's folder has:
    // the save area's copy, read first from then on, would hide it.
    if (!LoadSave_OpenRead(path.c_str(), &file, limit)) {
        // A name found in neither place leaves this false, so a later write may create the file.
        m_unread = saved || LoadSave_BundleFileExists(m_name.c_str());
        return;
    }
    // Read straight into the text the parse walks: one copy of the file.
    m_text.resize(size_t(file.size));
    // The second resize cuts the text to the bytes really read, so a short read leaves no zero
    // bytes for the parser.
    m_text.resize(OS_ReadInput(file, 0, m_text.data(), m_text.size()));
    OS_CloseInput(&file);
    Parse();
}

IniFile::IniFile() = default;

void IniFile::ParseText(const char* text)
{
    m_text = text != nullptr ? text : "";
    Parse();
}

// Drives the readers below, which share m_text, m_pos and m_line. Each turn of the loop takes one
// entry, or stops at a '[' that ReadSectionHeader then consumes; an entry without a usable value
// is dropped, but m_pos has still moved on, so the loop ends.
bool IniFile::Parse()
{
    // A UTF-8 byte order mark is stepped over; the size test keeps memcmp inside the text.
    m_pos = m_text.size() > 2 && std::memcmp(m_text.data(), "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    m_line = 0;
    std::string name;
    bool unterminated = false;
    if (ReadSectionHeader(&name, &unterminated)) {
        m_sections.push_back({name, {}});
        while (!AtEnd()) {
            IniKey key;
            if (ReadKeyLine(&key)) {
                m_sections.back().keys.push_back(std::move(key));
            } else if (!AtEnd() && m_text[m_pos] == '[') {
                // A header without its ']' ends the parse; what came before stays.
                if (!ReadSectionHeader(&name, &unterminated)) break;
                m_sections.push_back({name, {}});
            }
        }
    }
    // Names and values were copied out by substr, so the text can be released.
    m_text.clear();
    m_text.shrink_to_fit();
    return true;
}

// Moves past blanks, line ends and comments while counting lines. ReadKeyLine relies on the count
// to see whether a value is on the line of its '='.
void IniFile::SkipBlanks()
{
    while (!AtEnd()) {
        const char c = m_text[m_pos];
        if (IsBlank(c)) {
            if (c == '\n') ++m_line;
            ++m_pos;
        } else if (c == '#' || c == ';') {
            while (!AtEnd() && m_text[m_pos] != '\r' && m_text[m_pos] != '\n') ++m_pos;
            if (!AtEnd() && m_text[m_pos] == '\r') ++m_pos;
            if (!AtEnd() && m_text[m_pos] == '\n') ++m_pos;
            // CR LF after a comment counts as one line, and a comment that ends the text counts
            // too.
            ++m_line;
        } else {
            break;
        }
    }
}

bool IniFile::ReadSectionHeader(std::string* name, bool* unterminated)
{
    SkipBlanks();
    // The first call searches ahead for a '[', while later calls already stand on one. Line ends
    // jumped over here are not counted, so m_line serves only for comparing two moments, not as a
    // line number.
    const size_t open = m_text.find('[', m_pos);
    if (open == std::string::npos) {
        m_pos = m_text.size();
        return false;
    }
    const size_t close = m_text.find(']', open + 1);
    if (close == std::string::npos) {
        *unterminated = true;
        m_pos = m_text.size();
        return false;
    }
    *name = m_text.substr(open + 1, close - open - 1);
    // For "[a]" the brackets are at 0 and 2, the name is "a" and parsing goes on at 3. The name is
    // kept untrimmed.
    m_pos = close + 1;
    return true;
}

bool IniFile::ReadKeyLine(IniKey* key)
{
    SkipBlanks();
    if (AtEnd() || m_text[m_pos] == '[') return false;
    // The search is not bound to the current line: "foo", a line end and "bar=1" give one key
    // whose name contains the line end.
    const size_t equals = m_text.find('=', m_pos);
    if (equals == std::string::npos) {
        m_pos = m_text.size();
        return false;
    }
    size_t key_end = equals;
    while (key_end > m_pos && IsKeyTrim(m_text[key_end - 1])) --key_end;
    key->name = m_text.substr(m_pos, key_end - m_pos);
    m_pos = equals + 1;
    // Taken before SkipBlanks so that the two counts can be compared.
    const int line = m_line;
    SkipBlanks();
    // "a=" followed by a line end or a comment yields no entry, and m_pos already stands at the
    // next thing to read. "a=" at the very end of the text passes this test and gets an empty
    // value.
    if (m_line != line) return false;
    if (AtEnd()) {
        key->value.clear();
        return true;
    }
    const char first = m_text[m_pos];
    // The closing quote must be the same character as the opening one, so "it's" in double quotes
    // keeps its apostrophe. '#' and ';' are ordinary text inside quotes, and whatever follows the
    // closing quote on that line is skipped.
    if (first == '"' || first == '\'') {
        const size_t start = ++m_pos;
        while (!AtEnd() && m_text[m_pos] != first && m_text[m_pos] != '\r' && m_text[m_pos] != '\n') ++m_pos;
        key->value = m_text.substr(start, m_pos - start);
        while (!AtEnd() && m_text[m_pos] != '\r' && m_text[m_pos] != '\n') ++m_pos;
        return true;
    }
    const size_t start = m_pos;
    while (!AtEnd()) {
        const char c = m_text[m_pos];
        if (c == '\r' || c == '\n' || c == '#' || c == ';') break;
        ++m_pos;
    }
    // Leading blanks went in SkipBlanks; this drops the trailing ones, so "x = 5 ; note" gives
    // "5".
    size_t end = m_pos;
    while (end > start && (m_text[end - 1] == ' ' || m_text[end - 1] == '\t')) --end;
    key->value = m_text.substr(start, end - start);
    return true;
}

IniSection* IniFile::FindSection(const char* section)
{
    if (section == nullptr) return nullptr;
    return FindNewest(m_sections, [section](const IniSection& s) { return s.name == section; });
}

IniKey* IniFile::FindKey(const char* section, const char* key)
{
    // Only the newest section of that name is searched; a key held by an older duplicate section
    // is not found.
    IniSection* s = FindSection(section);
    if (s == nullptr || key == nullptr) return nullptr;
    return FindNewest(s->keys, [key](const IniKey& k) { return k.name == key; });
}

IniKey* IniFile::FindKeyNoCase(const char* section, const char* key)
{
    if (section == nullptr || key == nullptr) return nullptr;
    // The section is chosen first, so a key missing from the newest match is not looked for in
    // older ones.
    IniSection* s = FindNewest(m_sections, [section](const IniSection& s) { return strcasecmp(s.name.c_str(), section) == 0; });
    if (s == nullptr) return nullptr;
    return FindNewest(s->keys, [key](const IniKey& k) { return strcasecmp(k.name.c_str(), key) == 0; });
}

bool IniFile::SetValue(const char* section, const char* key, const char* value)
{
    // Set before the command check, because ToText writes only a changed ini and the flush below
    // depends on that.
    m_changed = true;
    if (section != nullptr && std::strcmp(section, "SYSTEM_COMMAND") == 0) {
        if (key != nullptr && value != nullptr && std::strcmp(key, "INI_FILE_FLUSH") == 0 && std::strcmp(value, "NOW") == 0)
            ToText();
        return true;
    }
    if (section == nullptr || key == nullptr) return false;
    IniKey* k = FindKey(section, key);
    if (k == nullptr) {
        IniSection* s = FindSection(section);
        if (s == nullptr) {
            m_sections.push_back({section, {}});
            s = &m_sections.back();
        }
        s->keys.push_back({key, ""});
        // Taken after the push, which may move the vector's elements.
        k = &s->keys.back();
    }
    k->value = value != nullptr ? value : "";
    return true;
}

bool IniFile::DeleteKey(const char* section, const char* key)
{
    IniSection* s = FindSection(section);
    if (s == nullptr || key == nullptr) return false;
    for (auto k = s->keys.rbegin(); k != s->keys.rend(); ++k) {
        if (k->name != key) continue;
        // A reverse iterator's base() is one element past the one it refers to, so
        // std::next(k).base() is the key itself. The erase invalidates k, hence the immediate
        // return. Only the newest duplicate goes, and an older one then becomes the match.
        s->keys.erase(std::next(k).base());
        m_changed = true;
        return true;
    }
    return false;
}

bool IniFile::DeleteSection(const char* section)
{
    if (section == nullptr) return false;
    for (auto s = m_sections.rbegin(); s != m_sections.rend(); ++s) {
        if (s->name != section) continue;
        // The same base() step as in DeleteKey, removing the newest section of that name with its
        // keys.
        m_sections.erase(std::next(s).base());
        m_changed = true;
        return true;
    }
    return false;
}

std::string IniFile::ToText()
{
    size_t size = 0;
    for (const IniSection& s : m_sections) {
        // Four covers the brackets and CR LF; five below covers '=', two quotes and CR LF. Key "a"
        // with value "1" takes 1 + 1 + 5 = 7 bytes, so the reserve fits the text exactly.
        size += s.name.size() + 4;
        for (const IniKey& k : s.keys) size += k.name.size() + k.value.size() + 5;
    }
    std::string text;
    text.reserve(size);
    for (auto s = m_sections.rbegin(); s != m_sections.rend(); ++s) {
        text += "[" + s->name + "]\r\n";
        for (auto k = s->keys.rbegin(); k != s->keys.rend(); ++k) text += k->name + "=\"" + k->value + "\"\r\n";
    }
    // The text is returned whichever branch runs, so a caller cannot tell from it whether the file
    // was written.
    if (m_changed && m_has_name) {
        // A failed write is reported by the save; the flag clears all the same.
        if (m_unread) {
            DebugConsole->Output("Unable to save file %s: it could not be read, so it is kept\n", m_name.c_str());
        } else if (text.size() > m_limit) {
            // Written, it would read as empty at the next open: every key lost.
            DebugConsole->Output("Unable to save file %s: the ini text passes %zu bytes, so the file is kept\n",
                                 m_name.c_str(), m_limit);
        } else {
            LoadSave_WriteSaveFile(m_name.c_str(), text.data(), text.size());
        }
        m_changed = false;
    }
    return text;
}

void Ini_Open(const char* name)
{
    if (name == nullptr) return;
    // Closing comes before the new read, so reopening the same name sees the changes just written.
    Ini_Close();
    CurrentIni = new IniFile(name);
}

void Ini_OpenFromString(const char* text)
{
    Ini_Close();
    auto* ini = new IniFile();
    ini->ParseText(text);
    CurrentIni = ini;
}

std::string Ini_Close()
{
    if (CurrentIni == nullptr) return std::string();
    // The text must be built, and the file written, before the object is deleted.
    std::string text = CurrentIni->ToText();
    delete CurrentIni;
    CurrentIni = nullptr;
    return text;
}

double Ini_ReadReal(const char* section, const char* key, double default_value)
{
    if (CurrentIni == nullptr) return default_value;
    IniKey* k = CurrentIni->FindKey(section, key);
    return k != nullptr ? Number_ParseReal(k->value.c_str()) : default_value;
}

void Ini_WriteReal(const char* section, const char* key, double value)
{
    if (CurrentIni == nullptr) return;
    char text[400];
    // The longest finite double has 309 digits before the point; with sign, point and six decimals
    // that is 317 characters, well inside the buffer. One byte is held back for the terminator.
    // 1.5 becomes "1.500000".
    const auto r = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::fixed, 6);
    *r.ptr = '\0';
    CurrentIni->SetValue(section, key, text);
}

void Ini_Reset()
{
    // Deleting null does nothing, so this may be called with no ini open; unsaved changes are
    // dropped.
    delete CurrentIni;
    CurrentIni = nullptr;
}

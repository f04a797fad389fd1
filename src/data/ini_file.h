// Ini text: sections in square brackets holding key=value entries. An
// IniFile is read whole from the save area or else the bundle, and written
// whole into the save area (CR LF line ends, every value in double quotes)
// only when it changed. The ini_* built-ins work on one current ini
// (CurrentIni); the game's settings use the cores Ini_Open, Ini_ReadReal and
// Ini_WriteReal directly. The runner reads "options.ini" through the same
// class (data/options_ini.h).
//
// Names and values are byte texts compared exactly. Sections, and the keys of
// each section, are kept newest first: lookups find the newest match, and a
// file read and written back comes out in reverse order.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct IniKey {
    std::string name;
    std::string value;
};

struct IniSection {
    std::string name;
    std::vector<IniKey> keys;  // oldest first; walked from the back
};

// The largest ini file read (64 MB); a larger one reads as empty, said on
// the error console, and is never written over. A text past it is never
// written either: the file keeps its last text, which reads back.
constexpr size_t INI_MAX_FILE_BYTES = size_t(64) << 20;

class IniFile {
public:
    // Reads the file (save area, else bundle); a missing file gives an empty
    // ini that keeps its name, so a later write creates it.
    explicit IniFile(const char* file_name, size_t limit = INI_MAX_FILE_BYTES);
    // An unnamed ini parsed from text; it is never written.
    IniFile();
    void ParseText(const char* text);

    IniSection* FindSection(const char* section);
    IniKey* FindKey(const char* section, const char* key);
    // The same with names compared ignoring ASCII letter case.
    IniKey* FindKeyNoCase(const char* section, const char* key);

    // Marks the file changed in every case. Section "SYSTEM_COMMAND" is a
    // command channel: key "INI_FILE_FLUSH" with value "NOW" writes the file
    // at once; nothing is stored under it. False for a null section or key.
    bool SetValue(const char* section, const char* key, const char* value);
    // True (and changed) when something was removed.
    bool DeleteKey(const char* section, const char* key);
    bool DeleteSection(const char* section);

    // The text form; when the ini changed and has a name, the file is written
    // first and the changed flag cleared.
    std::string ToText();

    const std::string& Name() const { return m_name; }
    bool Changed() const { return m_changed; }
    const std::vector<IniSection>& Sections() const { return m_sections; }  // oldest first [for tests]

private:
    bool Parse();
    bool AtEnd() const { return m_pos >= m_text.size(); }
    void SkipBlanks();
    bool ReadSectionHeader(std::string* name, bool* unterminated);
    bool ReadKeyLine(IniKey* key);

    std::string m_name;
    bool m_has_name = false;
    std::vector<IniSection> m_sections;
    std::string m_text;  // held while parsing
    size_t m_pos = 0;
    int m_line = 0;
    bool m_changed = false;
    bool m_unread = false;  // a file there that could not be read: kept as it is, no copy made
    size_t m_limit = INI_MAX_FILE_BYTES;  // the largest file read, and so the largest written
};

// The one ini the built-ins use; null when none is open.
extern IniFile* CurrentIni;

// Closes the current ini (writing it when changed) and opens the named one;
// a null name does nothing.
void Ini_Open(const char* name);
void Ini_OpenFromString(const char* text);
// The current ini's text form, writing it first when changed; the ini is
// freed. "" when none is open.
std::string Ini_Close();
// The value as a real (C-locale number text; 0 when it does not start with a
// number), or the default when the key is missing or no ini is open.
double Ini_ReadReal(const char* section, const char* key, double default_value);
// Stores the value as "%f" text (six decimals, C locale).
void Ini_WriteReal(const char* section, const char* key, double value);

// Frees the current ini without writing it.
void Ini_Reset();

// Registers the ini_* built-ins.
void Ini_RegisterBuiltins();

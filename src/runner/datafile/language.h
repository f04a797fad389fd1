// The language table of the LANG chunk: entry ids and, per language, its
// name, region and one text per entry. Texts stay in the loaded file.
#pragma once

#include <vector>

class DataReader;

struct Language {
    const char* name = nullptr;
    const char* region = nullptr;
    std::vector<const char*> texts;  // one per entry id
};

struct LanguageTable {
    int current = -1;  // -1 when the table is empty
    std::vector<const char*> entry_ids;
    std::vector<Language> languages;
};
LanguageTable& Languages();  // [for tests]
void Language_Reset();

// The LANG reader. Fewer than one language or entry leaves the table empty.
bool Language_Load(DataReader& chunk);

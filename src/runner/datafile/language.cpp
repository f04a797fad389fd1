// Counts are checked against the chunk's words before any table is sized.
#include "runner/datafile/language.h"

#include <cstdint>

#include "runner/datafile/data_reader.h"

namespace {
LanguageTable g_languages;
}

LanguageTable& Languages() { return g_languages; }

void Language_Reset() { g_languages = LanguageTable(); }

bool Language_Load(DataReader& r)
{
    int32_t language_count = r.WordI32(1);
    int32_t entry_count = r.WordI32(2);
    if (!r.ok()) return false;
    // From here on, a fault leaves the table empty instead of keeping the earlier languages.
    Language_Reset();
    if (language_count < 1 || entry_count < 1) return true;

    // Three leading words, one id per entry, then a name, a region and the texts of each language:
    // 2 languages of 10 entries need 3 + 10 + 2 * 12 = 37 words. Both counts are positive here,
    // and 64-bit arithmetic keeps the product from wrapping.
    uint64_t needed = 3 + uint64_t(entry_count) + uint64_t(language_count) * (2 + uint64_t(entry_count));
    if (needed > r.words())
        return r.Fail(r.WordOffset(1), "%d languages of %d entries need %llu words but the chunk has %llu",
                      language_count, entry_count, (unsigned long long)needed, (unsigned long long)r.words());

    LanguageTable table;
    table.current = 0;
    uint64_t word = 3;
    table.entry_ids.reserve(entry_count);
    for (int32_t e = 0; e < entry_count; ++e) table.entry_ids.push_back(r.WordString(word++));
    table.languages.resize(language_count);
    for (Language& language : table.languages) {
        language.name = r.WordString(word++);
        language.region = r.WordString(word++);
        language.texts.reserve(entry_count);
        for (int32_t e = 0; e < entry_count; ++e) language.texts.push_back(r.WordString(word++));
        if (!r.ok()) return false;
    }
    if (!r.ok()) return false;
    // The table is built aside and moved in only when every read succeeded, so no half-filled
    // table is ever visible.
    g_languages = std::move(table);
    return true;
}

// Line splitting and the quote rules of the CSV reader.
#include "data/ds_csv.h"

#include <string>
#include <vector>

#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "core/memory/size_limits.h"
#include "data/ds/ds_grid.h"
#include "data/save_area.h"

namespace {

struct Line {
    const char* start;
    int64_t length;
};

// A line ends at CR, LF or CR LF; a last line without an end counts.
int64_t count_lines(const char* text, int64_t size)
{
    int64_t lines = 0, begin = 0;
    for (int64_t i = 0; i < size; ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        ++lines;
        if (text[i] == '\r' && i + 1 < size && text[i + 1] == '\n') ++i;
        begin = i + 1;
    }
    return begin < size ? lines + 1 : lines;
}

std::vector<Line> split_lines(const char* text, int64_t size)
{
    std::vector<Line> lines;
    int64_t begin = 0;
    for (int64_t i = 0; i < size; ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back({text + begin, i - begin});
        if (text[i] == '\r' && i + 1 < size && text[i + 1] == '\n') ++i;
        begin = i + 1;
    }
    if (begin < size) lines.push_back({text + begin, size - begin});
    return lines;
}

bool closes_quote(const char* line, int64_t length, int64_t i) { return i + 1 >= length || line[i + 1] == ','; }

void store(CDS_Grid* grid, int32_t x, int32_t y, const std::string& field)
{
    if (x >= grid->Width() || y >= grid->Height()) return;
    RValue v = RValue_MakeUndefined();
    v.kind = VALUE_STRING;
    v.pString = new RValueString(field.c_str(), static_cast<int32_t>(field.size()));
    grid->SetCell(x, y, &v);
    DsValue_Release(&v);
}

void fill_line(CDS_Grid* grid, int32_t y, const Line& line)
{
    std::string field;
    int32_t x = 0;
    bool inQuotes = false, pending = false, fieldStart = true;
    for (int64_t i = 0; i < line.length; ++i) {
        const char c = line.start[i];
        if (c == ',' && !inQuotes) {
            store(grid, x, y, field);
            field.clear();
            ++x;
            fieldStart = true;
            continue;
        }
        if (c == '"') {
            const bool atStart = fieldStart;
            fieldStart = false;
            if (inQuotes && closes_quote(line.start, line.length, i)) {
                inQuotes = false;
            } else if (atStart) {
                inQuotes = true;
            } else if (!pending) {
                pending = true;
            } else {
                field.push_back('"');
                pending = false;
            }
            continue;
        }
        fieldStart = false;
        field.push_back(c);
    }
    store(grid, x, y, field);
}

}  // namespace

int32_t Csv_CountFields(const char* line, int64_t length)
{
    int32_t fields = 1;
    bool inQuotes = false, fieldStart = true;
    for (int64_t i = 0; i < length; ++i) {
        const char c = line[i];
        if (c == ',' && !inQuotes) {
            ++fields;
            fieldStart = true;
            continue;
        }
        if (c == '"') {
            if (inQuotes && closes_quote(line, length, i))
                inQuotes = false;
            else if (fieldStart)
                inQuotes = true;
        }
        fieldStart = false;
    }
    return fields;
}

DsIndex Csv_GridFromText(const char* text, int64_t size)
{
    if (text == nullptr || size <= 0) return -1;
    // The grid's size comes from the text: a first line of many fields over
    // many lines, empty ones too, asks for more cells than a grid may hold
    // (a 93 KB file asked for 34 GB). Past the bound nothing is made, as
    // ds_grid_create makes nothing, before the lines are split.
    int64_t first = 0;
    while (first < size && text[first] != '\r' && text[first] != '\n') ++first;
    if (Size_Product(Csv_CountFields(text, first), count_lines(text, size), SIZE_MAX_ELEMENTS) < 0) {
        Error_ReportRuntime("load_csv: Illegal size", false);
        return -1;
    }
    const std::vector<Line> lines = split_lines(text, size);
    if (lines.empty()) return -1;
    const int32_t columns = Csv_CountFields(lines[0].start, lines[0].length);
    const DsIndex handle = DS_Grid_Create(columns, static_cast<int32_t>(lines.size()));
    CDS_Grid* grid = DS_Grid_Get(handle);
    for (size_t y = 0; y < lines.size(); ++y) fill_line(grid, static_cast<int32_t>(y), lines[y]);
    return handle;
}

DsIndex Csv_LoadGrid(const char* name)
{
    size_t size = 0;
    uint8_t* text = LoadSave_SaveFileExists(name) ? LoadSave_ReadSaveFile(name, &size) : nullptr;
    if (text == nullptr && LoadSave_BundleFileExists(name)) text = LoadSave_ReadBundleFile(name, &size);
    if (text == nullptr) return -1;
    const DsIndex grid = Csv_GridFromText(reinterpret_cast<const char*>(text), static_cast<int64_t>(size));
    MM_FREE(text);
    return grid;
}

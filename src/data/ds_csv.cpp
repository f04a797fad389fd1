// Line splitting and the quote rules of the CSV reader. The text is read a
// piece at a time, twice: once to size the grid and refuse what it cannot
// hold, once to fill it. A file costs its cells and one piece, never a copy
// of its text: a field that lies in one piece is copied from it once, a
// longer one is written straight into its cell's own block, whose length
// the first reading noted.
#include "data/ds_csv.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <string>

#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "core/memory/size_limits.h"
#include "core/text/rvalue_string.h"
#include "data/ds/ds_grid.h"
#include "data/save_area.h"

namespace {

constexpr size_t kPiece = size_t(1) << 20;

// The bytes from offset, at most kPiece of them, into *piece; 0 at the end.
using PieceSource = std::function<size_t(int64_t offset, const char** piece)>;

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// A quote in quotes closes them when a comma, a line end or the text's end follows.
bool ClosesQuotes(int next) { return next < 0 || next == ',' || IsLineEnd(char(next)); }

// The reader's rules over pieces of text, told to a sink as runs of field
// bytes, field ends, line ends and the pieces' ends with a field open. The
// lookahead a quote or a CR needs waits for the next piece.
template <typename Sink>
class Scanner {
public:
    explicit Scanner(Sink& sink) : sink_(sink) {}

    // False once the sink refused.
    bool Feed(const char* p, size_t n)
    {
        size_t i = 0;
        if (after_cr_) {
            after_cr_ = false;
            if (n > 0 && p[0] == '\n') i = 1;
        }
        if (quote_waiting_ && n > 0) {
            quote_waiting_ = false;
            Quote(ClosesQuotes(static_cast<unsigned char>(p[0])));
        }
        while (i < n && ok_) {
            size_t j = i;
            while (j < n && !IsSpecial(p[j])) ++j;
            if (j > i) {
                Begin();
                field_start_ = false;
                ok_ = sink_.Bytes(p + i, j - i);
            }
            if (j == n || !ok_) break;
            const char c = p[j];
            i = j + 1;
            if (IsLineEnd(c)) {
                EndLine();
                if (c == '\r') {
                    if (i < n && p[i] == '\n') ++i;
                    else if (i == n) after_cr_ = true;
                }
                continue;
            }
            Begin();
            if (c == ',' && !in_quotes_) {
                ok_ = sink_.FieldEnd();
                field_start_ = true;
            } else if (c == ',') {
                field_start_ = false;
                ok_ = sink_.Bytes(p + j, 1);
            } else if (!in_quotes_ || i < n) {
                Quote(in_quotes_ && ClosesQuotes(static_cast<unsigned char>(p[i])));
            } else {
                quote_waiting_ = true;  // decided by the next piece's first byte
            }
        }
        if (in_line_ && ok_) ok_ = sink_.PieceEndsInField();
        return ok_;
    }

    // The text ended: a waiting quote closes, a last line without an end counts.
    bool Finish()
    {
        if (quote_waiting_ && ok_) {
            quote_waiting_ = false;
            Quote(true);
        }
        if (in_line_ && ok_) EndLine();
        return ok_;
    }

private:
    static bool IsSpecial(char c) { return c == ',' || c == '"' || IsLineEnd(c); }

    void Begin() { in_line_ = true; }

    void Quote(bool closes)
    {
        const bool at_start = field_start_;
        field_start_ = false;
        if (in_quotes_ && closes) {
            in_quotes_ = false;
        } else if (at_start) {
            in_quotes_ = true;
        } else if (!pending_) {
            pending_ = true;
        } else {
            pending_ = false;
            ok_ = sink_.Bytes("\"", 1);
        }
    }

    void EndLine()
    {
        ok_ = ok_ && sink_.FieldEnd() && sink_.LineEnd();
        in_line_ = in_quotes_ = pending_ = false;
        field_start_ = true;
    }

    Sink& sink_;
    bool ok_ = true;
    bool in_line_ = false;  // a line has begun and not ended: its field is open
    bool in_quotes_ = false, pending_ = false, field_start_ = true;
    bool quote_waiting_ = false, after_cr_ = false;
};

template <typename Sink>
bool Scan(const PieceSource& source, Sink& sink)
{
    Scanner<Sink> scanner(sink);
    int64_t at = 0;
    const char* piece = nullptr;
    for (size_t n; (n = source(at, &piece)) > 0; at += int64_t(n))
        if (!scanner.Feed(piece, n)) return false;
    return scanner.Finish();
}

// The first reading: the grid's size, the length of each field kept that
// runs past a piece, and the refusals.
struct Measure {
    int64_t lines = 0;
    int64_t columns = 0;  // known once the first line ended
    int64_t field = 0;    // bytes of the open field
    int64_t x = 0;
    bool crossed = false;
    std::deque<int64_t> long_fields;

    bool Kept() const { return lines == 0 || x < columns; }

    bool Bytes(const char*, size_t n)
    {
        field += int64_t(n);
        if (field <= SIZE_MAX_TEXT_BYTES || !Kept()) return true;
        Error_ReportRuntime(("load_csv: a field of line " + std::to_string(lines + 1) + " is too long (more than " +
                             std::to_string(SIZE_MAX_TEXT_BYTES) + " bytes)")
                                .c_str(),
                            false);
        return false;
    }
    bool PieceEndsInField()
    {
        crossed = true;
        return true;
    }
    bool FieldEnd()
    {
        if (crossed && Kept()) long_fields.push_back(field);
        crossed = false;
        field = 0;
        ++x;
        // A first line of more fields than a grid holds, before it ends.
        return lines > 0 || x <= SIZE_MAX_ELEMENTS || IllegalSize();
    }
    static bool IllegalSize()
    {
        Error_ReportRuntime("load_csv: Illegal size", false);
        return false;
    }
    bool LineEnd()
    {
        if (lines == 0) columns = x;
        ++lines;
        x = 0;
        // Refused as soon as the lines so far pass the bound, before the rest is read.
        return Size_Product(columns, lines, SIZE_MAX_ELEMENTS) >= 0 || IllegalSize();
    }
};

// The second reading stores each kept field as a string cell.
struct Fill {
    Fill(CDS_Grid* g, std::deque<int64_t>* lengths) : grid(g), long_fields(lengths) {}
    CDS_Grid* grid;
    std::deque<int64_t>* long_fields;
    int32_t x = 0, y = 0;
    std::string field;        // a field while it lies in one piece
    char* block = nullptr;    // a longer one, in its cell's block
    int64_t length = 0, filled = 0;

    ~Fill() { MM_FREE(block); }

    bool Kept() const { return x < grid->Width() && y < grid->Height(); }

    bool Bytes(const char* p, size_t n)
    {
        if (!Kept()) return true;
        if (block == nullptr) {
            field.append(p, n);
            return true;
        }
        // A file changed since its first reading no longer fits what it noted.
        if (int64_t(n) > length - filled) return false;
        std::memcpy(block + filled, p, n);
        filled += int64_t(n);
        return true;
    }
    bool PieceEndsInField()
    {
        if (!Kept() || block != nullptr) return true;
        if (long_fields->empty() || long_fields->front() < int64_t(field.size())) return false;
        length = long_fields->front();
        long_fields->pop_front();
        block = static_cast<char*>(MM_ALLOC(size_t(length) + 1));
        std::memcpy(block, field.data(), field.size());
        filled = int64_t(field.size());
        field.clear();
        return true;
    }
    bool FieldEnd()
    {
        if (Kept()) {
            RValue v = RValue_MakeUndefined();
            v.kind = VALUE_STRING;
            if (block != nullptr) {
                if (filled != length) return false;
                block[length] = '\0';
                v.pString = RValueString::Adopt(block, int32_t(length));
                block = nullptr;
            } else {
                v.pString = new RValueString(field.data(), int32_t(field.size()));
            }
            grid->SetCell(x, y, &v);
            DsValue_Release(&v);
        }
        field.clear();
        ++x;
        return true;
    }
    bool LineEnd()
    {
        x = 0;
        ++y;
        return true;
    }
};

DsIndex GridFrom(const PieceSource& source)
{
    Measure measure;
    if (!Scan(source, measure) || measure.lines == 0) return -1;
    const DsIndex handle = DS_Grid_Create(int32_t(measure.columns), int32_t(measure.lines));
    Fill fill(DS_Grid_Get(handle), &measure.long_fields);
    if (fill.grid != nullptr && Scan(source, fill)) return handle;
    DS_Grid_DestroyIndex(handle);
    return -1;
}

}  // namespace

DsIndex Csv_GridFromText(const char* text, int64_t size)
{
    if (text == nullptr || size <= 0) return -1;
    return GridFrom([text, size](int64_t offset, const char** piece) {
        *piece = text + offset;
        return size_t(std::min<int64_t>(size - offset, int64_t(kPiece)));
    });
}

DsIndex Csv_LoadGrid(const char* name)
{
    OS_InputFile file;
    if (!LoadSave_OpenNamed(name, &file)) return -1;
    std::string buffer(kPiece, '\0');
    // A file that shrank while read is taken as far as it went.
    const DsIndex grid = file.size == 0 ? -1 : GridFrom([&](int64_t offset, const char** piece) {
        *piece = buffer.data();
        if (uint64_t(offset) >= file.size) return size_t(0);
        return OS_ReadInput(file, uint64_t(offset), buffer.data(), size_t(std::min<uint64_t>(kPiece, file.size - offset)));
    });
    OS_CloseInput(&file);
    return grid;
}

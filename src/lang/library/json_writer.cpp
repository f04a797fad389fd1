#include "lang/library/json_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/memory/size_limits.h"
#include "core/system/native_stack.h"

namespace {

// Structures whose walk made at least this many items are kept to be
// copied, at most this many of them: small ones cost about their bytes
// walked again, and the table stays far below the text.
constexpr int64_t kKeptItems = 64;
constexpr size_t kKeptMost = size_t(1) << 18;

}  // namespace

JsonWriter::JsonWriter(bool spaced, bool stop_at_refusal) : spaced_(spaced), stop_at_refusal_(stop_at_refusal) {}

// Members left out count as a byte each: a walk over structures that write
// nothing still ends.
bool JsonWriter::Room(size_t length, int64_t skipped)
{
    if (stopped_) return false;
    if (int64_t(text_.size()) + int64_t(length) + skipped_ + skipped <= SIZE_MAX_TEXT_BYTES) return true;
    end_ = JsonWalkEnd::TooLong;
    stopped_ = true;
    return false;
}

// Grown by doubling up to the bound, never past it: a text near the bound
// holds at most the bound.
void JsonWriter::Reserve(size_t length)
{
    const size_t needed = text_.size() + length;
    if (needed <= text_.capacity()) return;
    text_.reserve(std::min(std::max(needed, 2 * text_.capacity()), size_t(SIZE_MAX_TEXT_BYTES)));
}

void JsonWriter::Raw(const char* text, size_t length)
{
    if (!Room(length)) return;
    Reserve(length);
    text_.append(text, length);
}

void JsonWriter::Skip()
{
    Item();
    if (Room(0, 1)) ++skipped_;
}

void JsonWriter::Refused(JsonWalkEnd why)
{
    ++refusals_;
    if (end_ == JsonWalkEnd::Whole) end_ = why;
    if (stop_at_refusal_) stopped_ = true;
}

JsonWriter::Entered JsonWriter::Enter(const void* structure)
{
    if (stopped_) return Entered::Refused;
    if (on_path_.count(structure) != 0) {
        Refused(JsonWalkEnd::Cycle);
        return Entered::Refused;
    }
    const auto kept = written_.find(structure);
    // Within the depth its walk reached, a walk would write the same text.
    if (kept != written_.end() && path_.size() + size_t(kept->second.height) < size_t(JSON_DEPTH_LIMIT)) {
        const Written w = kept->second;
        if (!Room(w.length, w.skipped)) return Entered::Refused;
        Reserve(w.length);
        text_.append(text_, w.start, w.length);
        skipped_ += w.skipped;
        items_ += w.items;
        if (!path_.empty()) path_.back().height = std::max(path_.back().height, w.height + 1);
        return Entered::Written;
    }
    if (path_.size() >= size_t(JSON_DEPTH_LIMIT) || NativeStack_Exhausted()) {
        Refused(JsonWalkEnd::TooDeep);
        return Entered::Refused;
    }
    path_.push_back({structure, text_.size(), refusals_, skipped_, items_, 0});
    on_path_.insert(structure);
    return Entered::Walk;
}

void JsonWriter::Leave()
{
    if (path_.empty()) return;
    const Open open = path_.back();
    path_.pop_back();
    on_path_.erase(open.structure);
    if (!path_.empty()) path_.back().height = std::max(path_.back().height, open.height + 1);
    // Kept only when written whole, with nothing refused inside it.
    if (stopped_ || refusals_ != open.refusals || items_ - open.items < kKeptItems || written_.size() >= kKeptMost)
        return;
    written_[open.structure] = {open.start, text_.size() - open.start, skipped_ - open.skipped, items_ - open.items,
                                open.height};
}

void JsonWriter::BeginObject()
{
    Raw("{", 1);
    had_item_.push_back(false);
}

void JsonWriter::Member(const char* name, size_t length)
{
    Item();
    if (!had_item_.empty()) {
        if (had_item_.back()) Raw(",", 1);
        had_item_.back() = true;
    }
    if (spaced_) Raw(" ", 1);
    String(name, length);
    if (spaced_) Raw(": ", 2);
    else Raw(":", 1);
}

void JsonWriter::EndObject()
{
    if (!had_item_.empty()) had_item_.pop_back();
    if (spaced_) Raw(" }", 2);
    else Raw("}", 1);
}

void JsonWriter::BeginArray()
{
    Raw("[", 1);
    had_item_.push_back(false);
}

void JsonWriter::Element()
{
    Item();
    if (!had_item_.empty()) {
        if (had_item_.back()) Raw(",", 1);
        had_item_.back() = true;
    }
    if (spaced_) Raw(" ", 1);
}

void JsonWriter::EndArray()
{
    if (!had_item_.empty()) had_item_.pop_back();
    if (spaced_) Raw(" ]", 2);
    else Raw("]", 1);
}

void JsonWriter::Null() { Raw("null", 4); }

void JsonWriter::Bool(bool value)
{
    if (value) Raw("true", 4);
    else Raw("false", 5);
}

void JsonWriter::Int(int64_t value)
{
    char text[24];
    const int length = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    Raw(text, size_t(length));
}

void JsonWriter::Number(double value)
{
    // JSON has no text for infinities or NaN ("inf" would make the whole
    // text unreadable).
    if (!std::isfinite(value)) {
        Null();
        return;
    }
    char text[400];
    const int length = std::snprintf(text, sizeof text, "%lf", value);
    Raw(text, size_t(length));
}

// Escaped as json-c escapes: the two-letter forms, '/' too, other control
// characters as \u00xx; everything else as it is.
void JsonWriter::String(const char* text, size_t length)
{
    static const char kHex[] = "0123456789abcdef";
    Raw("\"", 1);
    size_t start = 0;
    for (size_t i = 0; i < length && !stopped_; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        char escape[6];
        size_t escape_length = 2;
        escape[0] = '\\';
        switch (c) {
        case '\b': escape[1] = 'b'; break;
        case '\n': escape[1] = 'n'; break;
        case '\r': escape[1] = 'r'; break;
        case '\t': escape[1] = 't'; break;
        case '\f': escape[1] = 'f'; break;
        case '"':
        case '\\':
        case '/': escape[1] = char(c); break;
        default:
            if (c >= ' ') continue;
            escape[1] = 'u';
            escape[2] = '0';
            escape[3] = '0';
            escape[4] = kHex[c >> 4];
            escape[5] = kHex[c & 0xF];
            escape_length = 6;
            break;
        }
        Raw(text + start, i - start);
        Raw(escape, escape_length);
        start = i + 1;
    }
    Raw(text + start, length - start);
    Raw("\"", 1);
}

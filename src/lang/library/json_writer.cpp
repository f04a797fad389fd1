#include "lang/library/json_writer.h"

#include <json-c/json.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/memory/memory.h"
#include "core/memory/size_limits.h"
#include "core/system/native_stack.h"

namespace {

// Structures whose walk made at least this many items are kept to be
// copied, at most this many of them: small ones cost about their bytes
// walked again, and the table stays far below the text.
constexpr int64_t kKeptItems = 64;
constexpr size_t kKeptMost = size_t(1) << 18;

// json-c escapes a text byte by byte, so a long one is handed over a piece
// at a time: its escaped text (up to six times its bytes) is never held
// whole beside the text, and the bound is checked piece by piece.
constexpr size_t kTextPiece = size_t(1) << 16;

json_object* Made(json_object* object)
{
    if (object == nullptr) MemoryManager_OutOfMemory(0);
    return object;
}

}  // namespace

JsonWriter::JsonWriter(bool spaced, bool stop_at_refusal)
    : spaced_(spaced),
      flags_(spaced ? JSON_C_TO_STRING_SPACED : JSON_C_TO_STRING_PLAIN),
      string_(Made(json_object_new_string_len("", 0))),
      int_(Made(json_object_new_int64(0))),
      bool_(Made(json_object_new_boolean(0))),
      double_(Made(json_object_new_double(0.0))),
      non_finite_(Made(json_object_new_double(0.0))),
      stop_at_refusal_(stop_at_refusal)
{
    // Prints the text the value was given with, as json_object_new_double_s
    // does, set once: json_object_set_double keeps this printer.
    number_[0] = '\0';
    json_object_set_serializer(double_, json_object_userdata_to_json_string, number_, nullptr);
}

JsonWriter::~JsonWriter()
{
    for (json_object* string : short_strings_) json_object_put(string);
    json_object_put(string_);
    json_object_put(int_);
    json_object_put(bool_);
    json_object_put(double_);
    json_object_put(non_finite_);
}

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

void JsonWriter::Scalar(json_object* scalar)
{
    if (stopped_) return;
    size_t length = 0;
    const char* text = json_object_to_json_string_length(scalar, flags_, &length);
    if (text == nullptr) MemoryManager_OutOfMemory(length);
    Raw(text, length);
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

void JsonWriter::Null() { Scalar(nullptr); }

void JsonWriter::Bool(bool value)
{
    json_object_set_boolean(bool_, value ? 1 : 0);
    Scalar(bool_);
}

void JsonWriter::Int(int64_t value)
{
    json_object_set_int64(int_, value);
    Scalar(int_);
}

void JsonWriter::Number(double value)
{
    // "%lf" would print "nan" and "inf", which no reader takes: json-c's own
    // printer writes NaN, Infinity and -Infinity, which its reader reads back.
    if (!std::isfinite(value)) {
        json_object_set_double(non_finite_, value);
        Scalar(non_finite_);
        return;
    }
    std::snprintf(number_, sizeof number_, "%lf", value);
    json_object_set_double(double_, value);
    Scalar(double_);
}

json_object* JsonWriter::StringOf(size_t length)
{
    if (length >= kShortText) return string_;
    json_object*& string = short_strings_[length];
    if (string == nullptr) string = Made(json_object_new_string_len("", 0));
    return string;
}

// A piece's text keeps json-c's opening quote only on the first piece and
// its closing one only on the last.
void JsonWriter::String(const char* text, size_t length)
{
    // Never shorter than its bytes and quotes: one that cannot fit is not escaped.
    if (!Room(length + 2)) return;
    size_t at = 0;
    do {
        const size_t piece = std::min(kTextPiece, length - at);
        json_object* string = StringOf(piece);
        if (!json_object_set_string_len(string, text + at, int(piece))) MemoryManager_OutOfMemory(piece);
        size_t printed = 0;
        const char* escaped = json_object_to_json_string_length(string, flags_, &printed);
        if (escaped == nullptr) MemoryManager_OutOfMemory(piece);
        const size_t from = at == 0 ? 0 : 1;
        const size_t to = at + piece == length ? printed : printed - 1;
        Raw(escaped + from, to - from);
        at += piece;
    } while (at < length && !stopped_);
}

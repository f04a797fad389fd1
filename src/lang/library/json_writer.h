// JSON text written as a value is walked, in json-c's two layouts: spaced
// for json_encode ({ "a": 1, "b": [ 2 ] }) and plain for JSON.stringify
// ({"a":1,"b":[2]}). No tree is built: the text is all the walk holds, and
// it is held to the text bound (core/size_limits.h) as it grows, so every
// text within the bound is written and one past it stops there. The walk
// lays out the brackets, separators and spaces as json-c lays out a tree;
// every scalar's text (strings and member names with their escaping,
// numbers, booleans, null) is json-c's own, printed from one json-c object
// per kind that the writer sets to each value in turn.
//
// The walk keeps the structures (objects, arrays, maps, lists) on the path
// from the root to the one being written. Enter asks before writing one and
// refuses a structure already on the path (a cycle), one at
// JSON_DEPTH_LIMIT structures or when the machine stack runs low (too deep),
// and everything once the text has passed the bound (too long); the caller
// writes what stands for a refused structure (null). Each writer is a walk
// of its own.
//
// Nothing a walk reads changes while it runs (no script code runs in it),
// so a structure written whole, with nothing refused inside it, has the same
// text wherever it comes again within the depth: Enter copies that text
// instead of walking it again. A structure shared many times over costs the
// bytes it writes, not a walk of its parts each time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct json_object;

constexpr int JSON_DEPTH_LIMIT = 10000;
enum class JsonWalkEnd { Whole, Cycle, TooDeep, TooLong };

class JsonWriter {
public:
    // stop_at_refusal: a cycle or a depth refused ends the walk too (the
    // caller throws then and keeps no text).
    explicit JsonWriter(bool spaced, bool stop_at_refusal = false);
    ~JsonWriter();
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    enum class Entered { Walk, Refused, Written };
    // Called just before the structure's first byte. Walk: write it, then
    // Leave. Refused: write what stands for it. Written: its text is there.
    Entered Enter(const void* structure);
    void Leave();

    void BeginObject();
    // The name of the next member; its value is written next.
    void Member(const char* name, size_t length);
    void EndObject();
    void BeginArray();
    // Before each element.
    void Element();
    void EndArray();

    void Null();
    void Bool(bool value);
    void Int(int64_t value);
    // "%lf" (six decimals); NaN, Infinity or -Infinity, as json-c writes
    // them, for a value without a finite one.
    void Number(double value);
    void String(const char* text, size_t length);
    // A member left out: it writes nothing but counts as a byte, so a walk
    // over structures that write nothing still ends.
    void Skip();

    // Nothing more is written (too long, or refused with stop_at_refusal).
    bool Stopped() const { return stopped_; }
    JsonWalkEnd End() const { return end_; }
    // The text; whole only when End() is Whole.
    std::string& Text() { return text_; }

private:
    // Bytes written as they are.
    void Raw(const char* text, size_t length);
    // Appends json-c's text of the scalar (null: "null").
    void Scalar(json_object* scalar);
    json_object* StringOf(size_t length);
    bool Room(size_t length, int64_t skipped = 0);
    void Reserve(size_t length);
    void Refused(JsonWalkEnd why);
    void Item() { ++items_; }

    // A structure on the path: where its text starts, and the counts when
    // it was entered, to tell what its walk made.
    struct Open {
        const void* structure;
        size_t start;
        int64_t refusals, skipped, items;
        int32_t height;  // the structures below it on the longest path
    };
    // A structure written whole: its text, and what walking it again adds.
    struct Written {
        size_t start, length;
        int64_t skipped, items;
        int32_t height;
    };

    std::string text_;
    bool spaced_;
    int flags_;  // json-c's for the layout
    // Set to each scalar in turn; number_ is the text double_ prints.
    // json-c keeps no room past a string's length, so a longer text than
    // the last makes it allocate: a short text goes to the one string of
    // its length, which never does.
    static constexpr size_t kShortText = 64;
    json_object* short_strings_[kShortText] = {};
    json_object* string_;
    json_object* int_;
    json_object* bool_;
    json_object* double_;
    json_object* non_finite_;  // json-c's own printer: NaN, Infinity, -Infinity
    char number_[400];
    bool stop_at_refusal_;
    bool stopped_ = false;
    JsonWalkEnd end_ = JsonWalkEnd::Whole;
    int64_t skipped_ = 0, refusals_ = 0, items_ = 0;
    std::vector<Open> path_;
    std::unordered_set<const void*> on_path_;
    std::unordered_map<const void*, Written> written_;
    std::vector<bool> had_item_;  // per open structure: an item written already
};

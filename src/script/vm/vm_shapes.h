// Stack shapes: the kind of every item on the interpreter's stack at one
// point of the code, as the verifier of VM_Prepare follows them along every
// path. A shape is its top item; items name the item under them, so shapes
// that share their lower items share their records, and the shape before
// every instruction costs one index. Where paths meet with items of other
// kinds the joined shape holds MIXED words there, which nothing may read;
// a MIXED word never stands for an item that holds something, so what the
// stack holds can always be released by its shape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum VMKind : uint8_t {
    VMK_NONE,      // no item: the empty stack's record, types without items
    VMK_DOUBLE,
    VMK_FLOAT,
    VMK_INT32,
    VMK_INT64,
    VMK_BOOL,
    VMK_VARIABLE,  // a value record holding its own references
    VMK_STRING,    // a string record holding one reference
    VMK_WITH,      // a with-statement's saved instances, targets and cursor
    VMK_MIXED,     // 4 bytes whose kind differs on paths that meet
    VMK_COUNT
};

// Bytes of an item of the kind.
uint32_t VM_KindSize(uint8_t kind);
// The kind of an item of a type code (VMK_NONE for types without items).
uint8_t VM_KindOfType(uint32_t type);
// "a double", "a variable", "a with-statement's state", ... for messages.
const char* VM_KindName(uint8_t kind);
// Whether releasing the item gives something back: variables, strings and
// with-statements.
inline bool VM_KindHolds(uint8_t kind) { return kind == VMK_VARIABLE || kind == VMK_STRING || kind == VMK_WITH; }

// One item of a shape. Record 0 is the empty stack (kind NONE, depth 0).
struct VMStackItem {
    uint8_t kind = VMK_NONE;
    int32_t below = -1;  // the item under it
    int32_t depth = 0;   // bytes of the stack up to and including it
};

// The shape `expected` lies at the bottom of `actual`: the items of actual
// up to expected's depth have expected's kinds and bounds (a MIXED word of
// expected takes any item that holds nothing).
bool VM_ShapeFits(const VMStackItem* items, int32_t expected, int32_t actual);

// The records of the shapes of one code buffer while they are built.
struct VMShapes {
    std::vector<VMStackItem> items{VMStackItem{}};

    int32_t Push(int32_t shape, uint8_t kind)
    {
        VMStackItem item;
        item.kind = kind;
        item.below = shape;
        item.depth = items[size_t(shape)].depth + int32_t(VM_KindSize(kind));
        items.push_back(item);
        return int32_t(items.size() - 1);
    }
    const VMStackItem& operator[](int32_t shape) const { return items[size_t(shape)]; }
    // The shape where paths carrying `existing` and `incoming` meet: their
    // items where they agree, MIXED words where not. Sets `changed` when it
    // differs from `existing` (which is then answered unchanged otherwise);
    // -1 when the depths differ, -2 when a value, string or with-statement
    // meets an item of another kind.
    int32_t Join(int32_t existing, int32_t incoming, bool* changed);
};

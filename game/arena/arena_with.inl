// The with-statement walk of arena_api.h.
#pragma once

#include "runner/events/with_iteration.h"

namespace arena {

template <typename Body>
void With(CInstance* self, int32_t target, Body body)
{
    CInstance* s = self;
    CInstance* o = nullptr;
    WithIterator it;
    if (VM_WithBegin(&it, &s, &o, target) > 0) {
        do {
            body(s);
        } while (VM_WithNext(&it, &s));
    }
    VM_WithEnd(&it, &s, &o);
}

}  // namespace arena

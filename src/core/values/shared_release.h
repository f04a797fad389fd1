// The release of a value that only drops a reference, inline: the copies of
// texts and arrays that calls' arguments and locals hold go this way.
#pragma once

#include "core/values/rvalue.h"

// RValue_Free of a text or an array that others hold too (the value not the
// array's owner): one reference less, with no call. False, with nothing
// done, for every other value, which RValue_Free releases.
inline bool RValue_FreeShared(RValue* value)
{
    switch (value->Kind()) {
    case VALUE_ARRAY: {
        RValueArray* const record = value->pArray;
        if (record == nullptr || (value->flags & FLAG_OWNER_TAG_MASK) != 0 || record->refCount <= 1) return false;
        --record->refCount;
        return true;
    }
    case VALUE_STRING: {
        RValueString* const record = value->pString;
        if (record == nullptr || record->refCount <= 1) return false;
        --record->refCount;
        value->pString = nullptr;
        return true;
    }
    default: return false;
    }
}

/*
 * Unpacks one typed stack item into a 16-byte value. The low four bits of the type code choose
 * both the entry in the size table and the case of the switch, so the step of the returned pointer
 * agrees with the table and a caller can walk packed items one after another.
 */
#include "script/vm/vm_items.h"

#include <cstring>

#include "script/code/bytecode.h"

const uint32_t VM_StackItemSizes[16] = {8, 4, 4, 8, 4, 16, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};

const uint8_t* VM_ItemToValue(RValue* out, uint32_t type, const uint8_t* item)
{
    switch (type & 15) {
    case VM_DOUBLE: {
        double d;
        std::memcpy(&d, item, 8);
        *out = RValue_MakeReal(d);
        return item + 8;
    }
    case VM_FLOAT: {
        float f;
        std::memcpy(&f, item, 4);
        *out = RValue_MakeReal(double(f));
        return item + 4;
    }
    case VM_INT32: {
        int32_t i;
        std::memcpy(&i, item, 4);
        *out = RValue_MakeReal(double(i));
        return item + 4;
    }
    case VM_INT64: {
        // A Real holds whole numbers exactly up to 2^53, so a larger int64 may be rounded here.
        int64_t l;
        std::memcpy(&l, item, 8);
        *out = RValue_MakeReal(double(l));
        return item + 8;
    }
    case VM_BOOL: {
        int32_t b;
        std::memcpy(&b, item, 4);
        *out = RValue_MakeReal(double(b));
        // A Bool value keeps its payload as a double, so the Real built above needs just another
        // kind.
        out->kind = VALUE_BOOL;
        return item + 4;
    }
    case VM_VARIABLE: VM_MoveItem16(out, item); return item + 16;
    case VM_STRING: {
        RValueString* record;
        std::memcpy(&record, item, sizeof record);
        out->v64 = 0;
        out->pString = record;
        out->flags = 0;
        out->kind = VALUE_STRING;
        return item + 8;
    }
    case VM_UNDEFINED: RValue_SetUndefined(*out); return item;
    default: return item;
    }
}

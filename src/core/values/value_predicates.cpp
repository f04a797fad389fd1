/*
 * Answers questions about a value's kind by switching on the masked kind or, for method objects,
 * by asking the value module for the kind's display name.
 */
#include "core/values/value_predicates.h"

#include <cstring>

#include "core/errors/error.h"
#include "core/values/number_convert.h"

namespace {
bool is_numeric(uint32_t kind)
{
    // Callers may pass a raw kind word; bits outside the mask don't count.
    kind &= KIND_MASK;
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
}
}  // namespace

bool JS_IsMethod(const KXObjectBase* object)
{
    if (object == nullptr) return false;
    // The value module owns the object runtime's answer; it shows in the
    // kind's display name.
    RValue probe = RValue_MakeUndefined();
    // The probe only borrows the object: no reference is taken, so it must not be released. The
    // cast just fits the field's type.
    probe.pObj = const_cast<KXObjectBase*>(object);
    probe.kind = VALUE_OBJECT;
    return std::strcmp(RValue_KindName(&probe), "method") == 0;
}

bool JS_IsCallable(const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_OBJECT: return JS_IsMethod(value->pObj);
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_UNSET:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL: return false;
    default:
        Error_Fatal("unhandled type for JS_IsCallable %d", static_cast<int>(value->Kind()));
        // Reached only if the fatal report returns.
        return false;
    }
}

bool JS_IsPrimitive(const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL: return true;
    default: return false;
    }
}

bool JS_KindsDiffer(uint32_t a, uint32_t b)
{
    if ((a & KIND_MASK) == (b & KIND_MASK)) return false;
    // Int32 against Bool gives false, as both are numeric; String against Real gives true.
    return !(is_numeric(a) && is_numeric(b));
}

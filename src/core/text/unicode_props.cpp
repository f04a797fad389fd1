#include "core/text/unicode_props.h"

#include <utf8proc.h>

bool JS_IsWhiteSpace(uint32_t code)
{
    switch (code) {
    case 32: case 9: case 10: case 13: case 11: case 160: case 12: case 8232: return true;
    default: break;
    }
    if (code <= 160) return false;
    // utf8proc answers its first (unassigned) entry for code points past U+10FFFF.
    const int category = utf8proc_get_property(static_cast<utf8proc_int32_t>(code > 0x7FFFFFFF ? 0x110000 : code))->category;
    return category == UTF8PROC_CATEGORY_MC || (category >= UTF8PROC_CATEGORY_ZS && category <= UTF8PROC_CATEGORY_CO);
}

uint32_t JS_ToLowerCode(uint32_t code)
{
    if (code > 0x10FFFF) return code;
    return static_cast<uint32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(code)));
}

uint32_t JS_ToUpperCode(uint32_t code)
{
    // utf8proc maps U+00DF to U+1E9E; Unicode's simple mapping has none.
    if (code > 0x10FFFF || code == 0xDF) return code;
    return static_cast<uint32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(code)));
}

#include "os/system/text_case.h"

#include <locale.h>
#include <wctype.h>

bool OS_MapCase(uint16_t* codes, size_t count, bool toUpper, const char* localeName)
{
    // A locale object of our own: the process-wide locale, and with it the
    // C-locale number text everywhere else, is never touched.
    locale_t locale = newlocale(LC_CTYPE_MASK, localeName != nullptr ? localeName : "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) locale = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) return false;
    for (size_t i = 0; i < count; ++i) {
        const auto c = static_cast<wint_t>(codes[i]);
        if (toUpper) {
            if (iswlower_l(c, locale)) codes[i] = static_cast<uint16_t>(towupper_l(c, locale));
        } else {
            if (iswupper_l(c, locale)) codes[i] = static_cast<uint16_t>(towlower_l(c, locale));
        }
    }
    freelocale(locale);
    return true;
}

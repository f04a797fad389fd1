#include "os/system/text_case.h"

#include <locale.h>
#include <wctype.h>

namespace {

// A locale object of our own: the process-wide locale, and with it the
// C-locale number text everywhere else, is never touched.
locale_t make_locale(const char* localeName)
{
    locale_t locale = newlocale(LC_CTYPE_MASK, localeName, static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) locale = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// The user's default, made once: making one reads the locale files, which
// cost a case-mapping built-in hundreds of microseconds a call.
locale_t default_locale()
{
    static const locale_t locale = make_locale("");
    return locale;
}

}  // namespace

bool OS_MapCase(uint16_t* codes, size_t count, bool toUpper, const char* localeName)
{
    const bool shared = localeName == nullptr || *localeName == 0;
    locale_t locale = shared ? default_locale() : make_locale(localeName);
    if (locale == static_cast<locale_t>(0)) return false;
    for (size_t i = 0; i < count; ++i) {
        const auto c = static_cast<wint_t>(codes[i]);
        if (toUpper) {
            if (iswlower_l(c, locale)) codes[i] = static_cast<uint16_t>(towupper_l(c, locale));
        } else {
            if (iswupper_l(c, locale)) codes[i] = static_cast<uint16_t>(towlower_l(c, locale));
        }
    }
    if (!shared) freelocale(locale);
    return true;
}

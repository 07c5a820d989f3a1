#pragma once

#include <QChar>
#include <QStringView>

// The named references that both of the web folder's page readers know. Internal to web/.
namespace html::detail {

struct Entity {
    const char *name;
    char32_t code;
};

constexpr char32_t kReplacement = 0xFFFD;

// The HTML 4 reference (or &apos;) of that name, case counted; null for any other name. The
// name must be ASCII letters and digits.
const Entity *findEntity(QStringView name);

inline bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

} // namespace html::detail

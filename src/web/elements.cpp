#include "elements.h"

namespace html::detail {

bool isOneOf(QStringView name, std::initializer_list<QStringView> names)
{
    for (QStringView n : names) {
        if (name.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool neverNests(QStringView name)
{
    return isOneOf(name,
                   {u"area",  u"base",  u"br",    u"col",      u"embed",   u"hr",     u"img",
                    u"input", u"link",  u"meta",  u"param",    u"source",  u"track",  u"wbr",
                    u"p",     u"li",    u"dt",    u"dd",       u"tr",      u"td",     u"th",
                    u"thead", u"tbody", u"tfoot", u"colgroup", u"caption", u"option", u"optgroup",
                    u"html",  u"head",  u"body"});
}

bool isInline(QStringView name)
{
    return isOneOf(name, {u"a",   u"abbr", u"b",    u"big",   u"cite", u"code",   u"del",
                          u"em",  u"font", u"i",    u"ins",   u"kbd",  u"mark",   u"nobr",
                          u"q",   u"s",    u"samp", u"small", u"span", u"strike", u"strong",
                          u"sub", u"sup",  u"tt",   u"u",     u"var"});
}

} // namespace html::detail

#pragma once

#include <QChar>
#include <QStringView>

#include <initializer_list>

// Kinds of elements and characters, as the web folder's page readers tell them apart. Internal
// to web/.
namespace html::detail {

// Any case.
bool isOneOf(QStringView name, std::initializer_list<QStringView> names);

// Elements that never hold others, and those whose end tag may be left out: neither deepens a
// page (an unclosed <td> or <li> ends at the next one).
bool neverNests(QStringView name);

// Inline elements: a word runs on through them.
bool isInline(QStringView name);

inline bool isBreakingSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

} // namespace html::detail

#pragma once

#include "fuzzcheck.h"

#include "web/htmlpage.h"

#include <iterator>

// What the page and big-page targets check of every page.
namespace pagecheck {

inline const QByteArrayView kContentTypes[] = {
    "",
    "text/html",
    "text/html; charset=utf-8",
    "text/html; charset=windows-1252",
    "text/html; charset=utf-16",
    "text/html; charset=\"bogus\"",
    "text/html;charset=",
};

inline void readPage(QByteArrayView body, QByteArrayView contentType)
{
    const QString page = html::decodeBody(body, contentType);
    const QString title = html::pageTitle(page);
    // Every title is text the page holds once references are decoded, so never longer.
    FUZZ_CHECK(title.size() <= page.size());
    if (!page.contains(u'<'))
        FUZZ_CHECK(title.isEmpty());
    if (!page.contains(u'&'))
        FUZZ_CHECK(html::decodeCharacterReferences(page) == page);
    const bool quick = html::rendersQuickly(page);
    if (page.size() > html::kRenderChars)
        FUZZ_CHECK(!quick);
}

} // namespace pagecheck

#include "pcnames.h"

#include "ftpclient/names.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace pcnames {

// A byte that is no character shows as the replacement character; the name itself is kept.
QString shown(const QString &name)
{
    QString out = name;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (ftplib::names::isEscape(out, i))
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

namespace {

// Case-insensitive, as QString::compare orders: ASCII compared here, as Qt's case folding
// would, the rest by Qt from the first character that differs otherwise. Folding every
// character of a big folder through Qt is most of the time it takes to show.
int compareNames(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x == y)
            continue;
        if (x >= 0x80 || y >= 0x80)
            return a.sliced(i).compare(b.sliced(i), Qt::CaseInsensitive);
        if (x >= u'A' && x <= u'Z')
            x += u'a' - u'A';
        if (y >= u'A' && y <= u'Z')
            y += u'a' - u'A';
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

} // namespace

bool lessByName(const QString &a, const QString &b)
{
    const int c = compareNames(a, b);
    return c != 0 ? c < 0 : a < b;
}

// Most folders hold ASCII names only. Those are folded once each into one buffer and sorted by
// plain byte comparison, which orders as compareNames does; one name beyond ASCII and every
// pair goes through compareNames instead.
void sortByName(QStringList &names)
{
    struct Key {
        qsizetype offset, size, index;
    };
    std::string folded;
    std::vector<Key> keys;
    keys.reserve(std::size_t(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString &name = names[i];
        keys.push_back({qsizetype(folded.size()), name.size(), i});
        for (const QChar ch : name) {
            char16_t c = ch.unicode();
            if (c >= 0x80) {
                std::sort(names.begin(), names.end(), lessByName);
                return;
            }
            if (c >= u'A' && c <= u'Z')
                c += u'a' - u'A';
            folded.push_back(char(c));
        }
    }
    const char *const base = folded.data();
    std::sort(keys.begin(), keys.end(), [&](const Key &a, const Key &b) {
        const int c = std::string_view(base + a.offset, std::size_t(a.size))
                          .compare(std::string_view(base + b.offset, std::size_t(b.size)));
        return c != 0 ? c < 0 : names[a.index] < names[b.index];
    });
    QStringList sorted;
    sorted.reserve(names.size());
    for (const Key &k : keys)
        sorted.append(std::move(names[k.index]));
    names = std::move(sorted);
}

} // namespace pcnames

#include "fonts.h"
#include "fonts_os.h"

#include <QFontDatabase>
#include <QHash>

namespace {

// Liberation Sans has Arial's metrics, so captions sized for these fonts fit their boxes.
const QString &standIn()
{
    static const QString face = QStringLiteral("Liberation Sans");
    return face;
}

} // namespace

QStringList windowFaces(const QString &family)
{
    // A face the system lacks is asked for by its stand-in's name. Asked for by its own, Qt has
    // fontconfig sort every face on the system for it, once per face and style, before it takes
    // the stand-in all the same: as long as loading the font itself, on the way to the first
    // window.
    static QHash<QString, bool> present;
    auto known = present.constFind(family);
    if (known == present.constEnd())
        known = present.insert(family, QFontDatabase::hasFamily(family));
    if (*known)
        return {family};
    return {standIn(), family};
}

void setUpWindowFonts()
{
    // For the fonts made by name elsewhere.
    QFont::insertSubstitution(QStringLiteral("Arial"), standIn());
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), standIn());
}

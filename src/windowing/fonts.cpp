#include "fonts.h"

#include "fonts_os.h"

#include <QtMath>

QFont windowFont(const QString &family, qreal points, bool bold)
{
    QFont f;
    f.setFamilies(windowFaces(family));
    // Exact pixels: a size in points would be rounded by the system, and bitmap faces only
    // come in a few sizes, so the text would no longer match its box.
    f.setPixelSize(qRound(points * 96 / 72));
    f.setBold(bold);
    return f;
}

QFont defaultWindowFont()
{
    return windowFont(QStringLiteral("MS Sans Serif"), 8.25);
}

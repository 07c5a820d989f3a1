#include "fonts.h"
#include "fonts_os.h"

QStringList windowFaces(const QString &family)
{
    return {family};
}

void setUpWindowFonts()
{
    // Liberation Sans has Arial's metrics, so captions sized for these fonts fit their boxes.
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
}

#include "fonts.h"
#include "fonts_os.h"

QStringList windowFaces(const QString &family)
{
    // Windows' MS Sans Serif is a bitmap face in a few sizes, and the size asked for rounds up
    // to the next one, which clips the captions. Microsoft Sans Serif is its TrueType twin, on
    // every Windows since 2000; Tahoma, the dialogs' face, measures nearly the same.
    if (family.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) == 0)
        return {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Tahoma")};
    // Every Windows has Arial; Wine has only its metric twin, where Linux has it.
    if (family.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0)
        return {family, QStringLiteral("Liberation Sans")};
    return {family};
}

void setUpWindowFonts() {}

#include "fonts.h"
#include "fonts_os.h"

QStringList windowFaces(const QString &family)
{
    // Windows' MS Sans Serif is a bitmap face in a few sizes, and the size asked for rounds up
    // to the next one, which clips the captions. Microsoft Sans Serif is its TrueType twin, on
    // every Windows since 2000, so Windows never reaches the faces after it. Wine lacks it and
    // its Tahoma is a few pixels wider at these sizes; Liberation Sans, which Windows lacks,
    // fits the boxes there. Tahoma, the dialogs' face, is the last resort.
    if (family.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) == 0)
        return {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                QStringLiteral("Tahoma")};
    // Every Windows has Arial; Wine has only its metric twin, where Linux has it.
    if (family.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0)
        return {family, QStringLiteral("Liberation Sans")};
    return {family};
}

void setUpWindowFonts() {}

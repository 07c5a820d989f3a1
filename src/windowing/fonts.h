#pragma once

#include <QFont>
#include <QString>

// The faces the windows name, sized as their twips are: in logical pixels at 96 dots per inch,
// so that text and the boxes around it scale together at any DPI. Named faces the system lacks,
// or draws only as bitmaps at a few sizes, become faces with the same metrics.
QFont windowFont(const QString &family, qreal points, bool bold = false);

// MS Sans Serif 8.25 pt, what a control that names no font is drawn in.
QFont defaultWindowFont();

// Once, before the first window: the substitutions windowFont relies on.
void setUpWindowFonts();

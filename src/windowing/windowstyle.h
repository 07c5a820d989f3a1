#pragma once

#include <QProxyStyle>

// The style every window is drawn in: the platform's own, with group boxes framed as classic
// dialogs frame them, by an etched line that runs through the middle of the caption. Fusion
// (the usual style on Linux) draws its frame by scaling a picture to the box, and scaling one
// that large starts a pool of drawing threads, whose stacks and heaps stay with the process.
class WindowStyle : public QProxyStyle
{
public:
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget) const override;
};

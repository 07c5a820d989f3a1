/*
 * Draws group boxes without a check box as two offset one-pixel rectangles, and leaves every other
 * control to the base style. The frame is drawn first, with the caption's area clipped out, and
 * the text goes in afterwards.
 */
#include "windowstyle.h"

#include <QPainter>
#include <QStyleOption>

namespace {
const QColor kEtchShadow(128, 128, 128);
const QColor kEtchLight(255, 255, 255);
constexpr int kCaptionGap = 2; // pixels left clear of the line each side of the caption
} // namespace

void WindowStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                     QPainter *painter, const QWidget *widget) const
{
    const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(option);
    if (control != CC_GroupBox || !box || (box->subControls & SC_GroupBoxCheckBox)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const QRect frame = subControlRect(CC_GroupBox, box, SC_GroupBoxFrame, widget);
    const QRect caption = box->text.isEmpty()
        ? QRect()
        : subControlRect(CC_GroupBox, box, SC_GroupBoxLabel, widget);
    QRect line = frame;
    // A caption covering rows 0 to 15 has its centre at row 7, so the top line runs there.
    if (!caption.isNull())
        line.setTop(caption.center().y());

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    if (!caption.isNull())
        painter->setClipRegion(QRegion(frame)
                               - QRegion(caption.adjusted(-kCaptionGap, 0, kCaptionGap, 0)));
    painter->setBrush(Qt::NoBrush);
    // A shadow line with a light one just inside and below it.
    painter->setPen(kEtchShadow);
    painter->drawRect(line.adjusted(0, 0, -2, -2));
    painter->setPen(kEtchLight);
    painter->drawRect(line.adjusted(1, 1, -1, -1));
    // Drops the clip, which would otherwise cut away the caption drawn next.
    painter->restore();

    if (!caption.isNull())
        proxy()->drawItemText(painter, caption,
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, box->palette,
                              box->state & State_Enabled, box->text, QPalette::WindowText);
}

/*
 * Translates a message box request into a QMessageBox, runs it to its end and translates the
 * result back. Once installed as the handler, showQt blocks its caller in a nested event loop
 * until the box closes.
 */
#include "qtmsgbox.h"

#include "forms.h"
#include "platform/msgbox.h"

#include <QMessageBox>

namespace {

QMessageBox::Icon toQt(msgbox::Icon icon)
{
    switch (icon) {
    case msgbox::Icon::None:
        return QMessageBox::NoIcon;
    case msgbox::Icon::Information:
        return QMessageBox::Information;
    case msgbox::Icon::Warning:
        return QMessageBox::Warning;
    case msgbox::Icon::Critical:
        return QMessageBox::Critical;
    case msgbox::Icon::Question:
        return QMessageBox::Question;
    }
    // Reached only by a value outside the enumerators.
    return QMessageBox::NoIcon;
}

msgbox::Answer showQt(const msgbox::Request &request)
{
    QMessageBox box(toQt(request.icon), request.caption, request.text);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    if (request.buttons == msgbox::Buttons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    int result;
    {
        // The inner block ends this scope as soon as exec() returns, before the answer is worked
        // out.
        ModalScope modal;
        result = box.exec();
    }
    if (request.buttons == msgbox::Buttons::Ok)
        return msgbox::Answer::Ok;
    // Anything but Yes counts as No, including closing the box with Escape.
    return result == QMessageBox::Yes ? msgbox::Answer::Yes : msgbox::Answer::No;
}

} // namespace

void installQtMessageBoxes()
{
    msgbox::setHandler(showQt);
}

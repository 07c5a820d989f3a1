/*
 * Shows a message box request as a QMessageBox and turns the button chosen into an answer. Once
 * installed as the handler, showQt builds the box, runs it in a nested event loop and returns when
 * it closes.
 */
#include "qtmsgbox.h"

#include "forms.h"
#include "platform/msgbox.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>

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
    // Reached only by a value outside the enumeration.
    return QMessageBox::NoIcon;
}

msgbox::Answer showQt(const msgbox::Request &request)
{
    QMessageBox box(toQt(request.icon), request.caption, request.text);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    QList<std::pair<QAbstractButton *, msgbox::Answer>> choices;
    if (request.buttons == msgbox::Buttons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else if (request.buttons == msgbox::Buttons::Replace) {
        using A = msgbox::Answer;
        const std::pair<const char *, A> kChoices[] = {
            {"Overwrite", A::Overwrite}, {"Skip", A::Skip},     {"Overwrite all", A::OverwriteAll},
            {"Skip all", A::SkipAll},    {"Cancel", A::Cancel},
        };
        for (const auto &[text, answer] : kChoices)
            choices.append(
                {box.addButton(QString::fromLatin1(text), QMessageBox::AcceptRole), answer});
        // Both picks rely on the order of kChoices: index 1 is Skip, so Enter overwrites nothing
        // by default, and the last is Cancel, which Escape and the close box give.
        box.setDefaultButton(static_cast<QPushButton *>(choices[1].first));
        box.setEscapeButton(choices.last().first);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    if (!request.details.isEmpty()) {
        // This creates the text field and the button that unfolds it, so the searches below must
        // come after it. That button alone has the action role, so the click answers nothing.
        box.setDetailedText(request.details);
        // One line a file, wide enough to read without wrapping, scrolled when long.
        if (auto *list = box.findChild<QTextEdit *>()) {
            list->setLineWrapMode(QTextEdit::NoWrap);
            list->setMinimumSize(560, 160);
        }
        // Open from the start: the list is what the box is about.
        for (QAbstractButton *b : box.buttons()) {
            if (box.buttonRole(b) == QMessageBox::ActionRole)
                b->click();
        }
    }
    int result;
    {
        // Lives just as long as the nested loop, so that windows unloaded meanwhile are not
        // destroyed under the handler that opened the box.
        ModalScope modal;
        result = box.exec();
    }
    if (request.buttons == msgbox::Buttons::Ok)
        return msgbox::Answer::Ok;
    if (request.buttons == msgbox::Buttons::Replace) {
        // The result of exec() does not identify added buttons, so the clicked button is compared
        // instead; no match counts as Cancel.
        for (const auto &[button, answer] : choices) {
            if (box.clickedButton() == button)
                return answer;
        }
        return msgbox::Answer::Cancel;
    }
    // Anything but Yes, closing the box included, is No.
    return result == QMessageBox::Yes ? msgbox::Answer::Yes : msgbox::Answer::No;
}

} // namespace

void installQtMessageBoxes()
{
    msgbox::setHandler(showQt);
}

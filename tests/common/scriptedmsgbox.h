#pragma once

#include "platform/msgbox.h"

#include <QList>

// Catches every message box while it lives: records what was asked and answers from a script
// (Ok for an OK box; the next scripted answer, else Yes for a Yes/No box and Skip for
// a question about a file that exists).
class ScriptedMessageBoxes
{
public:
    ScriptedMessageBoxes()
    {
        m_previous = msgbox::setHandler([this](const msgbox::Request &r) {
            asked.append(r);
            if (onAsk)
                onAsk(r);
            if (r.buttons == msgbox::Buttons::Ok)
                return msgbox::Answer::Ok;
            if (!answers.isEmpty())
                return answers.takeFirst();
            return r.buttons == msgbox::Buttons::Replace ? msgbox::Answer::Skip
                                                         : msgbox::Answer::Yes;
        });
    }
    ~ScriptedMessageBoxes() { msgbox::setHandler(std::move(m_previous)); }
    ScriptedMessageBoxes(const ScriptedMessageBoxes &) = delete;
    ScriptedMessageBoxes &operator=(const ScriptedMessageBoxes &) = delete;

    QStringList texts() const
    {
        QStringList t;
        for (const auto &r : asked)
            t.append(r.text);
        return t;
    }

    QList<msgbox::Request> asked;
    QList<msgbox::Answer> answers;
    std::function<void(const msgbox::Request &)> onAsk; // runs inside the box, as a user would

private:
    msgbox::Handler m_previous;
};

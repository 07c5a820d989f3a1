#pragma once

#include <QString>

#include <functional>

// Every message box of the system goes through here, so that tests can read what was asked and
// script the answer. The windows install the real, application-modal box at start-up; the text
// is always shown as plain text.
namespace msgbox {

// Replace asks about a file that exists: Overwrite, Skip, Overwrite all, Skip all, Cancel.
enum class Buttons { Ok, YesNo, Replace };
enum class Icon { None, Information, Warning, Critical, Question };
enum class Answer { Ok, Yes, No, Overwrite, Skip, OverwriteAll, SkipAll, Cancel };

struct Request {
    QString text;
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
    QString caption;
    QString details; // shown scrollable below the text, for a long list
};

using Handler = std::function<Answer(const Request &)>;

inline const QString kProgramTitle = QStringLiteral("Tavisk Remote");

// Shows a box and waits for it to close. An empty caption means the program title.
Answer show(const QString &text, Buttons buttons = Buttons::Ok, Icon icon = Icon::None,
            const QString &caption = {});

// The same with every part of the request given.
Answer show(Request request);

// Replaces the handler; returns the one before. Without a handler a box is written to standard
// error and answered Ok, or No when it asks Yes/No.
Handler setHandler(Handler handler);

} // namespace msgbox

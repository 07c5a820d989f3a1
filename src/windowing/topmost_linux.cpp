#include "topmost.h"

#include <QElapsedTimer>
#include <QWidget>

namespace topmost {

void prepare(QWidget *window)
{
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

void assertTopmost(QWidget *window)
{
    // The stay-on-top hint keeps it above under a window manager; without one a window mapped
    // later covers it until it is raised again. Raising is one request to the display server,
    // so a few a second keep it on top without flooding it.
    static QElapsedTimer sinceRaise;
    if (!window->isVisible())
        return;
    // A little slack, so that a caller ticking at exactly this rate raises every time.
    if (sinceRaise.isValid() && sinceRaise.elapsed() < kRaiseEveryMs * 3 / 4)
        return;
    sinceRaise.start();
    window->raise();
}

} // namespace topmost

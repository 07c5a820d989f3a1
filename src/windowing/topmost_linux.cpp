#include "topmost.h"

#include <QElapsedTimer>
#include <QWidget>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace topmost {

void prepare(QWidget *window)
{
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

#ifdef Q_OS_WIN

void assertTopmost(QWidget *window)
{
    SetWindowPos(reinterpret_cast<HWND>(window->winId()), HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE);
}

#else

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

#endif

} // namespace topmost

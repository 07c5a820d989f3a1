#include "topmost.h"

#include <QWidget>

#include <windows.h>

namespace topmost {

void prepare(QWidget *window)
{
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

void assertTopmost(QWidget *window)
{
    SetWindowPos(reinterpret_cast<HWND>(window->winId()), HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE);
}

} // namespace topmost

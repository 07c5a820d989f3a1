#include "topmost.h"

#include <QWidget>

#include <windows.h>

namespace topmost {

namespace {

// Whether the window has lost its topmost place or a shown window above it overlaps it.
bool covered(HWND window)
{
    if (!(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST))
        return true;
    RECT mine;
    if (!GetWindowRect(window, &mine))
        return true;
    for (HWND above = GetWindow(window, GW_HWNDPREV); above;
         above = GetWindow(above, GW_HWNDPREV)) {
        RECT theirs;
        RECT overlap;
        if (IsWindowVisible(above) && !IsIconic(above) && GetWindowRect(above, &theirs)
            && IntersectRect(&overlap, &mine, &theirs))
            return true;
    }
    return false;
}

} // namespace

void prepare(QWidget *window)
{
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

// SetWindowPos takes effect at once; the walk up the z-order costs no more than the call.
void assertTopmost(QWidget *window)
{
    const auto hwnd = reinterpret_cast<HWND>(window->winId());
    if (!covered(hwnd))
        return;
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

} // namespace topmost

#include "systemmsgbox.h"

#include "forms.h"
#include "platform/msgbox.h"

#include <QApplication>
#include <QWidget>

#include <vector>

#include <windows.h>

namespace {

UINT iconFlag(msgbox::Icon icon)
{
    switch (icon) {
    case msgbox::Icon::None:
        return 0;
    case msgbox::Icon::Information:
        return MB_ICONINFORMATION;
    case msgbox::Icon::Warning:
        return MB_ICONWARNING;
    case msgbox::Icon::Critical:
        return MB_ICONERROR;
    case msgbox::Icon::Question:
        return MB_ICONQUESTION;
    }
    return 0;
}

// A window of ours that Windows knows; Qt's offscreen windows have no handle.
HWND nativeWindow(QWidget *widget)
{
    if (!widget || !widget->isVisible() || !widget->windowHandle())
        return nullptr;
    const auto hwnd = reinterpret_cast<HWND>(widget->winId());
    return IsWindow(hwnd) ? hwnd : nullptr;
}

// The window the user is in; else any shown window of ours, so that the box stays above the
// remote, which keeps itself above every window it does not own.
HWND ownerWindow()
{
    if (HWND active = nativeWindow(QApplication::activeModalWidget()))
        return active;
    if (HWND active = nativeWindow(QApplication::activeWindow()))
        return active;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (HWND hwnd = nativeWindow(top))
            return hwnd;
    return nullptr;
}

// Windows disables only the owner; the program's other windows are kept from input as well,
// as an application-modal box keeps them, so no handler runs from a click meanwhile.
std::vector<HWND> disableOtherWindows(HWND owner)
{
    struct Walk {
        HWND owner;
        std::vector<HWND> disabled;
    } walk {owner, {}};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM data) -> BOOL {
            auto *w = reinterpret_cast<Walk *>(data);
            if (hwnd != w->owner && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) {
                EnableWindow(hwnd, FALSE);
                w->disabled.push_back(hwnd);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&walk));
    return walk.disabled;
}

msgbox::Answer showSystem(const msgbox::Request &request)
{
    UINT flags = iconFlag(request.icon) | MB_APPLMODAL | MB_SETFOREGROUND;
    flags |= request.buttons == msgbox::Buttons::YesNo ? MB_YESNO | MB_DEFBUTTON1 : MB_OK;
    const HWND owner = ownerWindow();
    const std::wstring text = request.text.toStdWString();
    const std::wstring caption = request.caption.toStdWString();
    int result;
    {
        ModalScope modal;
        const std::vector<HWND> disabled = disableOtherWindows(owner);
        result = MessageBoxW(owner, text.c_str(), caption.c_str(), flags);
        for (HWND hwnd : disabled)
            if (IsWindow(hwnd))
                EnableWindow(hwnd, TRUE);
    }
    if (request.buttons == msgbox::Buttons::Ok)
        return msgbox::Answer::Ok;
    return result == IDYES ? msgbox::Answer::Yes : msgbox::Answer::No;
}

} // namespace

void installSystemMessageBoxes()
{
    msgbox::setHandler(showSystem);
}

/*
 * Passes a message to the installed handler, or without one prints it to stderr and picks an
 * answer itself.
 */
#include "msgbox.h"

#include <cstdio>

namespace msgbox {
namespace {

Handler &handler()
{
    static Handler h;
    return h;
}

} // namespace

Answer show(const QString &text, Buttons buttons, Icon icon, const QString &caption)
{
    return show(Request {text, buttons, icon, caption, {}});
}

Answer show(Request request)
{
    if (request.caption.isEmpty())
        request.caption = kProgramTitle;
    // Works on a copy, so a handler may call setHandler while it runs.
    if (const Handler h = handler())
        return h(request);
    std::fprintf(stderr, "%s: %s\n%s", qUtf8Printable(request.caption),
                 qUtf8Printable(request.text), qUtf8Printable(request.details));
    // Nobody can be asked here, so questions get the answer that declines.
    switch (request.buttons) {
    case Buttons::YesNo:
        return Answer::No;
    case Buttons::Replace:
        return Answer::Cancel;
    case Buttons::Ok:
        break;
    }
    return Answer::Ok;
}

Handler setHandler(Handler h)
{
    return std::exchange(handler(), std::move(h));
}

} // namespace msgbox

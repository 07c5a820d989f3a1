/*
 * Passes each request to the installed handler, or prints it when there is none.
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
    Request request {text, buttons, icon, caption.isEmpty() ? kProgramTitle : caption};
    // Works on a copy, so a handler may call setHandler without destroying itself while it runs.
    if (const Handler h = handler())
        return h(request);
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(request.caption), qUtf8Printable(request.text));
    return buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
}

Handler setHandler(Handler h)
{
    return std::exchange(handler(), std::move(h));
}

} // namespace msgbox

// Times a program's windows becoming viewable, from the X server's own events rather than by
// polling: the first Expose of a top-level window with the given title.
//   x-startup-probe [--settle MS] DIALOG_TITLE SECOND_TITLE -- COMMAND [ARGS...]
// Starts COMMAND; once DIALOG_TITLE is viewable, waits MS (300) and presses Return through the
// XTest extension; then waits for SECOND_TITLE. Prints
//   pid=P dialog_ms=D second_ms=S
// (exec to the dialog, Return to the second window) and leaves the program running.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string windowTitle(Display *display, Window window)
{
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    for (const auto &[property, type] :
         {std::pair {netName, utf8}, std::pair {XA_WM_NAME, Atom(AnyPropertyType)}}) {
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType,
                               &format, &count, &after, &data)
                == Success
            && data) {
            std::string title(reinterpret_cast<char *>(data), count);
            XFree(data);
            if (!title.empty())
                return title;
        }
    }
    return {};
}

int ignoreErrors(Display *, XErrorEvent *)
{
    return 0; // windows come and go under us
}

// Waits for the first Expose of a window titled `title`, left in `window`; false when the
// program ended first or nothing came within 20 s.
bool waitViewable(Display *display, const char *title, pid_t child, Window *window = nullptr)
{
    const int fd = ConnectionNumber(display);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == CreateNotify) {
                XSelectInput(display, event.xcreatewindow.window,
                             StructureNotifyMask | ExposureMask);
            } else if (event.type == Expose
                       && windowTitle(display, event.xexpose.window) == title) {
                if (window)
                    *window = event.xexpose.window;
                return true;
            }
        }
        pollfd p {fd, POLLIN, 0};
        poll(&p, 1, 100);
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            return false;
    }
    kill(child, SIGTERM);
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    int settleMs = 300;
    int i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "--settle") == 0) {
        settleMs = std::atoi(argv[i + 1]);
        i += 2;
    }
    if (argc - i < 4 || std::strcmp(argv[i + 2], "--") != 0) {
        std::fprintf(stderr, "usage: %s [--settle MS] DIALOG_TITLE SECOND_TITLE -- COMMAND...\n",
                     argv[0]);
        return 2;
    }
    const char *dialogTitle = argv[i];
    const char *secondTitle = argv[i + 1];
    char **command = argv + i + 3;

    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x-startup-probe: no display\n");
        return 2;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "x-startup-probe: the display has no XTest\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const Clock::time_point started = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        close(ConnectionNumber(display));
        execvp(command[0], command);
        std::perror(command[0]);
        _exit(127);
    }
    Window dialog = None;
    if (!waitViewable(display, dialogTitle, child, &dialog)) {
        std::fprintf(stderr, "x-startup-probe: no dialog (the program ended, or 20 s passed)\n");
        return 1;
    }
    const double dialogMs = msSince(started);

    usleep(useconds_t(settleMs) * 1000);
    // The window manager may leave the focus where it was (another window on top): Return must
    // reach the dialog.
    XSetInputFocus(display, dialog, RevertToParent, CurrentTime);
    const KeyCode ret = XKeysymToKeycode(display, XK_Return);
    XSync(display, False);
    const Clock::time_point pressed = Clock::now();
    XTestFakeKeyEvent(display, ret, True, CurrentTime);
    XTestFakeKeyEvent(display, ret, False, CurrentTime);
    XFlush(display);
    if (!waitViewable(display, secondTitle, child)) {
        std::fprintf(stderr,
                     "x-startup-probe: no second window (the program ended, or 20 s passed)\n");
        return 1;
    }
    std::printf("pid=%d dialog_ms=%.1f second_ms=%.1f\n", int(child), dialogMs, msSince(pressed));
    return 0;
}

#!/usr/bin/python3
"""The running program as a screen reader sees it, over the AT-SPI bus.

    a11y_check.py STANDIN_LOG

Waits for the program on the bus, then: every control of the configuration dialog has a role
and a name, and OK a press action, which opens the remote; every control of the remote the
same, the status reads as a status; the press action of Connect connects (the status becomes
"Connected", announced once, and not again while it holds); that of Open DVD Tray sends
/trayeject.html once; Log, Skin and FTP open their windows, whose controls are checked too.
Exit 0 when all held, 1 otherwise; each check is printed.
"""

import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# The Action calls on an Accessible are the ones Debian 12's Atspi has; newer ones warn.
warnings.filterwarnings("ignore", category=DeprecationWarning)

APP = "Tavisk Remote"
DIALOG = "Tavisk Remote v1.5 - Configuration"
REMOTE = "Tavisk Remote"
LOG = "Vek Tavisk Remote v1.5: Tavisk Log"
CHOOSER = "Vek Tavisk Remote v1.5: Skin"
FTP = "Vek Tavisk Remote v1.5: FTP"

# Roles a person works with; each must carry a name.
CONTROL_ROLES = {
    Atspi.Role.PUSH_BUTTON, Atspi.Role.TEXT, Atspi.Role.PASSWORD_TEXT, Atspi.Role.ENTRY,
    Atspi.Role.COMBO_BOX, Atspi.Role.LIST, Atspi.Role.LIST_BOX, Atspi.Role.TREE,
    Atspi.Role.TREE_TABLE, Atspi.Role.TABLE, Atspi.Role.STATUS_BAR,
}
PRESS_NAMES = {"press", "click"}

failed = False
standin_log = sys.argv[1]


def say(text):
    print("a11y: " + text, flush=True)


def check(what, ok):
    global failed
    say(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failed = True
    return ok


def fatal(what):
    say("FAIL: " + what)
    sys.exit(1)


def poll(seconds, probe):
    end = time.monotonic() + seconds
    while True:
        value = probe()
        if value or time.monotonic() > end:
            return value
        pump(0.05)


def pump(seconds):
    """Runs the main loop a while, so that events arrive."""
    loop = GLib.MainLoop()
    GLib.timeout_add(int(seconds * 1000), loop.quit)
    loop.run()


def children(acc):
    try:
        n = acc.get_child_count()
    except GLib.Error:
        return []
    out = []
    for i in range(n):
        try:
            child = acc.get_child_at_index(i)
        except GLib.Error:
            continue
        if child is not None:
            out.append(child)
    return out


def walk(acc):
    yield acc
    for child in children(acc):
        yield from walk(child)


def app():
    desktop = Atspi.get_desktop(0)
    for a in children(desktop):
        try:
            if a.get_name() == APP:
                return a
        except GLib.Error:
            pass
    return None


def window(title):
    a = app()
    if a is None:
        return None
    for w in children(a):
        try:
            if w.get_name() == title and w.get_state_set().contains(Atspi.StateType.SHOWING):
                return w
        except GLib.Error:
            pass
    return None


def actions(acc):
    iface = acc.get_action_iface()
    if iface is None:
        return []
    return [Atspi.Action.get_action_name(acc, i).lower()
            for i in range(Atspi.Action.get_n_actions(acc))]


def name(acc):
    acc.clear_cache()
    return acc.get_name() or ""


def showing(acc):
    return acc.get_state_set().contains(Atspi.StateType.SHOWING)


def controls(acc):
    """The controls in acc, without the parts of a combo box (its list and its line)."""
    out = []
    for c in children(acc):
        if c.get_role() in CONTROL_ROLES:
            out.append(c)
        if c.get_role() != Atspi.Role.COMBO_BOX:
            out.extend(controls(c))
    return out


def enabled(acc):
    return acc.get_state_set().contains(Atspi.StateType.ENABLED)


def label_of(acc):
    """What a screen reader calls a control: its name; for a combo box, whose name on Linux is
    its text, the label it is labelled by."""
    if acc.get_role() != Atspi.Role.COMBO_BOX:
        return name(acc)
    for r in acc.get_relation_set():
        if r.get_relation_type() == Atspi.RelationType.LABELLED_BY and r.get_n_targets():
            return name(r.get_target(0))
    return ""


def survey(win):
    """Each control of win with its role, name, whether enabled and its actions; None while the
    window is still being built and one of its objects goes before it is read."""
    try:
        out = []
        for c in controls(win):
            out.append((c, c.get_role_name(), label_of(c),
                        c.get_role() == Atspi.Role.PUSH_BUTTON and enabled(c), actions(c)))
        return out
    except GLib.Error:
        return None


def check_window(title, expected_names, ready=None):
    """Every control has a name, every push button a press action; the names expected are
    among them."""
    win = poll(10, lambda: window(title))
    if win is None:
        fatal("no window %r on the bus" % title)
    if ready and not poll(10, lambda: ready(win)):
        fatal("%s is not ready" % title)
    found = poll(5, lambda: survey(win))
    if found is None:
        fatal("the controls of %s keep going away while they are read" % title)
    names = []
    for c, role, n, pressable, acts in found:
        names.append(n)
        what = "%s: %s %r" % (title, role, n)
        if not n:
            check(what + " has a name", False)
        # Qt's own buttons offer their press action only while enabled.
        if pressable and not PRESS_NAMES & set(acts):
            check(what + " has a press action (it has %s)" % acts, False)
    check("%s: %d controls, each with a role and a name, buttons with a press action"
          % (title, len(found)), all(names))
    say("    " + ", ".join("%s %r" % (f[1], f[2]) for f in found))
    for n in expected_names:
        check("%s has %r" % (title, n), n in names)
    return win


def find(win, role, wanted):
    for c in controls(win):
        if c.get_role() == role and name(c) == wanted:
            return c
    fatal("no %s %r in %s" % (role.value_nick, wanted, name(win)))


def press(button):
    acts = actions(button)
    for i, a in enumerate(acts):
        if a in PRESS_NAMES:
            Atspi.Action.do_action(button, i)
            return
    fatal("%r has no press action" % name(button))


def requests(path):
    with open(standin_log) as f:
        return sum(1 for line in f if " http GET %s " % path in line)


# --- The dialog -------------------------------------------------------------------------------

if poll(20, app) is None:
    fatal("the program does not show on the AT-SPI bus")
say("the program is on the bus")
dialog = check_window(DIALOG, [
    "Xbox IP Address, first part", "Xbox IP Address, second part",
    "Xbox IP Address, third part", "Xbox IP Address, fourth part",
    "Tavisk Username", "Tavisk Password", "OK",
])
press(find(dialog, Atspi.Role.PUSH_BUTTON, "OK"))

# --- The remote -------------------------------------------------------------------------------

BUTTONS = ["Roll Down", "Close", "Connect", "Open DVD Tray", "Close DVD Tray", "Reboot Xbox",
           "Shutdown Xbox", "Log", "FTP", "Skin"]
remote = check_window(REMOTE, BUTTONS)
status = [c for c in controls(remote) if c.get_role() == Atspi.Role.STATUS_BAR]
check("the remote has one status (%d)" % len(status), len(status) == 1)
status = status[0]
poll(3, lambda: name(status) == "Not Connected")
check("the status reads \"Not Connected\" (%r)" % name(status), name(status) == "Not Connected")
for n in BUTTONS[3:8]:
    b = find(remote, Atspi.Role.PUSH_BUTTON, n)
    check("%s reports itself disabled" % n,
          not b.get_state_set().contains(Atspi.StateType.ENABLED))

# A disabled button's press does nothing.
press(find(remote, Atspi.Role.PUSH_BUTTON, "Open DVD Tray"))
pump(0.5)
check("Open DVD Tray pressed while disabled sends nothing", requests("/trayeject.html") == 0)

announced = []


def on_name(event):
    try:
        if event.source.get_role() == Atspi.Role.STATUS_BAR:
            announced.append(event.any_data if isinstance(event.any_data, str) else name(event.source))
    except GLib.Error:
        pass


listener = Atspi.EventListener.new(on_name)
listener.register("object:property-change:accessible-name")
press(find(remote, Atspi.Role.PUSH_BUTTON, "Roll Down"))
press(find(remote, Atspi.Role.PUSH_BUTTON, "Connect"))
check("Connect connects: the status reads \"Connected\"",
      poll(5, lambda: name(status) == "Connected"))
check("the stand-in saw GET /status.html", requests("/status.html") == 1)
pump(1.5)  # fifteen ticks of the status watch
check("\"Connected\" announced once, not at every tick (%s)" % announced,
      announced == ["Connected"])

press(find(remote, Atspi.Role.PUSH_BUTTON, "Open DVD Tray"))
poll(5, lambda: requests("/trayeject.html") >= 1)
pump(0.7)
check("Open DVD Tray sends /trayeject.html once (%d)" % requests("/trayeject.html"),
      requests("/trayeject.html") == 1)

# --- The child windows ------------------------------------------------------------------------

press(find(remote, Atspi.Role.PUSH_BUTTON, "Log"))
# The page is the one control: a read-only text.
CONTROL_ROLES.add(Atspi.Role.LABEL)
check_window(LOG, ["Tavisk Log"])
CONTROL_ROLES.discard(Atspi.Role.LABEL)
press(find(remote, Atspi.Role.PUSH_BUTTON, "Skin"))
check_window(CHOOSER, ["Change Skin:", "Apply"])
press(find(remote, Atspi.Role.PUSH_BUTTON, "FTP"))
# Its buttons are enabled once it has connected.
check_window(FTP, ["Xbox folders and files", "PC", "PC folders", "PC files", "Copy To PC",
                   "Copy To Xbox"],
             ready=lambda w: all(enabled(c) for c in controls(w)
                                 if c.get_role() == Atspi.Role.PUSH_BUTTON))

press(find(remote, Atspi.Role.PUSH_BUTTON, "Close"))
sys.exit(1 if failed else 0)

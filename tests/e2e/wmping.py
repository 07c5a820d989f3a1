#!/usr/bin/python3
"""Measures how soon a window's program answers the window manager's ping (_NET_WM_PING), which
it can do only from its event loop: a frozen program answers late or never.

    wmping.py WINDOW SECONDS [INTERVAL_MS]

Pings WINDOW (decimal or 0x id) every INTERVAL_MS (default 20) for SECONDS and prints one line
"TIME MS" per ping (MS -1: no answer within 3 s), then "max MS" on its own line."""
import ctypes, ctypes.util, select, sys, time

x = ctypes.CDLL(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XPending.argtypes = [ctypes.c_void_p]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x.XConnectionNumber.argtypes = [ctypes.c_void_p]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("l", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("cm", ClientMessage), ("pad", ctypes.c_long * 24)]


CLIENT_MESSAGE = 33
# Qt sends its answer to the root window for StructureNotify, Wine for SubstructureNotify.
NOTIFY_MASKS = (1 << 17) | (1 << 19)

window = int(sys.argv[1], 0)
seconds = float(sys.argv[2])
interval = (float(sys.argv[3]) if len(sys.argv) > 3 else 20) / 1000
d = x.XOpenDisplay(None)
root = x.XDefaultRootWindow(d)
protocols = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
ping = x.XInternAtom(d, b"_NET_WM_PING", 0)
x.XSelectInput(d, root, NOTIFY_MASKS)
fd = x.XConnectionNumber(d)
worst = 0
end = time.monotonic() + seconds
stamp = 1
while time.monotonic() < end:
    e = Event()
    e.cm.type, e.cm.window, e.cm.message_type, e.cm.format = CLIENT_MESSAGE, window, protocols, 32
    e.cm.l[0], e.cm.l[1], e.cm.l[2] = ping, stamp, window
    sent = time.monotonic()
    x.XSendEvent(d, window, 0, 0, ctypes.byref(e))
    x.XFlush(d)
    got = -1
    while got < 0 and time.monotonic() - sent < 3:
        while x.XPending(d):
            r = Event()
            x.XNextEvent(d, ctypes.byref(r))
            if r.cm.type == CLIENT_MESSAGE and r.cm.l[0] == ping and r.cm.l[1] == stamp:
                got = (time.monotonic() - sent) * 1000
        if got < 0:
            select.select([fd], [], [], 0.01)
    print("%.3f %d" % (time.time(), got), flush=True)
    worst = max(worst, got if got >= 0 else 3000)
    stamp += 1
    time.sleep(interval)
print("max %d" % worst)

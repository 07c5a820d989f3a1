#!/usr/bin/python3
"""A console stand-in on loopback: the dashboard's web server and its FTP server.

Nobody who works on the remote here has a console, so this plays one: it
serves the dashboard pages the remote asks for, goes deaf for a while after
a reboot or power-off as a console would, and offers the console's drives
over FTP. Every request it gets is written as one line, so that a test can
read what it saw.

Needs only Debian's Python and python3-pyftpdlib; run it with /usr/bin/python3.
"""

import argparse
import datetime
import html
import http.server
import ipaddress
import logging
import os
import shutil
import signal
import socket
import sys
import tempfile
import threading
import time
import urllib.parse

try:
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
    from pyftpdlib.servers import FTPServer
except ImportError:
    sys.exit("standin: pyftpdlib is missing: apt-get install python3-pyftpdlib, "
             "and run this with /usr/bin/python3")

TITLE_PREFIX = "Tavisk dashboard - "

# path -> (title suffix, what the console does, effect on the console)
PAGES = {
    "/status.html": ("Status", "Status shown", None),
    "/log.html": ("Log", "Log shown", None),
    "/trayeject.html": ("Tray Open", "DVD tray opened", "tray-open"),
    "/trayclose.html": ("Tray Close", "DVD tray closed", "tray-closed"),
    "/reboot.html": ("Reboot", "Rebooting", "down"),
    "/poweroff.html": ("Power Off", "Powering off", "down"),
}


class EventLog:
    """One line per event to stdout and, if asked, a file; flushed at once."""

    def __init__(self, path):
        self._lock = threading.Lock()
        self._file = open(path, "a", encoding="utf-8", buffering=1) if path else None

    def write(self, text):
        stamp = datetime.datetime.now().strftime("%H:%M:%S.%f")[:-3]
        # One physical line per event, whatever a client sent.
        line = "%s %s" % (stamp, text.replace("\r", "\\r").replace("\n", "\\n"))
        with self._lock:
            print(line, flush=True)
            if self._file:
                self._file.write(line + "\n")
                self._file.flush()

    def close(self):
        with self._lock:
            if self._file:
                self._file.close()
                self._file = None


class Console:
    """What the dashboard knows: its tray, its boot time, the requests so far."""

    def __init__(self, address, ftp_port, user):
        self.address = address
        self.ftp_port = ftp_port
        self.user = user
        self.tray_open = False
        self.booted = datetime.datetime.now()
        self._lock = threading.Lock()
        self._requests = []  # (time, path, action)

    def record(self, path, action):
        with self._lock:
            self._requests.append(
                (datetime.datetime.now().strftime("%H:%M:%S"), path, action))

    def requests(self):
        with self._lock:
            return list(self._requests)


def page(title, body):
    return ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
            "<title>%s</title>\n<style>body{font-family:sans-serif;margin:1em}"
            "td,th{padding:2px 12px;text-align:left}</style></head>\n"
            "<body><h1>%s</h1>\n%s\n</body></html>\n"
            % (html.escape(title), html.escape(title), body))


def status_body(console):
    rows = [
        ("Dashboard", "Tavisk dashboard (loopback stand-in)"),
        ("Address", console.address),
        ("Running since", console.booted.strftime("%Y-%m-%d %H:%M:%S")),
        ("DVD tray", "Open" if console.tray_open else "Closed"),
        ("FTP", "port %d, user %s" % (console.ftp_port, console.user)),
    ]
    return "<table>\n%s\n</table>" % "\n".join(
        "<tr><th>%s</th><td>%s</td></tr>" % (html.escape(k), html.escape(v))
        for k, v in rows)


def log_body(console):
    requests = console.requests()
    if not requests:
        return "<p>No commands received yet.</p>"
    return ("<table>\n<tr><th>Time</th><th>Request</th><th>Action</th></tr>\n%s\n</table>"
            % "\n".join("<tr><td>%s</td><td>%s</td><td>%s</td></tr>"
                        % tuple(html.escape(x) for x in r) for r in requests))


class WebServer:
    """The dashboard's web server; it can go away and come back like a rebooting console."""

    def __init__(self, address, port, console, log, down_seconds):
        self.address = address
        self.port = port
        self.console = console
        self.log = log
        self.down_seconds = down_seconds
        self._server = None
        self._down = threading.Event()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, name="http", daemon=True)

    def _make_server(self):
        web = self

        class Handler(http.server.BaseHTTPRequestHandler):
            # HTTP/1.0: every answer closes its connection, so no client holds
            # a kept-alive connection across a reboot.
            protocol_version = "HTTP/1.0"
            server_version = "TaviskDashboard/1.0"
            sys_version = ""

            def do_GET(self):
                self._answer(True)

            def do_HEAD(self):
                self._answer(False)

            def _answer(self, with_body):
                path = urllib.parse.urlsplit(self.path).path
                known = PAGES.get(path)
                console = web.console
                if known:
                    suffix, action, effect = known
                    if effect == "tray-open":
                        console.tray_open = True
                    elif effect == "tray-closed":
                        console.tray_open = False
                    console.record(path, action)
                    title = TITLE_PREFIX + suffix
                    if path == "/status.html":
                        body = status_body(console)
                    elif path == "/log.html":
                        body = log_body(console)
                    else:
                        body = "<p>%s.</p>" % html.escape(action)
                    code = 200
                else:
                    effect = None
                    console.record(path, "Not found")
                    title = TITLE_PREFIX + "Not Found"
                    body = "<p>There is no page %s here.</p>" % html.escape(path)
                    code = 404
                data = page(title, body).encode("utf-8")
                if effect == "down":
                    # Refuse from the moment the answer can arrive, not only once
                    # the serving loop has wound down.
                    try:
                        self.server.socket.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass
                self.send_response(code)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Connection", "close")
                self.end_headers()
                if with_body:
                    self.wfile.write(data)
                self.wfile.flush()
                if effect == "down":
                    web._down.set()

            def log_request(self, code="-", size="-"):
                web.log.write("http %s -> %s" % (self.requestline, code))

            def log_error(self, fmt, *args):
                # Malformed requests still count as requests seen.
                web.log.write("http error %s (request %r)" % (fmt % args, self.raw_requestline))

            def log_message(self, fmt, *args):
                web.log.write("http %s" % (fmt % args))

        class Server(http.server.ThreadingHTTPServer):
            allow_reuse_address = True
            daemon_threads = True

        return Server((self.address, self.port), Handler)

    def start(self):
        self._server = self._make_server()
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            serving = threading.Thread(target=self._server.serve_forever,
                                       kwargs={"poll_interval": 0.1}, daemon=True)
            serving.start()
            self._down.wait()
            if self._stop.is_set():
                break
            self._server.shutdown()
            self._server.server_close()
            self._down.clear()
            self.log.write("http down for %g s" % self.down_seconds)
            if self._stop.wait(self.down_seconds):
                return
            self._server = self._rebind()
            if self._server is None:
                return
            self.console.booted = datetime.datetime.now()
            self.log.write("http up")
        if self._server:
            self._server.shutdown()
            self._server.server_close()

    def _rebind(self):
        deadline = time.monotonic() + 10
        while True:
            try:
                return self._make_server()
            except OSError as err:
                if time.monotonic() > deadline or self._stop.is_set():
                    self.log.write("http cannot listen again: %s" % err)
                    return None
                time.sleep(0.2)

    def stop(self):
        self._stop.set()
        self._down.set()
        self._thread.join(timeout=5)


def make_ftp_server(address, port, passive_ports, user, password, root, log, rate=0):
    class Handler(FTPHandler):
        banner = "Tavisk dashboard FTP ready."

        def pre_process_command(self, line, cmd, arg):
            if cmd == "PASS":
                log.write("ftp PASS ******")
            else:
                log.write("ftp %s" % line)
            return super().pre_process_command(line, cmd, arg)

        def on_connect(self):
            log.write("ftp connect from %s:%s" % (self.remote_ip, self.remote_port))

        def on_disconnect(self):
            log.write("ftp disconnect %s:%s" % (self.remote_ip, self.remote_port))

        def on_login(self, username):
            log.write("ftp login %s" % username)

        def on_login_failed(self, username, password):
            log.write("ftp login refused %s" % username)

        def on_file_sent(self, file):
            log.write("ftp sent %s" % ftp_path(file))

        def on_file_received(self, file):
            log.write("ftp received %s" % ftp_path(file))

        def on_incomplete_file_sent(self, file):
            log.write("ftp incomplete send %s" % ftp_path(file))

        def on_incomplete_file_received(self, file):
            log.write("ftp incomplete receive %s" % ftp_path(file))

    def ftp_path(file):
        return "/" + os.path.relpath(file, root).replace(os.sep, "/")

    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    Handler.authorizer = authorizer
    if rate:
        class Throttled(ThrottledDTPHandler):
            read_limit = write_limit = rate
        Handler.dtp_handler = Throttled
    Handler.passive_ports = passive_ports
    return FTPServer((address, port), Handler)


def _xbe(name, size):
    # Not a real executable: a header tag, then bytes that an ASCII-mode copy
    # would change (CR, LF, CR LF and every byte value).
    head = b"XBEH" + name.encode() + b"\r\n\n\r\x00"
    body = bytes(range(256)) * ((size // 256) + 1)
    return (head + body)[:size]


def make_drives(root):
    """Lays out C, E and F as a console's FTP server shows them."""
    files = {
        "C/xboxdash.xbe": _xbe("xboxdash", 4096),
        "C/TDATA/dashboard.ini": b"[dashboard]\r\nskin=default\r\n",
        "E/Apps/Tavisk Dashboard/default.xbe": _xbe("tavisk", 8192),
        "E/Apps/Tavisk Dashboard/config.xml":
            b"<config>\r\n  <ftp port=\"21\"/>\r\n  <web port=\"80\"/>\r\n</config>\r\n",
        "E/Apps/Media Player/default.xbe": _xbe("player", 6144),
        "E/Games/Marble Drift/default.xbe": _xbe("marble", 16384),
        "E/Games/Marble Drift/media/level1.dat": bytes(range(256)) * 8,
        "E/Games/Lantern Keep/default.xbe": _xbe("lantern", 12288),
        "F/Music/playlist.txt": b"track01\r\ntrack02\r\ntrack03\r\n",
        "F/Backups/notes.txt": b"Backup of the saves, made by hand.\r\n",
        "readme.txt": b"Drives of the console stand-in: C, E and F.\r\n"
                      b"E/Saves is empty on purpose.\r\n",
    }
    for rel, data in files.items():
        path = os.path.join(root, *rel.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(root, "E", "Saves"), exist_ok=True)


def port_range(text):
    try:
        first, _, last = text.partition("-")
        first, last = int(first), int(last or first)
    except ValueError:
        raise argparse.ArgumentTypeError("expected FIRST-LAST, e.g. 30000-30009")
    if not 0 < first <= last < 65536:
        raise argparse.ArgumentTypeError("not a range of ports: %s" % text)
    return list(range(first, last + 1))


def loopback(text):
    try:
        addr = ipaddress.IPv4Address(text)
    except ValueError:
        raise argparse.ArgumentTypeError("not an IPv4 address: %s" % text)
    # Traffic stays on loopback: nothing here may listen on a real network.
    if not addr.is_loopback:
        raise argparse.ArgumentTypeError("%s is not in 127.0.0.0/8" % text)
    return str(addr)


def parse_args(argv):
    p = argparse.ArgumentParser(description="A console stand-in on loopback: "
                                "dashboard web server and FTP server.")
    p.add_argument("--address", type=loopback, default="127.0.0.2",
                   help="address of 127.0.0.0/8 to listen on (default 127.0.0.2)")
    p.add_argument("--http-port", type=int, default=80)
    p.add_argument("--ftp-port", type=int, default=21)
    p.add_argument("--passive-ports", type=port_range, default=port_range("30000-30009"),
                   metavar="FIRST-LAST", help="FTP passive ports (default 30000-30009)")
    p.add_argument("--user", default="xbox")
    p.add_argument("--password", default="xbox")
    p.add_argument("--root", help="folder for the drives, made there at start and left "
                   "behind; must be empty or missing (default: a temporary folder, "
                   "removed at exit)")
    p.add_argument("--log", help="also append the event lines to this file")
    p.add_argument("--ftp-rate", type=int, default=0, metavar="BYTES",
                   help="limit every FTP data transfer to BYTES a second, as a slow link "
                   "would (default: no limit)")
    p.add_argument("--down-seconds", type=float, default=5.0,
                   help="how long the web server refuses connections after "
                   "/reboot.html or /poweroff.html (default 5)")
    return p.parse_args(argv)


def main(argv=None):
    args = parse_args(argv)
    log = EventLog(args.log)

    if args.root:
        root = os.path.abspath(args.root)
        os.makedirs(root, exist_ok=True)
        if os.listdir(root):
            sys.exit("standin: %s is not empty" % root)
        owned_root = False
    else:
        root = tempfile.mkdtemp(prefix="tavisk-standin-")
        owned_root = True
    make_drives(root)

    # pyftpdlib's own chatter would break the one-line-per-request log.
    logging.getLogger("pyftpdlib").addHandler(logging.NullHandler())
    logging.getLogger("pyftpdlib").propagate = False

    stop = threading.Event()

    def on_signal(signum, frame):
        stop.set()

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGHUP, on_signal)

    console = Console(args.address, args.ftp_port, args.user)
    web = None
    ftp = None
    try:
        try:
            web = WebServer(args.address, args.http_port, console, log, args.down_seconds)
            web.start()
            ftp = make_ftp_server(args.address, args.ftp_port, args.passive_ports,
                                  args.user, args.password, root, log, args.ftp_rate)
        except OSError as err:
            log.write("cannot listen: %s" % err)
            return 1
        log.write("ready http=%s:%d ftp=%s:%d passive=%d-%d root=%s"
                  % (args.address, args.http_port, args.address, args.ftp_port,
                     args.passive_ports[0], args.passive_ports[-1], root))
        while not stop.is_set():
            ftp.serve_forever(timeout=0.2, blocking=False, handle_exit=False)
        log.write("stopping")
        return 0
    finally:
        if ftp:
            ftp.close_all()
        if web:
            web.stop()
        if owned_root:
            shutil.rmtree(root, ignore_errors=True)
        log.close()


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""A dashboard web server that misbehaves on request, for driving the program end to end.

    badpeer.py ADDRESS PORT CONTROL LOG

CONTROL holds lines "PATH MODE [ARG]" ("*" for any path), read at every request; the modes:
ok, slow SECONDS, trickle MS (one byte every MS), never, reset (part of the page, then a
reset), huge (claims and sends 100 MB), endless (no length, sends until the peer goes),
loop (redirects to the page itself), pingpong (a.html <-> b.html, then back). LOG gets one
line "TIME GET PATH MODE" per request and "TIME gone PATH SENT" when a connection ends.
"""
import socket, socketserver, struct, sys, threading, time

ADDRESS, PORT, CONTROL, LOG = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
lock = threading.Lock()
TITLES = {"/status.html": "Tavisk dashboard - Status", "/log.html": "Tavisk dashboard - Log"}


def log(text):
    with lock, open(LOG, "a") as f:
        f.write("%.3f %s\n" % (time.time(), text))


def mode_for(path):
    chosen = ["ok"]
    try:
        for line in open(CONTROL):
            words = line.split()
            if len(words) >= 2 and words[0] in (path, "*"):
                chosen = words[1:]
                if words[0] == path:
                    break
    except FileNotFoundError:
        pass
    return chosen


def page(path):
    title = TITLES.get(path, "Tavisk dashboard - " + path.strip("/"))
    return ("<html><head><title>%s</title></head><body><h1>%s</h1><p>at %.3f</p></body></html>"
            % (title, title, time.time())).encode()


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        s = self.request
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = s.recv(4096)
            if not chunk:
                return
            data += chunk
        path = data.split(b" ")[1].decode("latin-1")
        mode = mode_for(path)
        log("GET %s %s" % (path, " ".join(mode)))
        sent = 0
        try:
            sent = self.answer(s, path, mode)
        except OSError as e:
            log("gone %s %s after %d" % (path, e.__class__.__name__, sent))
            return
        log("gone %s done %d" % (path, sent))

    def answer(self, s, path, mode):
        body = page(path)
        head = b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n"
        kind = mode[0]
        if kind == "slow":
            time.sleep(float(mode[1]))
        if kind in ("ok", "slow"):
            s.sendall(head + b"Content-Length: %d\r\n\r\n" % len(body) + body)
            return len(body)
        if kind == "trickle":
            out = head + b"Content-Length: %d\r\n\r\n" % len(body) + body
            for n in range(len(out)):
                s.sendall(out[n:n + 1])
                time.sleep(float(mode[1]) / 1000)
            return len(out)
        if kind == "never":
            while s.recv(4096):
                pass
            return 0
        if kind == "reset":
            s.sendall(head + b"Content-Length: %d\r\n\r\n" % (len(body) * 2) + body)
            time.sleep(0.2)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            s.close()
            return len(body)
        if kind in ("huge", "endless"):
            total = 100 << 20
            s.sendall(head + (b"Content-Length: %d\r\n\r\n" % total if kind == "huge" else b"\r\n"))
            block = b"<p>" + b"x" * 65530 + b"</p>"
            sent = 0
            while kind == "endless" or sent < total:
                s.sendall(block)
                sent += len(block)
            return sent
        if kind in ("loop", "pingpong"):
            to = path
            if kind == "pingpong":
                to = {"/a.html": "/b.html", "/b.html": "/a.html"}.get(path, "/a.html")
            s.sendall(b"HTTP/1.1 302 Found\r\nLocation: %s\r\nContent-Length: 0\r\n\r\n" % to.encode())
            return 0
        raise ValueError(kind)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


with Server((ADDRESS, PORT), Handler) as server:
    log("ready")
    server.serve_forever()

#!/usr/bin/python3
"""pyftpdlib with faults on demand, for the copy jobs' tests: transfers cut off part way (the
data connection, or the control connection with it), servers without REST or APPE, refused
stores, slow listings and folders, a slow data rate. One thread a connection, so that a stalled
connection holds up no other.

  faultyftpd.py --port P --dir D [--cut data|control|stall] [--cuts N] [--at 0.4]
                [--cut-name NAME] [--no-rest] [--no-appe] [--refuse-stor-in FOLDER]
                [--max-cons-per-ip N] [--slow-list S] [--slow-mkd S] [--rate BYTES]
                [--commands FILE]

A cut ends a transfer of a file named NAME (a pattern; any file when not given; an upload counts
by its temporary name) once it has moved the --at fraction of what it had left to move, N times
in all; a transfer that ends before that point uses none. It prints "ready" when it listens.
"""

import argparse
import fnmatch
import os
import sys
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import ThreadedFTPServer

args = None
lock = threading.Lock()
cuts_left = 0


def named(path):
    return not args.cut_name or fnmatch.fnmatch(os.path.basename(path), args.cut_name)


def take_cut():
    global cuts_left
    with lock:
        if cuts_left <= 0:
            return False
        cuts_left -= 1
        return True


class FaultyDTP(DTPHandler):
    cut_after = None

    def plan(self):
        # The data connection may come before the command that plans its cut.
        if self.cmd_channel.pending_cut is not None:
            self.cut_after = self.cmd_channel.pending_cut
            self.cmd_channel.pending_cut = None

    def cut(self):
        self.cut_after = None
        if not take_cut():
            return
        if args.cut == "stall":
            time.sleep(3600)  # the client gives up first, and this thread dies with the server
        if args.cut == "control":
            self.cmd_channel.close()  # and this channel with it
            return
        self._resp = ("426 Connection cut.", lambda *a: None)
        self.close()

    def send(self, data):
        self.plan()
        if self.cut_after is not None:
            room = self.cut_after - self.tot_bytes_sent
            if room <= 0:
                self.cut()
                return 0
            data = data[:room]
        if args.rate:
            time.sleep(len(data) / args.rate)
        return super().send(data)

    def handle_read(self):
        self.plan()
        before = self.tot_bytes_received
        super().handle_read()
        if args.rate:
            time.sleep((self.tot_bytes_received - before) / args.rate)
        if self.cut_after is not None and self.tot_bytes_received >= self.cut_after:
            self.cut()

    handle_read_event = handle_read  # as the base class does, or its own is called


class FaultyHandler(FTPHandler):
    dtp_handler = FaultyDTP
    use_sendfile = False
    pending_cut = None

    def plan_cut(self, path, offset):
        if not args.cut or not named(path):
            return
        size = os.path.getsize(path) if os.path.exists(path) else 0
        left = max(size - offset, 0)
        self.pending_cut = max(1, int(left * args.at))

    def pre_process_command(self, line, cmd, arg):
        if args.commands:
            with lock, open(args.commands, "a") as f:
                f.write(cmd + "\n")
        return super().pre_process_command(line, cmd, arg)

    def ftp_RETR(self, file):
        self.plan_cut(file, self._restart_position)
        return super().ftp_RETR(file)

    def ftp_STOR(self, file, mode="w"):
        if args.refuse_stor_in and ("/" + args.refuse_stor_in + "/") in file:
            self.respond("553 Stores refused here.")
            return
        if args.cut and named(file):
            # The size of an upload is not known here: the test tells it.
            there = os.path.getsize(file) if mode == "a" and os.path.exists(file) else 0
            offset = there or self._restart_position
            self.pending_cut = max(1, int((args.upload_size_hint - offset) * args.at))
        return super().ftp_STOR(file, mode)

    def ftp_APPE(self, file):
        if args.no_appe:
            self.respond("502 APPE not implemented.")
            return
        return super().ftp_APPE(file)

    def ftp_REST(self, line):
        if args.no_rest:
            self.respond("502 REST not implemented.")
            return
        return super().ftp_REST(line)

    def ftp_LIST(self, path):
        if args.slow_list:
            time.sleep(args.slow_list)
        return super().ftp_LIST(path)

    def ftp_MKD(self, path):
        if args.slow_mkd:
            time.sleep(args.slow_mkd)
        return super().ftp_MKD(path)


def main():
    global args, cuts_left
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--dir", required=True)
    p.add_argument("--user", default="u")
    p.add_argument("--password", default="p")
    p.add_argument("--cut", choices=["data", "control", "stall"])
    p.add_argument("--cuts", type=int, default=1)
    p.add_argument("--at", type=float, default=0.4)
    p.add_argument("--cut-name")
    p.add_argument("--upload-size-hint", type=int, default=1 << 20)
    p.add_argument("--no-rest", action="store_true")
    p.add_argument("--no-appe", action="store_true")
    p.add_argument("--refuse-stor-in")
    p.add_argument("--max-cons-per-ip", type=int, default=0)
    p.add_argument("--slow-list", type=float, default=0)
    p.add_argument("--slow-mkd", type=float, default=0)
    p.add_argument("--rate", type=float, default=0)
    p.add_argument("--commands", help="a file that gets the name of each command")
    args = p.parse_args()
    cuts_left = args.cuts if args.cut else 0

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.dir, perm="elradfmwMT")
    FaultyHandler.authorizer = authorizer
    FaultyHandler.passive_ports = None
    server = ThreadedFTPServer(("127.0.0.1", args.port), FaultyHandler)
    server.max_cons_per_ip = args.max_cons_per_ip
    print("ready", flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    logging = __import__("logging")
    logging.basicConfig(level=logging.ERROR)
    sys.exit(main())

#!/usr/bin/env python3
"""Starts Linux programs for Windows test programs that run under Wine.

Wine cannot give a Windows program a process handle for a Linux program, so the Windows side
of the test harness (ChildProcess_win32.cpp) asks this broker for every program it starts:
one loopback connection, one program. tools/windows/wine.sh starts the broker for a test run
and hands its port (QVU_CHILD_BROKER) and a key (QVU_CHILD_BROKER_KEY) to the tests through
the environment; a connection that does not open with the key is closed unanswered.

Every message is a frame: one byte of kind, the payload's length as four bytes (big-endian),
the payload.

  client -> broker                          broker -> client
  K key            first, always            W path ("" when not found), answer to W
  W program        look a program up        P pid, the program started
  A argument       argv, in order           F text, it could not start (then the end)
  D folder         its working folder       O bytes of its standard output
  M                standard error to O      E bytes of its standard error
  R                start it                 X status: its exit code, or -signal (then the end)
  S                stop it

Standard input is /dev/null. A program is stopped (SIGTERM to its process
group, SIGKILL a second later) on S, or when the connection closes first: a test program that
crashes leaves nothing behind. The broker stops them all when it ends, and ends with the
process that started it.
"""
import argparse
import hmac
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

STOP_GRACE_SECONDS = 1.0

children = set()
children_lock = threading.Lock()


def read_exactly(sock, size):
    data = bytearray()
    while len(data) < size:
        chunk = sock.recv(size - len(data))
        if not chunk:
            return None
        data += chunk
    return bytes(data)


def read_frame(sock):
    """(kind, payload), or None when the connection has ended."""
    head = read_exactly(sock, 5)
    if head is None:
        return None
    kind, length = chr(head[0]), struct.unpack(">I", head[1:])[0]
    payload = read_exactly(sock, length) if length else b""
    return None if payload is None else (kind, payload)


class Sender:
    def __init__(self, sock):
        self.sock = sock
        self.lock = threading.Lock()

    def send(self, kind, payload=b""):
        if isinstance(payload, str):
            payload = payload.encode("utf-8", "surrogateescape")
        with self.lock:
            try:
                self.sock.sendall(kind.encode() + struct.pack(">I", len(payload)) + payload)
            except OSError:
                pass  # the client has gone; the stop follows from its closed connection


def stop(process):
    """SIGTERM to the program's process group, SIGKILL when it has not gone within a second."""
    for sig, wait in ((signal.SIGTERM, STOP_GRACE_SECONDS), (signal.SIGKILL, None)):
        if process.poll() is not None:
            break
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            break
        try:
            process.wait(wait)
            break
        except subprocess.TimeoutExpired:
            pass
    process.wait()


def relay(stream, sender, kind):
    for chunk in iter(lambda: stream.read1(65536), b""):
        sender.send(kind, chunk)


def run(sock, sender, argv, folder, merge):
    program = shutil.which(argv[0]) if argv else None
    if program is None:
        sender.send("F", (argv[0] if argv else "(no program)") + " is not installed or not executable")
        return
    try:
        process = subprocess.Popen(
            [program] + argv[1:], cwd=folder or None, start_new_session=True, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT if merge else subprocess.PIPE)
    except OSError as e:
        sender.send("F", "%s could not be started: %s" % (argv[0], e.strerror))
        return
    with children_lock:
        children.add(process)
    sender.send("P", str(process.pid))
    relays = [threading.Thread(target=relay, args=(process.stdout, sender, "O"), daemon=True)]
    if not merge:
        relays.append(threading.Thread(target=relay, args=(process.stderr, sender, "E"), daemon=True))
    for t in relays:
        t.start()
    # The client says S, or closes: either way the program is stopped.
    watcher = threading.Thread(target=lambda: (wait_for_stop(sock), stop(process)), daemon=True)
    watcher.start()
    process.wait()
    for t in relays:
        t.join()
    with children_lock:
        children.discard(process)
    sender.send("X", str(process.returncode))


def wait_for_stop(sock):
    while True:
        frame = read_frame_or_none(sock)
        if frame is None or frame[0] == "S":
            return


def read_frame_or_none(sock):
    try:
        return read_frame(sock)
    except OSError:
        return None


def serve(sock, key):
    sender = Sender(sock)
    try:
        frame = read_frame_or_none(sock)
        if frame is None or frame[0] != "K" or not hmac.compare_digest(frame[1], key):
            return
        argv, folder, merge = [], None, False
        while True:
            frame = read_frame_or_none(sock)
            if frame is None:
                return
            kind, payload = frame
            text = payload.decode("utf-8", "surrogateescape")
            if kind == "W":
                sender.send("W", shutil.which(text) or "")
                return
            if kind == "A":
                argv.append(text)
            elif kind == "D":
                folder = text
            elif kind == "M":
                merge = True
            elif kind == "R":
                run(sock, sender, argv, folder, merge)
                return
    finally:
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        sock.close()


def stop_all(*_):
    with children_lock:
        running = list(children)
    for process in running:
        stop(process)
    os._exit(0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port-file", required=True, help="where the port is written once listening")
    args = parser.parse_args()
    key = os.environ.get("QVU_CHILD_BROKER_KEY", "").encode()
    if not key:
        sys.exit("child_broker: QVU_CHILD_BROKER_KEY is not set")

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, stop_all)
    parent = os.getppid()

    def watch_parent():
        while os.getppid() == parent:
            time.sleep(1)
        stop_all()

    threading.Thread(target=watch_parent, daemon=True).start()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    temp = args.port_file + ".new"
    with open(temp, "w") as f:
        f.write("%d\n" % listener.getsockname()[1])
    os.replace(temp, args.port_file)
    while True:
        sock, _ = listener.accept()
        threading.Thread(target=serve, args=(sock, key), daemon=True).start()


if __name__ == "__main__":
    main()

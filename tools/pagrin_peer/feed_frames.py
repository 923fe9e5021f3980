#!/usr/bin/python3
"""Feeds one stream of frames to the viewer's pipe client for the
malformed-input campaign: serves the pipe as the messenger does
(pagrin_peer.py), starts the client's driver program (pagrin_client_driver,
heartbeat on a manual clock so that no round passes), lets it connect, sends
the stream and a plain control event 3 behind it, closes the conversation and
asks the driver to end.

Prints one JSON line {"hello": bool, "front": bool, "closed": bool}: whether
the hello came, whether the plain event behind the stream was carried out by
the time the driver's threads were synchronised after the end (a stream that
announces more than it holds swallows it), whether the driver heard the
channel end. Exits with the driver's status (2 when it could not be
driven). The driver's standard error passes through (sanitizer reports).

usage: feed_frames.py --settings ipc_settings.json --driver pagrin_client_driver
                      --frames STREAM --runtime DIR
"""
import argparse
import json
import os
import queue
import socket
import struct
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pagrin_peer  # noqa: E402

GUARD_S = 20


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--settings", required=True)
    ap.add_argument("--driver", required=True)
    ap.add_argument("--frames", required=True)
    ap.add_argument("--runtime", required=True)
    args = ap.parse_args()
    channel = json.load(open(args.settings))["channel"]
    env = dict(os.environ, VANTEL_RUNTIME_DIR=args.runtime)
    pipe_dir = os.path.join(args.runtime, "pipe")
    os.makedirs(pipe_dir, mode=0o700, exist_ok=True)
    path = os.path.join(pipe_dir, pagrin_peer.escape_name("mojo." + channel))
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    if os.path.exists(path):
        os.unlink(path)
    listener.bind(path)
    listener.listen(1)
    listener.settimeout(GUARD_S)

    driver = subprocess.Popen([args.driver, "--manual-clock"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              env=env, text=True)
    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put(line) for line in driver.stdout] and lines.put(None),
                     daemon=True).start()

    def wait_line(match):
        while True:
            try:
                line = lines.get(timeout=GUARD_S)
            except queue.Empty:
                return False
            if line is None:
                return False
            try:
                value = json.loads(line)
            except ValueError:
                continue
            if match(value):
                return True

    result = {"hello": False, "front": False, "closed": False}
    try:
        driver.stdin.write("connect\n")
        driver.stdin.flush()
        conn, _ = listener.accept()
        conn.settimeout(GUARD_S)
        header = pagrin_peer.read_exact(conn, 16)
        if header:
            size = struct.unpack("<I", header[:4])[0]
            result["hello"] = pagrin_peer.read_exact(conn, size) is not None
        # What the client sends from now on is read and dropped.
        threading.Thread(target=lambda: [None for _ in iter(lambda: conn.recv(65536), b"")], daemon=True).start()
        front = pagrin_peer.pickle_int(3) + pagrin_peer.pickle_string("") * 3
        conn.sendall(open(args.frames, "rb").read() + pagrin_peer.frame(1, pagrin_peer.CONTROL, front))
        # Everything sent is the client's to read before it sees the end.
        conn.shutdown(socket.SHUT_RDWR)
        seen = []
        result["closed"] = wait_line(lambda v: seen.append(v) or (isinstance(v, dict) and v.get("event") == 2))
        driver.stdin.write("sync\n")
        driver.stdin.flush()
        wait_line(lambda v: seen.append(v) or (isinstance(v, dict) and v.get("ok") == "sync"))
        result["front"] = "front" in seen
        driver.stdin.write("quit\n")
        driver.stdin.flush()
    except (OSError, socket.timeout):
        pass
    try:
        status = driver.wait(timeout=GUARD_S)
    except subprocess.TimeoutExpired:
        driver.kill()
        driver.wait()
        status = 2
    print(json.dumps(result, sort_keys=True))
    return status


if __name__ == "__main__":
    sys.exit(main())

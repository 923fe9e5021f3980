#!/usr/bin/python3
"""A stand-in for the player child, written from the wire's description alone
(the archive in rk_archive.py, the channel in rk_pipe_peer.py, the
named-pipe stand-in). The process manager starts it as the child program
itself, with the child's command line; it is configured through its
environment:

  RK_FAKE_CHILD_RECORD  file that gets one line per event, written before the
                        reply to the request it records
  RK_FAKE_CHILD_MODE    serve (default): connect to the manager pipe and serve;
                        exit:N: exit with N before connecting;
                        hang: never connect; open the FIFO RK_FAKE_CHILD_GATE
                        (after the pid line is written) and wait until killed
  RK_FAKE_CHILD_CRASH   written to standard error in two writes before
                        anything else; the child then exits 3
  RK_FAKE_CHILD_CRASH_FILE  the same with the text of that file (for texts
                        longer than an environment string may be)
  RK_FAKE_CHILD_PLAYER_ID  the id the player answers to getPlayerId (default 7)

Record lines:
  argv ARG...                       its arguments, one per word ("|" between)
  pid N
  manager CMD V1 ... rest N hex H   a manager request, its values read by the
                                    manager command table
  player CMD V1 ... rest N hex H    a player request, read by a small table of
                                    the player commands the tests use
  log-reply                         the host answered our log line
  manager closed                    the manager pipe broke; the child exits 0

Serving: command 0 connects to the named player pipe as the stub and sends
the host one log line (manager command 5: core level 0, tag "FakeChild",
text "hello from the child") and waits for its reply before it answers 0;
commands 1 answers i32 0; 2, 3, 4 and any other command an empty reply.
The player answers getPlayerId (43) with the id, every other request with
i32 0.
"""
import os
import signal
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rk_archive  # noqa: E402
import rk_pipe_peer  # noqa: E402
from rk_pipe_peer import Peer, decode_values, message  # noqa: E402

MANAGER_TYPES = {0: ["str"], 1: ["i32"], 2: ["bool"], 3: ["i32"], 4: []}
PLAYER_TYPES = {0: ["config"], 9: ["i64", "i32", "i64"], 43: []}
GET_PLAYER_ID = 43
LOG_ID = 1000000

record_lock = threading.Lock()


def record(line):
    with record_lock:
        with open(os.environ["RK_FAKE_CHILD_RECORD"], "a") as f:
            f.write(line + "\n")


def describe(side, m, table):
    kind, msg_id, category, command, payload = m
    words = [side, str(command)]
    try:
        values, rest = decode_values(table.get(command, []), payload)
        words += [str(v) for v in values] + ["rest", str(rest)]
    except (rk_archive.ArchiveError, ValueError) as e:
        words += ["bad", str(e).replace(" ", "_")]
    words += ["hex", payload.hex() or "-"]
    return " ".join(words)


def reply(peer, m, payload=b""):
    peer.send(message(1, m[1], m[2], m[3], payload))


def serve_player(peer, player_id):
    while True:
        m = peer.recv()
        if m is None:
            return
        record(describe("player", m, PLAYER_TYPES))
        value = player_id if m[3] == GET_PLAYER_ID else 0
        reply(peer, m, rk_archive.encode("i32", value))


def serve_manager(manager, player_id):
    players = []
    while True:
        m = manager.recv()
        if m is None:
            record("manager closed")
            return
        if m[0] != 2:
            continue
        record(describe("manager", m, MANAGER_TYPES))
        command = m[3]
        if command == 0:
            base, _ = rk_archive.decode("str", m[4])
            player = Peer("client", base.decode())
            error = player.init()
            if error == 0:
                player.send(message(2, 1, 0, 0))
                threading.Thread(target=serve_player, args=(player, player_id), daemon=True).start()
                players.append(player)
            log = (rk_archive.encode("i32", 0) + rk_archive.encode("str", b"FakeChild") +
                   rk_archive.encode("str", b"hello from the child"))
            manager.send(message(2, LOG_ID, 1, 5, log))
            while True:
                answer = manager.recv()
                if answer is None:
                    record("manager closed")
                    return
                if answer[0] == 1 and answer[1] == LOG_ID:
                    record("log-reply")
                    break
            reply(manager, m, rk_archive.encode("i32", error))
        elif command == 1:
            reply(manager, m, rk_archive.encode("i32", 0))
        else:
            reply(manager, m)


def main():
    record("argv " + "|".join(sys.argv))
    record("pid %d" % os.getpid())
    crash = os.environ.get("RK_FAKE_CHILD_CRASH")
    crash_file = os.environ.get("RK_FAKE_CHILD_CRASH_FILE")
    if crash or crash_file:
        if crash_file:
            with open(crash_file, "rb") as f:
                data = f.read()
        else:
            data = crash.encode()
        os.write(2, data[:len(data) // 2])
        os.write(2, data[len(data) // 2:])
        sys.exit(3)
    mode = os.environ.get("RK_FAKE_CHILD_MODE", "serve")
    if mode.startswith("exit:"):
        sys.exit(int(mode[5:]))
    if mode == "hang":
        gate = open(os.environ["RK_FAKE_CHILD_GATE"], "rb")  # noqa: F841 (held open)
        while True:
            signal.pause()
    manager = Peer("client", "\\\\.\\Pipe\\ManagerService")
    error = manager.init()
    record("init %d" % error)
    if error:
        sys.exit(1)
    manager.send(message(2, 1, 0, 0))
    serve_manager(manager, int(os.environ.get("RK_FAKE_CHILD_PLAYER_ID", "7")))


if __name__ == "__main__":
    main()

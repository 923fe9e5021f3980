"""The viewer's pipe client against mutated frames from the messenger.

Each run serves the pipe with tools/pagrin_peer/feed_frames.py and sends the
client's driver (pagrin_client_driver) one stream of FRAMES_PER_RUN frames
built from the messenger's own messages (answers to waiting and unknown
tasks, control events 2, 3, 4 and 10002, other types): FRAMES_PER_RUN
mutated frames (flipped, cut, grown, lying headers and lengths) with plain
ones between them. Every run must end with the driver's status 0, the
channel's end heard and no sanitizer report; the count is of mutated frames
(one run per FRAMES_PER_RUN).
"""
import json
import os
import struct

NAME = "viewer-frames"
DEFAULT_COUNT = 2000
KINDS = ["viewer-frames"]
FRAMES_PER_RUN = 20

RESPONSE = 0x4F0018
CONTROL = 0x4F001A
REQUEST = 0x4F0016


def _string(b):
    if isinstance(b, str):
        b = b.encode()
    return struct.pack("<i", len(b)) + b + b"\0" * ((4 - len(b) % 4) % 4)


def _frame(routing, mtype, payload, flags=0):
    return struct.pack("<IiII", len(payload), routing, mtype, flags) + payload


def _seed_frame(rng):
    kind = rng.randrange(6)
    if kind == 0:
        task = rng.choice([0, 10000, 10001, 7, -1, 2147483647])
        body = bytes(rng.getrandbits(8) for _ in range(rng.choice([0, 16, 32, 48, 5])))
        return _frame(1, RESPONSE, struct.pack("<i", task) + _string(body))
    if kind == 1:
        event = rng.choice([2, 3, 4, 10002, 0, 1, 5, 10001, -1])
        data = rng.choice(["", "/tmp/a b.pdf", "C:\\Docs\\x.docx", "%00%zz", "x" * rng.randrange(0, 300)])
        payload = struct.pack("<i", event) + _string(data) + _string("chan") + _string("msg")
        return _frame(0x7FFFFFFF, CONTROL, payload)
    if kind == 2:
        return _frame(-2, REQUEST, _string("request_common_ipc") + _string("{}"))
    if kind == 3:
        return _frame(rng.getrandbits(31), rng.getrandbits(32), bytes(rng.getrandbits(8) for _ in range(12)))
    if kind == 4:
        # A header whose size lies about what follows.
        payload = struct.pack("<i", 4) + _string("/f.pdf")
        size = rng.choice([0, 1, 3, len(payload) + 4, 134217728, 134217729, 0xFFFFFFFF, 0x80000000])
        return struct.pack("<IiII", size, 0, CONTROL, 0) + payload
    return _frame(0x7FFFFFFF, CONTROL, struct.pack("<i", 10002) + _string("") * 3)


def add_jobs(context, count, rng, jobs):
    driver = os.path.join(context.bin_dir, "pagrin_client_driver")
    settings = os.path.join(context.build, "apps", "docviewer", "ipc_settings.json")
    feeder = os.path.join(context.source_dir, "tools", "pagrin_peer", "feed_frames.py")
    folder = context.folder("viewer-frames")
    runs = (count + FRAMES_PER_RUN - 1) // FRAMES_PER_RUN
    for index in range(runs):
        stream = b""
        for _ in range(FRAMES_PER_RUN):
            # Plain frames between the mutated ones, as a messenger's would be.
            if rng.random() < 0.25:
                stream += _seed_frame(rng)
            stream += context.mutate_bytes(_seed_frame(rng), rng)
        path = os.path.join(folder, "stream-%05d.bin" % index)
        with open(path, "wb") as out:
            out.write(stream)
        runtime = os.path.join(folder, "rt-%05d" % index)
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        argv = ["/usr/bin/python3", feeder, "--settings", settings, "--driver", driver, "--frames", path,
                "--runtime", runtime]

        def check(status, stdout):
            if status != 0:
                return False
            try:
                result = json.loads(stdout.decode().strip().splitlines()[-1])
            except (ValueError, IndexError):
                return False
            return result.get("hello") and result.get("closed")

        jobs.append(("viewer-frames", argv, [path], check))

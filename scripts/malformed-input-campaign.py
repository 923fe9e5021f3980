#!/usr/bin/python3
"""A malformed-input campaign against the media and NN drivers (not run by CI).

Makes small seed inputs (media files and an HLS playlist with ffmpeg, assets
descriptions, networks and NumPy arrays), mutates them with a fixed random
seed, and runs each mutant through its driver on a given build (the sanitizer
build is the point: its reports end a process with a failure status):

  media files          media_probe --packets, media_decode --count-only
  assets descriptions  media_probe --track --packets
  playlists            media_probe --packets
  networks and arrays  vorn_run (with convolutions of huge extents, pads and
                       int8 scales)
  image operations     the player host's RPC through messenger_standin: lying
                       picture headers, devices, FIFOs, folders, huge targets
                       and grey buffers, wrong mapping names and capacities;
                       every run ends with a plain call that must be answered
  frame mappings       the player host playing a film into the messenger
                       stand-in's frame mapping while the stand-in cuts the
                       object to sizes from nothing to one byte short of a
                       frame, grows it back or past its size, between pauses;
                       every run ends with a plain call that must be answered
                       and the host ending with 0 when the messenger goes
  pipe messages        the player child (mp_child) against a host played by
                       this script over the named-pipe stand-in: player calls
                       built from the wire catalogue with edge values, cut or
                       flipped archives, sequences claiming more than the
                       message holds and messages up to the wire's 16 MiB;
                       every run ends with a plain call that must be answered
                       and the child ending with 0 when the host goes

More surfaces live one a module in scripts/campaign_surfaces/ (see its
README): each adds a count option named after it (--NAME) and its own kinds
to the table below.

Every run is counted as ok, crash (a signal, a sanitizer report, or an exit
status the driver does not document), hang (no end within the time limit),
wrong (a result the driver's own rules forbid: a negative duration, an output
array that does not read back) or big (a peak resident size over the limit).
Inputs of failed runs are kept under the work folder for replay.

usage: scripts/malformed-input-campaign.py --build build-ci [--work DIR]
       [--jobs 3] [--media 1000] [--assets 300] [--playlists 100]
       [--networks 500] [--conv-networks 300] [--host-images 200]
       [--frame-mappings 100] [--pipe-messages 200]
       [--timeout 30] [--max-rss-mb 1024] [--seed 61]
"""
import argparse
import concurrent.futures
import importlib.util
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time

# The scripts' shared modules.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from report_output import write_lines  # noqa: E402

SANITIZER_MARKS = (b"AddressSanitizer", b"LeakSanitizer", b"UndefinedBehaviorSanitizer", b"runtime error:")
INT_EDGES = ["0", "-1", "1", "2147483647", "-2147483648", "65536", "46341", "4294967296", "99999999999"]
TIME_EDGES = ["0", "-1", "9223372036854775807", "-9223372036854775808", "9007199254741", "4611686018427387904",
              "123456789012345"]


def run_one(argv, timeout, max_rss_kb, env):
    """(kind, status, detail) of one run; kind is ok, crash, hang or big."""
    started = time.monotonic()
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(argv, stdout=out, stderr=err, env=env, start_new_session=True)
        status = None
        rusage = None
        while True:
            pid, wait_status, rusage = os.wait4(process.pid, os.WNOHANG)
            if pid != 0:
                status = wait_status
                break
            if time.monotonic() - started > timeout:
                os.killpg(process.pid, 9)
                os.wait4(process.pid, 0)
                process.returncode = -9
                return "hang", None, b"", b""
            time.sleep(0.02)
        process.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        stdout, stderr = out.read(), err.read()
    if any(mark in stderr for mark in SANITIZER_MARKS) or process.returncode < 0:
        return "crash", process.returncode, stdout, stderr
    if rusage.ru_maxrss > max_rss_kb:
        return "big", process.returncode, stdout, stderr
    return "ok", process.returncode, stdout, stderr


# ------------------------------------------------------------------ mutation

def mutate_bytes(data, rng):
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        choice = rng.random()
        if not data:
            data = bytearray(rng.randbytes(16))
        elif choice < 0.45:
            for _ in range(rng.randint(1, 16)):
                data[rng.randrange(len(data))] = rng.randrange(256)
        elif choice < 0.6:
            del data[rng.randrange(len(data)):]
        elif choice < 0.75:
            at = rng.randrange(len(data))
            size = rng.randint(1, 4096)
            data[at:at] = data[at:at + size]
        elif choice < 0.9:
            at = rng.randrange(max(1, len(data) - 8))
            data[at:at + 4] = struct.pack("<I", rng.choice([0, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x10000]))
        else:
            at = rng.randrange(len(data))
            del data[at:at + rng.randint(1, 4096)]
    return bytes(data)


def mutate_text_numbers(text, rng, edges):
    words = text.split(" ")
    for _ in range(rng.randint(1, 3)):
        i = rng.randrange(len(words))
        word = words[i]
        if "=" in word and not word.startswith("-233"):
            key = word.split("=", 1)[0]
            words[i] = key + "=" + rng.choice(edges)
        elif word.strip().lstrip("-").isdigit():
            words[i] = rng.choice(edges)
    return " ".join(words)


# --------------------------------------------------------------------- seeds

def make_media_seeds(folder):
    lavfi_video = ["-f", "lavfi", "-i", "testsrc2=size=96x64:rate=10:duration=1"]
    lavfi_audio = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000:duration=1"]
    seeds = {
        "a.mp4": lavfi_video + lavfi_audio + ["-c:v", "libx264", "-g", "5", "-c:a", "aac"],
        "b.mkv": lavfi_video + lavfi_audio + ["-c:v", "mpeg4", "-c:a", "libvorbis"],
        "c.ts": lavfi_video + lavfi_audio + ["-c:v", "libx264", "-c:a", "mp2"],
        "d.mov": lavfi_video + lavfi_audio + ["-c:v", "mjpeg", "-c:a", "pcm_s16le"],
        "e.mp3": lavfi_audio + ["-c:a", "libmp3lame"],
        "f.wav": lavfi_audio + ["-c:a", "pcm_s16le"],
        "g.webm": lavfi_video + ["-c:v", "libvpx", "-an"],
        "h.flv": lavfi_video + lavfi_audio + ["-c:v", "flv", "-c:a", "aac"],
    }
    made = []
    for name, args in seeds.items():
        path = os.path.join(folder, name)
        result = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + args + [path])
        if result.returncode == 0:
            made.append(path)
    hls = os.path.join(folder, "hls")
    os.makedirs(hls, exist_ok=True)
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + lavfi_video + lavfi_audio +
                   ["-c:v", "libx264", "-g", "5", "-c:a", "aac", "-f", "hls", "-hls_time", "0.5",
                    "-hls_playlist_type", "vod", "-hls_segment_filename", os.path.join(hls, "seg%d.ts"),
                    os.path.join(hls, "vod.m3u8")], check=True)
    return made


def assets_seed(media):
    clips = "".join("<track_clip><clip_id>%d</clip_id><clip_path>%s</clip_path><clip_startTimeMs>100</clip_startTimeMs>"
                    "<clip_endTimeMs>900</clip_endTimeMs><clip_playTimeMs>800</clip_playTimeMs>"
                    "<clip_durationMs>1000</clip_durationMs></track_clip>" % (i + 1, path)
                    for i, path in enumerate(media[:2]))
    return ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<assets><av_tracks><av_track><track_insertTimeMs>0"
            "</track_insertTimeMs>%s</av_track></av_tracks></assets>\n" % clips)


def mutate_assets(seed, rng):
    text = seed
    choice = rng.random()
    if choice < 0.5:
        for tag in ("clip_startTimeMs", "clip_endTimeMs", "clip_playTimeMs", "clip_durationMs", "track_insertTimeMs"):
            if rng.random() < 0.4:
                start = text.find("<" + tag + ">")
                end = text.find("</" + tag + ">", start)
                if start >= 0 and end > start:
                    text = text[:start + len(tag) + 2] + rng.choice(TIME_EDGES) + text[end:]
        return text.encode()
    if choice < 0.65:
        depth = rng.choice([33, 1000, 10000])
        lead = rng.choice(["", "\xc3", "\xe0", "\xf0"])
        inner = ("<a>" + lead + "</a>") * depth if lead else "<a>" * depth + "</a>" * depth
        return (text.replace("<av_tracks>", "<av_tracks>" + inner, 1)).encode("latin-1")
    return mutate_bytes(text.encode(), rng)


def mutate_playlist(folder, index, rng):
    vod = open(os.path.join(folder, "vod.m3u8")).read()
    name = "p%d.m3u8" % index
    choice = rng.random()
    if choice < 0.25:
        text = "#EXTM3U\n" + "".join("#EXT-X-STREAM-INF:BANDWIDTH=%d\n%s\n" % (1000 * (i + 1),
                                     rng.choice([name, "vod.m3u8", "p%d.m3u8" % (index + 1)]))
                                     for i in range(rng.randint(1, 3)))
    elif choice < 0.4:
        text = ("#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x\",URI=\"%s\"\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=1000,AUDIO=\"a\"\nvod.m3u8\n" % name)
    else:
        lines = vod.split("\n")
        for _ in range(rng.randint(1, 4)):
            i = rng.randrange(len(lines))
            action = rng.random()
            if action < 0.3:
                del lines[i]
            elif action < 0.6:
                lines.insert(i, rng.choice(["#EXTINF:-1,", "#EXTINF:1e308,", "#EXT-X-TARGETDURATION:0",
                                            "#EXT-X-MEDIA-SEQUENCE:-5", "#EXT-X-BYTERANGE:99999999@0",
                                            "#EXT-X-KEY:METHOD=AES-128,URI=\"key\"", "seg0.ts", "missing.ts",
                                            "#EXT-X-DISCONTINUITY", "#EXT-X-PLAYLIST-TYPE:EVENT"]))
            else:
                lines[i] = mutate_text_numbers(lines[i].replace(":", ": "), rng, INT_EDGES).replace(": ", ":")
        text = "\n".join(lines)
    path = os.path.join(folder, name)
    with open(path, "w", encoding="latin-1") as out:
        out.write(text)
    return path


NETWORKS = [
    "7767517\n4 4\nInput in 0 1 data\nReshape r 1 1 data d3 0=5 1=1 2=2\nPadding p 1 1 d3 p1 0=1 1=1 2=1 3=1 4=0\n"
    "Crop c 1 1 p1 out 0=1 1=1 3=3 4=1\n",
    "7767517\n4 4\nInput in 0 1 data\nReshape r 1 1 data d3 0=2 1=1 2=5\nShuffleChannel s 1 1 d3 s1 0=5\n"
    "Reorg o 1 1 s1 out 0=1 1=0\n",
    "7767517\n4 5\nInput in 0 1 data\nSplit sp 1 2 data a b\nMemoryData md 0 1 m 0=10\nConcat c 2 1 a m out 0=0\n",
    "7767517\n4 4\nInput in 0 1 data\nReshape r 1 1 data d3 0=1 1=1 2=10\nBatchNorm bn 1 1 d3 b 0=10\n"
    "Interp i 1 1 b out 0=2 1=2.0 2=2.0\n",
    "7767517\n3 3\nInput in 0 1 data\nReshape r 1 1 data d3 0=1 1=1 2=4\nPixelShuffle p 1 1 d3 out 0=2 1=0\n",
]


CONV_NETWORKS = [
    "7767517\n3 3\nInput in 0 1 data\nReshape r 1 1 data d3 0=5 1=2 2=1\n"
    "Convolution c 1 1 d3 out 0=1 1=3 2=1 3=1 4=1 5=1 6=9\n",
    "7767517\n3 3\nInput in 0 1 data\nReshape r 1 1 data d3 0=5 1=2 2=1\n"
    "Convolution c 1 1 d3 out 0=1 1=3 11=3 2=1 12=1 3=1 13=1 4=1 15=1 14=1 16=1 5=1 6=9\n",
    "7767517\n3 3\nInput in 0 1 data\nReshape r 1 1 data d2 0=10 1=1\n"
    "Convolution1D c 1 1 d2 out 0=1 1=3 2=1 3=1 4=1 15=1 5=1 6=3\n",
    "7767517\n3 3\nInput in 0 1 data\nReshape r 1 1 data d3 0=5 1=2 2=1\n"
    "Deconvolution c 1 1 d3 out 0=1 1=3 2=1 3=1 4=0 18=0 20=0 5=1 6=9\n",
]
EXTENT_EDGES = ["1073741824", "2147483647", "2000", "6000", "65536", "65537", "40000", "-233", "0", "1", "3"]
INT8_SCALES = [1e-40, float("inf"), float("nan"), 0.0, -1.0, 1.0, 3.4e38]


def mutate_conv_network(rng):
    """A convolution with huge extents, pads or strides, or an int8 one with odd scales."""
    param = rng.choice(CONV_NETWORKS)
    data = npy_bytes((10,), struct.pack("<10f", *range(10)))
    weights = struct.pack("<I", 0) + struct.pack("<9f", *([0.5] * 9)) + struct.pack("<f", 0.25)
    if rng.random() < 0.25 and " Convolution " in param:
        param = param.replace(" 6=9", " 6=9 8=1")
        weights += struct.pack("<2f", rng.choice(INT8_SCALES), rng.choice(INT8_SCALES))
    else:
        param = mutate_text_numbers(param, rng, EXTENT_EDGES)
    return param.encode(), weights, data


def lying_picture(rng):
    """A picture file whose header claims far more than its bytes hold (or one cut short)."""
    import zlib
    width, height = rng.choice([(10000, 10000), (1, 99999999), (65535, 65535), (8000, 8000), (3, 3)])
    kind = rng.choice(["bmp", "png", "jpg"])
    if kind == "bmp":
        body = b"BM" + struct.pack("<IHHI", 54, 0, 0, 54) + struct.pack("<IiiHHIIiiII", 40, width,
                                                                          rng.choice([height, -height]), 1,
                                                                          rng.choice([1, 8, 24, 32]), 0, 0, 0, 0, 0, 0)
        return kind, body + rng.randbytes(rng.randrange(0, 64))

    def chunk(tag, payload):
        return struct.pack(">I", len(payload)) + tag + payload + struct.pack(">I", zlib.crc32(tag + payload))

    if kind == "png":
        idat = zlib.compress(b"\0" * rng.choice([0, 16, 4096]))
        return kind, (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8,
                                                                          rng.choice([0, 2, 6]), 0, 0, 0)) +
                      chunk(b"IDAT", idat) + chunk(b"IEND", b""))
    # A baseline JPEG header of the claimed size with one table each, cut at
    # or inside its scan.
    quant = b"\xff\xdb\x00\x43\x00" + bytes([1] * 64)
    sof = b"\xff\xc0\x00\x0b\x08" + struct.pack(">HH", min(height, 65535), min(width, 65535)) + b"\x01\x01\x11\x00"
    dc = b"\xff\xc4\x00\x14\x00" + bytes([1] + [0] * 15) + b"\x00"
    ac = b"\xff\xc4\x00\x14\x10" + bytes([1] + [0] * 15) + b"\x00"
    sos = b"\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00"
    return kind, b"\xff\xd8" + quant + sof + dc + ac + sos + rng.randbytes(rng.randrange(0, 600))


def host_image_steps(rng, folder, index):
    """Image operations with hostile paths, targets and buffers, then a plain call."""
    steps = []
    for n in range(rng.randint(1, 4)):
        choice = rng.random()
        if choice < 0.5:
            kind, body = lying_picture(rng)
            path = os.path.join(folder, "h%04d_%d.%s" % (index, n, kind))
            with open(path, "wb") as out:
                out.write(body)
        elif choice < 0.6:
            path = "/dev/zero"
        elif choice < 0.7:
            path = os.path.join(folder, "fifo%04d_%d" % (index, n))
            os.mkfifo(path)
        elif choice < 0.8:
            path = folder
        else:
            path = os.path.join(folder, "missing%d.png" % n)
        wide = "w:" + path.replace("%", "%25").replace(" ", "%20")
        operation = rng.random()
        if operation < 0.35:
            size = rng.choice(["100x100", "2147483647x2147483647", "1000000x1000000", "0x5", "-3x-3", "40000x1"])
            steps += ["@ipc_resampleImage=int", wide, "w:" + os.path.join(folder, "out%04d" % index), "z:" + size]
        elif operation < 0.7:
            capacity = rng.choice(["0", "-1", "4096", "2147483647", "100000000"])
            # Shared-memory names are global: the process id keeps campaigns
            # running side by side apart.
            steps += ["@ipc_decodeImage=int", wide, "w:campaign-%d-no-mapping-%d" % (os.getpid(), index),
                      "i:" + capacity]
        else:
            steps += ["@ipc_scanQRCode=qrscan", wide]
    if rng.random() < 0.3:
        width, height = rng.choice([(1500, 1500), (3000, 10), (1, 2000000), (0, 0), (-1, 5), (65536, 65536)])
        count = max(0, min(width * height, 2250000)) if rng.random() < 0.8 else 7
        steps += ["@IpcScanQRCode=qrscan", "y:" + rng.randbytes(count).hex(), "i:%d" % width, "i:%d" % height]
    return steps + ["@ipc_getDurationMs=int64", "i:1"]


FRAME_CLIP_SIZE = (160, 120)
MAPPING_BYTES = 13824000


def make_frame_clip(folder):
    """A 3-second film at 25 frames a second: about 75 frames to write while the mapping changes."""
    path = os.path.join(folder, "frames.mp4")
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=%dx%d:rate=25:duration=3" % FRAME_CLIP_SIZE, "-c:v", "libx264", "-pix_fmt",
                    "yuv420p", path], check=True)
    return path


def frame_mapping_steps(rng, clip):
    """Plays the clip and cuts or grows the frame mapping under the host, then a plain call."""
    width, height = FRAME_CLIP_SIZE
    frame = ((3 * width + 3) & ~3) * height
    sizes = [0, 1, 4095, 4096, frame - 1, frame, frame + 1, 2 * frame - 1, MAPPING_BYTES // 2, MAPPING_BYTES - 1,
             MAPPING_BYTES, MAPPING_BYTES + 4096, 4 * MAPPING_BYTES]
    steps = ["@ipc_createPlayerCore=int", "b:0",
             "@ipc_initPlayer", "i:1", "w:campaign", "w:" + clip.replace("%", "%25").replace(" ", "%20"), "l:0",
             "b:0", "b:0", "b:1", "b:0", "i:WINDOW", "f:100", "b:0", "f:1", "i:0", "i:0",
             "#await:ipc_OnPrepared"]
    if rng.random() < 0.3:
        # Cut before the first frame.
        steps += ["#truncate:%d" % rng.choice(sizes[:7])]
    steps += ["@ipc_start", "i:1"]
    for _ in range(rng.randint(1, 6)):
        steps += ["#sleep:%d" % rng.choice([0, 10, 40, 120, 300]), "#truncate:%d" % rng.choice(sizes)]
        if rng.random() < 0.2:
            steps += ["@ipc_seekToAsync", "i:1", "l:%d" % rng.choice([0, 500, 2500, 9223372036854775807]), "i:0",
                      "l:0"]
    steps += ["#sleep:%d" % rng.choice([0, 200, 600])]
    return steps + ["@ipc_getDurationMs=int64", "i:1", "@ipc_destroyPlayerCore", "i:1"]


def split_calls(steps):
    """Steps as lines, one call or #-step a line, so the stand-in takes them in turn."""
    lines = []
    for token in steps:
        if token.startswith(("@", "#")) or not lines:
            lines.append([token])
        else:
            lines[-1].append(token)
    return lines


def npy_bytes(shape, body):
    header = "{'descr': '<f4', 'fortran_order': False, 'shape': %s, }" % (str(tuple(shape)))
    header += " " * ((64 - (10 + len(header) + 1) % 64) % 64) + "\n"
    return b"\x93NUMPY\x01\x00" + struct.pack("<H", len(header)) + header.encode() + body


def mutate_network(rng):
    param = rng.choice(NETWORKS)
    weights = b"\0" * (4 * 60)
    data = npy_bytes((10,), struct.pack("<10f", *range(10)))
    choice = rng.random()
    if choice < 0.45:
        param = mutate_text_numbers(param, rng, INT_EDGES)
    elif choice < 0.6:
        param = mutate_bytes(param.encode(), rng).decode("latin-1")
    elif choice < 0.75:
        weights = mutate_bytes(weights, rng)[:rng.randrange(0, 300)]
    elif choice < 0.9:
        shape = rng.choice([(16384, 16384), (2, 1024, 1024, 1024), (10,), (0,), (5, 2), (65536, 32769)])
        data = npy_bytes(shape, struct.pack("<16f", *range(16)))
    else:
        data = mutate_bytes(data, rng)
    if rng.random() < 0.2:
        name = rng.choice(["n" * 300, "\xff\xfe", "a" * 255])
        param = param.replace(" in ", " " + name + " ", 1)
    return param.encode("latin-1", "replace"), weights, data



# ------------------------------------------------------------ pipe messages

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PIPE_TESTING = os.path.join(REPO, "media", "multiprocess", "testing")
PLAYER_PIPE = "\\\\.\\Pipe\\CampaignPlayer"
MANAGER_PIPE = "\\\\.\\Pipe\\ManagerService"
GET_PLAYER_ID = 43


def player_calls():
    """(command, request value kinds) of every player call in the wire catalogue."""
    import re
    text = open(os.path.join(REPO, "media", "multiprocess", "RkRemoteCatalogue.h")).read()
    numbers = dict(re.findall(r"^\s*(RK_PLAYER_CMD_[A-Z0-9_]+) = (\d+),", text, re.MULTILINE))
    calls = []
    for name, kinds in re.findall(r'\{(RK_PLAYER_CMD_[A-Z0-9_]+), -?\d+, "[^"]*", "([^"]*)"', text):
        calls.append((int(numbers[name]), kinds.split()))
    return calls


CONFIG_SECTIONS = ["i32seq", "strseq", "i32", "i64", "bool", "float", "str"]


def edge_value(kind, rng):
    ints = [0, 1, -1, 2147483647, -2147483648, 9223372036854775807, -9223372036854775808, 4294967295]
    if kind == "bool":
        return rng.choice([0, 1, 255])
    if kind in ("i32", "u32", "i64"):
        return rng.choice(ints)
    if kind == "float":
        return rng.choice([0.0, -1.0, float("inf"), float("nan"), 3.4e38, 1e-45])
    if kind == "str":
        return rng.choice([b"", b"x" * rng.choice([1, 300, 70000]), bytes(range(256)), b"\xff\xfe\x00"])
    return None


def encode_value(archive, kind, rng):
    """One request value of `kind` (catalogue kinds plus the two composites)."""
    if kind == "headers":
        n = rng.choice([0, 1, 3, 1000])
        body = archive.encode_body("u32", n)
        for _ in range(min(n, 40)):
            body += archive.encode_body("str", edge_value("str", rng)) + archive.encode_body("str", b"v")
        return archive.header() + body
    if kind == "config":
        body = b""
        for section in CONFIG_SECTIONS:
            n = rng.choice([0, 0, 1, 5, 300, 5000])
            body += archive.encode_body("u32", n)
            for _ in range(min(n, 60)):
                body += archive.encode_body("i32", rng.choice([0, 1, 1500, 8, 4, 2147483647, -1]))
                if section == "i32seq":
                    body += archive.encode_body("i32seq", [rng.choice([0, -1, 7])] * rng.choice([0, 2, 50]))
                elif section == "strseq":
                    body += archive.encode_body("strseq", [b"a"] * rng.choice([0, 2, 50]))
                else:
                    value = edge_value({"i32": "i32", "i64": "i64", "bool": "bool", "float": "float",
                                        "str": "str"}[section], rng)
                    if section == "float":
                        body += struct.pack("<f", value)
                    else:
                        body += archive.encode_body(section, value)
        return archive.header() + body
    value = edge_value(kind, rng)
    if kind == "float":
        return archive.header() + struct.pack("<f", value)
    return archive.encode(kind, value)


def hostile_payload(archive, kinds, rng):
    payload = b"".join(encode_value(archive, kind, rng) for kind in kinds)
    choice = rng.random()
    if choice < 0.3:
        return payload
    if choice < 0.55:
        return mutate_bytes(payload, rng)
    if choice < 0.7:
        # A sequence or string whose count claims far more than the message holds.
        count = rng.choice([2 ** 31 - 1, 2 ** 32 - 1, 2 ** 63 - 1, 16 << 20])
        return archive.header() + archive.encode_integer(count) + payload[:rng.randrange(0, 64)]
    if choice < 0.8:
        # Up to the wire's bound: many empty strings or sequence entries.
        size = rng.choice([1 << 20, (16 << 20) - 64])
        return archive.header() + archive.encode_integer(size) + b"\x00" * size
    if choice < 0.9:
        return payload[:rng.randrange(0, max(1, len(payload)))]
    return rng.randbytes(rng.randrange(0, 200))


def pipe_messages_case(rng):
    """A list of (kind, category, command, payload) the host sends the player stub."""
    sys.path.insert(0, PIPE_TESTING)
    import rk_archive
    calls = player_calls()
    steps = []
    for _ in range(rng.randint(1, 5)):
        command, kinds = rng.choice(calls)
        category = 2
        kind = 2
        r = rng.random()
        if r < 0.1:
            command = rng.choice([-1, 999, 2 ** 31 - 1, len(calls)])
        elif r < 0.15:
            category = rng.choice([0, 1, 3, 4, 77])
        elif r < 0.2:
            kind = rng.choice([0, 1, 9])
        steps.append((kind, category, command, hostile_payload(rk_archive, kinds, rng)))
    return steps


def pipe_run(child, case_path):
    """Plays the host for one case: exit 0 when the child answered the plain
    call after the case and ended with 0 when the host went; 1 otherwise. The
    child's standard error passes through (its sanitizer reports too)."""
    import pickle
    import select
    import socket
    sys.path.insert(0, PIPE_TESTING)
    import rk_archive
    import rk_pipe_peer as peer

    steps = pickle.load(open(case_path, "rb"))
    runtime = tempfile.mkdtemp(prefix="pipe-run-")
    os.environ["VANTEL_RUNTIME_DIR"] = runtime
    manager = peer.Peer("server", MANAGER_PIPE)
    player = peer.Peer("server", PLAYER_PIPE)
    manager.init()
    player.init()
    process = subprocess.Popen([child, "-product=", "-version=1.0", "-log_dir=", "-log_zip=",
                                "-log_max_size=10485760", "-log_max_count=100"])
    next_id = [100]

    def request(p, category, command, payload, kind=2):
        next_id[0] += 1
        p.send(peer.message(kind, next_id[0], category, command, payload))
        return next_id[0]

    replies = {}

    def serve_until(done, seconds):
        """Serves the child (connects, log lines answered) until done() holds."""
        end = time.monotonic() + seconds
        while not done():
            left = end - time.monotonic()
            if left <= 0:
                return False
            waiting = [p.listener for p in (manager, player) if p.conn is None]
            waiting += [p.conn for p in (manager, player) if p.conn is not None]
            ready, _, _ = select.select(waiting, [], [], left)
            for r in ready:
                p = manager if r in (manager.listener, manager.conn) else player
                if r is p.listener:
                    p.inbound()
                    continue
                m = p.recv()
                if m is None:
                    return False
                kind, msg_id, category, command, payload = m
                if category == 0 and command == 0:
                    p.open_outbound()
                elif kind == 2:
                    p.send(peer.message(1, msg_id, category, command))
                else:
                    replies[msg_id] = m
        return True

    answered = False
    try:
        if not serve_until(lambda: manager.out is not None, 20):
            raise RuntimeError("the child never connected")
        created = request(manager, 1, 0, rk_archive.encode("str", PLAYER_PIPE.encode()))
        if not serve_until(lambda: created in replies and player.out is not None, 20):
            raise RuntimeError("no player")
        answers = 0
        for kind, category, command, payload in steps:
            sent = request(player, category, command, payload, kind)
            answers += serve_until(lambda: sent in replies, 2)
        sys.stderr.write("pipe run: %d of %d hostile calls answered\n" % (answers, len(steps)))
        asked = request(player, 2, GET_PLAYER_ID, b"")
        answered = serve_until(lambda: asked in replies, 20)
    except (RuntimeError, OSError) as error:
        sys.stderr.write("pipe run: %s\n" % error)
    for p in (player, manager):
        for s in (p.out, p.conn, p.listener):
            if s is not None:
                s.close()
    try:
        status = process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        status = process.wait()
    shutil.rmtree(runtime, ignore_errors=True)
    if status < 0:
        os.kill(os.getpid(), -status)
    return 0 if answered and status == 0 else 1

# ---------------------------------------------------------------------- main

SURFACES_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "campaign_surfaces")


def load_surfaces():
    """The surface modules of SURFACES_DIR, in name order."""
    modules = []
    if not os.path.isdir(SURFACES_DIR):
        return modules
    for name in sorted(os.listdir(SURFACES_DIR)):
        if not name.endswith(".py") or name.startswith("_"):
            continue
        spec = importlib.util.spec_from_file_location("campaign_surface_" + name[:-3],
                                                      os.path.join(SURFACES_DIR, name))
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        modules.append(module)
    return modules


class SurfaceContext:
    """What a surface module needs to make its jobs."""

    def __init__(self, args, bin_dir, work, env):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.bin_dir = bin_dir
        self.work = work
        self.env = env
        self.source_dir = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        self.mutate_bytes = mutate_bytes
        self.mutate_text_numbers = mutate_text_numbers
        self.int_edges = INT_EDGES

    def folder(self, name):
        path = os.path.join(self.work, name)
        os.makedirs(path, exist_ok=True)
        return path


def positive(text):
    value = int(text)
    if value < 1:
        raise ValueError(text)
    return value


def refuse(why):
    sys.stderr.write("malformed-input-campaign.py: %s\n" % why)
    return 2


def main():
    surfaces = load_surfaces()
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", default=None)
    parser.add_argument("--jobs", type=positive, default=3)
    parser.add_argument("--media", type=int, default=1000)
    parser.add_argument("--assets", type=int, default=300)
    parser.add_argument("--playlists", type=int, default=100)
    parser.add_argument("--networks", type=int, default=500)
    parser.add_argument("--conv-networks", type=int, default=300)
    parser.add_argument("--host-images", type=int, default=200)
    parser.add_argument("--frame-mappings", type=int, default=100)
    parser.add_argument("--pipe-messages", type=int, default=200)
    parser.add_argument("--pipe-run", nargs=2, metavar=("CHILD", "CASE"), help=argparse.SUPPRESS)
    parser.add_argument("--timeout", type=float, default=30.0)
    parser.add_argument("--max-rss-mb", type=int, default=1024)
    parser.add_argument("--seed", type=int, default=61)
    parser.add_argument("--only", default=None,
                        help="comma-separated count options to run (e.g. media,networks); the others count 0")
    for surface in surfaces:
        parser.add_argument("--" + surface.NAME, type=int, default=surface.DEFAULT_COUNT)
    args = parser.parse_args()
    if args.only:
        chosen = {name.strip().replace("-", "_") for name in args.only.split(",")}
        for key, value in vars(args).items():
            if isinstance(value, int) and key not in chosen and key not in ("jobs", "max_rss_mb", "seed"):
                setattr(args, key, 0)
    if args.pipe_run:
        return pipe_run(*args.pipe_run)

    bin_dir = os.path.abspath(os.path.join(args.build, "bin"))
    if not os.path.isdir(bin_dir):
        return refuse("--build %s: no build folder (no bin/ in it)" % args.build)
    work = os.path.abspath(args.work or tempfile.mkdtemp(prefix="malformed-campaign-"))
    try:
        os.makedirs(work, exist_ok=True)
    except OSError as error:
        return refuse("--work %s: %s" % (work, "not a folder" if os.path.exists(work) else error.strerror))
    rng = random.Random(args.seed)
    env = dict(os.environ)
    env.setdefault("ASAN_OPTIONS", "halt_on_error=1:detect_leaks=1")
    env.setdefault("UBSAN_OPTIONS", "halt_on_error=1:print_stacktrace=1")
    max_rss_kb = args.max_rss_mb * 1024

    seeds_dir = os.path.join(work, "seeds")
    os.makedirs(seeds_dir, exist_ok=True)
    media_seeds = make_media_seeds(seeds_dir)
    hls_dir = os.path.join(seeds_dir, "hls")
    probe = os.path.join(bin_dir, "media_probe")
    decode = os.path.join(bin_dir, "media_decode")
    vorn = os.path.join(bin_dir, "vorn_run")

    jobs = []  # (kind, argv, keep-paths, check)

    def media_check(status, stdout):
        for line in stdout.decode("utf-8", "replace").splitlines():
            if line.startswith("format ") and "duration_us=-" in line and "duration_us=-1" not in line:
                return False
        return status in (0, 1)

    folder = os.path.join(work, "media")
    os.makedirs(folder, exist_ok=True)
    for i in range(args.media):
        seed = rng.choice(media_seeds)
        path = os.path.join(folder, "m%04d%s" % (i, os.path.splitext(seed)[1]))
        with open(path, "wb") as out:
            out.write(mutate_bytes(open(seed, "rb").read(), rng))
        jobs.append(("media_probe", [probe, "--packets", "--max-packets=2000", path], [path], media_check))
        jobs.append(("media_decode", [decode, "--count-only", "--max-frames=200", path], [path],
                     lambda status, stdout: status in (0, 1)))

    folder = os.path.join(work, "assets")
    os.makedirs(folder, exist_ok=True)
    seed_text = assets_seed(media_seeds)
    for i in range(args.assets):
        path = os.path.join(folder, "a%04d.xml" % i)
        with open(path, "wb") as out:
            out.write(mutate_assets(seed_text, rng))
        jobs.append(("assets", [probe, "--track", "--packets", "--max-packets=2000", path], [path], media_check))

    for i in range(args.playlists):
        path = mutate_playlist(hls_dir, i, rng)
        jobs.append(("playlist", [probe, "--packets", "--max-packets=2000", path], [path], media_check))

    folder = os.path.join(work, "networks")
    os.makedirs(folder, exist_ok=True)
    for i in range(args.networks):
        param, weights, data = mutate_network(rng)
        base = os.path.join(folder, "n%04d" % i)
        for suffix, content in ((".param", param), (".bin", weights), (".npy", data)):
            with open(base + suffix, "wb") as out:
                out.write(content)

        def vorn_check(status, stdout, out_path=base + ".out.npy"):
            if status != 0:
                return status in (1, 2)
            try:
                blob = open(out_path, "rb").read()
                return blob.startswith(b"\x93NUMPY")
            except OSError:
                return False

        jobs.append(("vorn_run", [vorn, base + ".param", base + ".bin", "data=" + base + ".npy", "--",
                                  "out=" + base + ".out.npy"], [base + ".param", base + ".bin", base + ".npy"],
                     vorn_check))

    for i in range(args.conv_networks):
        param, weights, data = mutate_conv_network(rng)
        base = os.path.join(folder, "c%04d" % i)
        for suffix, content in ((".param", param), (".bin", weights), (".npy", data)):
            with open(base + suffix, "wb") as out:
                out.write(content)

        def conv_check(status, stdout, out_path=base + ".out.npy"):
            if status != 0:
                return status in (1, 2)
            try:
                return open(out_path, "rb").read().startswith(b"\x93NUMPY")
            except OSError:
                return False

        jobs.append(("vorn_conv", [vorn, base + ".param", base + ".bin", "data=" + base + ".npy", "--",
                                   "out=" + base + ".out.npy"], [base + ".param", base + ".bin", base + ".npy"],
                     conv_check))

    folder = os.path.join(work, "host")
    os.makedirs(folder, exist_ok=True)
    standin = os.path.join(bin_dir, "messenger_standin")
    host = os.path.join(bin_dir, "VantelPlayer")
    for i in range(args.host_images):
        steps = host_image_steps(rng, folder, i)
        script = os.path.join(folder, "s%04d.steps" % i)
        with open(script, "w") as out:
            out.write(" ".join(steps) + "\n")

        def host_check(status, stdout):
            # Every call answered (the host never died nor hung), the last one too.
            lines = [l for l in stdout.decode("utf-8", "replace").splitlines() if l.startswith("call ")]
            return (status == 0 and lines and all("errCode=0" in l for l in lines) and
                    lines[-1].startswith("call ipc_getDurationMs"))

        jobs.append(("host_images", ["/bin/sh", "-c", '"$0" --child="$1" --rpc_timeout=20000 --stdin < "$2"',
                                     standin, host, script], [script], host_check))

    folder = os.path.join(work, "frames")
    os.makedirs(folder, exist_ok=True)
    clip = make_frame_clip(seeds_dir) if args.frame_mappings else None
    for i in range(args.frame_mappings):
        steps = frame_mapping_steps(rng, clip)
        script = os.path.join(folder, "f%04d.steps" % i)
        with open(script, "w") as out:
            out.write("\n".join(" ".join(line) for line in split_calls(steps)) + "\n")

        def frames_check(status, stdout):
            # Every call answered, the plain one too, and the host ended with 0
            # when the messenger went: it never died of a page the cut took.
            text = stdout.decode("utf-8", "replace")
            lines = [l for l in text.splitlines() if l.startswith("call ")]
            return (status == 0 and "child exited status=0" in text and lines and
                    all("errCode=0" in l for l in lines) and
                    any(l.startswith("call ipc_getDurationMs") for l in lines))

        # Each run's frame mapping is named after its own window, whose id the
        # stand-in claims exclusively: parallel runs never share an object.
        jobs.append(("frame_mappings", ["/bin/sh", "-c",
                                        '"$0" --child="$1" --rpc_timeout=20000 --frames="$2" '
                                        '--frame_window_size=%dx%d --stdin < "$3"' % FRAME_CLIP_SIZE,
                                        standin, host, os.path.join(folder, "f%04d" % i), script], [script],
                     frames_check))

    folder = os.path.join(work, "pipe")
    os.makedirs(folder, exist_ok=True)
    child = os.path.join(bin_dir, "mp_child")
    for i in range(args.pipe_messages):
        import pickle
        case = os.path.join(folder, "p%04d.case" % i)
        with open(case, "wb") as out:
            pickle.dump(pipe_messages_case(rng), out)
        jobs.append(("pipe_messages", [sys.executable, os.path.abspath(__file__), "--build", args.build,
                                       "--pipe-run", child, case], [case],
                     lambda status, stdout: status == 0))

    context = SurfaceContext(args, bin_dir, work, env)
    surface_kinds = []
    for surface in surfaces:
        count = getattr(args, surface.NAME.replace("-", "_"))
        if count:
            surface_kinds += surface.KINDS
            surface.add_jobs(context, count, random.Random("%d/%s" % (args.seed, surface.NAME)), jobs)

    # A driver the build lacks would end every run of its kind with an
    # exception inside the pool: it is named before anything runs.
    missing = sorted({a for _, argv, _, _ in jobs for a in argv
                      if isinstance(a, str) and a.startswith(bin_dir + os.sep) and not os.path.exists(a)})
    if missing:
        return refuse("the build lacks %s (build those targets first)" % ", ".join(missing))

    counts = {}
    failed_dir = os.path.join(work, "failed")
    os.makedirs(failed_dir, exist_ok=True)

    def execute(job):
        kind, argv, keep, check = job
        outcome, status, stdout, stderr = run_one(argv, args.timeout, max_rss_kb, env)
        if outcome == "ok" and (status not in (0, 1, 2) or not check(status, stdout)):
            outcome = "crash" if status not in (0, 1, 2) else "wrong"
        return kind, outcome, argv, keep, stderr

    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for kind, outcome, argv, keep, stderr in pool.map(execute, jobs):
            counts.setdefault(kind, {}).setdefault(outcome, 0)
            counts[kind][outcome] += 1
            if outcome != "ok":
                for path in keep:
                    shutil.copy(path, failed_dir)
                with open(os.path.join(failed_dir, "failures.txt"), "a") as log:
                    log.write("%s %s: %s\n%s\n" % (kind, outcome, " ".join(argv), stderr[-2000:].decode("utf-8",
                                                                                                          "replace")))
    elapsed = time.monotonic() - started
    report = ["campaign in %s, %.0f s, load %s" % (work, elapsed, " ".join("%.2f" % v for v in os.getloadavg()))]
    total_bad = 0
    for kind in ("media_probe", "media_decode", "assets", "playlist", "vorn_run", "vorn_conv", "host_images",
                 "frame_mappings", "pipe_messages", *surface_kinds):
        c = counts.get(kind, {})
        runs = sum(c.values())
        bad = {k: c.get(k, 0) for k in ("crash", "hang", "wrong", "big")}
        total_bad += sum(bad.values())
        if not runs:
            continue
        report.append("%-12s runs=%d crashes=%d hangs=%d wrong=%d over-%dMB=%d" % (
            kind, runs, bad["crash"], bad["hang"], bad["wrong"], args.max_rss_mb, bad["big"]))
    problem = write_lines(report)
    if problem:
        # A summary that did not get out must not pass for a clean run.
        return refuse("cannot write the summary (the runs' failures are in %s): %s" % (failed_dir, problem))
    return 1 if total_bad else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except subprocess.CalledProcessError as error:
        # Only the seed inputs are made with checked runs.
        how = "died of signal %d" % -error.returncode if error.returncode < 0 else "ended with %d" % error.returncode
        sys.exit("malformed-input-campaign.py: cannot make the seed inputs: %s %s" % (error.cmd[0], how))

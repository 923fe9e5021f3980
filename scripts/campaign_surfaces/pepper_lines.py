"""pepper_host command lines: sessions against the live-stream plug-in's test
build, each with one to four lines made hostile.

A session loads the plug-in (the product, which draws, beside the fake live
SDK, or the recording test double), makes instances, sends page messages, views,
ticks, runs, loses contexts, writes pictures, destroys and shuts down. The
mutants give fields the wrong JSON type, numbers at the edges of their ranges
(handles and times near their ends), nesting far past the reader's limit,
lines cut or with flipped bytes, commands repeated or swapped (a second
creation on a live handle), and views of any size. Every session ends with a
plain "vars", which must be answered: the host neither died nor stopped
reading. Lines that name files (load, png) are mutated only through their
other fields, and the host runs in the job's own folder with relative picture
paths, so a mutant cannot write outside it. The fake live SDK's control
command ("sdk") is test tooling of its own and is left out.
"""
import json
import os

NAME = "pepper-lines"
DEFAULT_COUNT = 2000
KINDS = ["pepper_lines"]

# Values of every JSON type and at the edges of the host's ranges.
HOSTILE_VALUES = [
    None, True, False, 0, -1, 1, 2, 3, 2147483647, -2147483648, 2147483648, 4294967296, 9223372036854775807,
    -9223372036854775808, 18446744073709551615, 1e300, -1e300, 1.5, 0.5, "", "1", "x" * 300, [], [1], [[1, 2]],
    [["a"]], [[None, None]], {}, {"a": 1}, {"command": "getFps"}, 4097, 4096, 100000, -5,
]
COMMANDS = ["load", "interface", "create", "view", "message", "run", "hold", "release", "destroy", "shutdown",
            "mapped", "vars", "tick", "picture", "png", "lose", "nothing", ""]
PAGE_MESSAGES = [
    {"command": "initPlayer", "player_id": 1, "config": "{\"playUrl\":\"http://h/a.flv\",\"mode\":1}"},
    {"command": "initPlayer", "config": "{}"},
    {"command": "getFps"},
    {"command": "startPlay"},
    {"command": "stopPlay"},
    {"command": "setMute", "mute": True},
    {"command": "updatePlayer", "config": "{\"playUrl\":\"http://h/b.flv\"}"},
    {"command": "destroy"},
    {"command": 5},
    {"nothing": {"deep": {"er": 1}}},
]


def nested(depth, rng):
    opener, closer = rng.choice([("[", "]"), ('{"a":', "}")])
    return opener * depth + "1" + closer * depth


def seed_session(rng, plugin):
    """A plain session: a list of commands (dicts)."""
    lines = [{"cmd": "load", "path": plugin}]
    handles = [1, 2]
    embed = rng.choice(["liveplayer", "livepusher", "other"])
    for handle in handles:
        lines.append({"cmd": "create", "instance": handle, "attrs": [["embed-type", embed], ["id", str(handle)]]})
    lines.append({"cmd": "view", "instance": 1, "width": rng.choice([64, 320, 2]), "height": rng.choice([48, 240, 1])})
    lines.append({"cmd": "run"})
    for _ in range(rng.randint(2, 6)):
        choice = rng.random()
        handle = rng.choice(handles)
        if choice < 0.35:
            lines.append({"cmd": "message", "instance": handle, "value": rng.choice(PAGE_MESSAGES)})
        elif choice < 0.45:
            lines.append({"cmd": "tick", "ms": rng.choice([0, 1, 40, 1000])})
        elif choice < 0.55:
            lines.append({"cmd": "view", "instance": handle, "width": rng.randint(1, 400),
                          "height": rng.randint(1, 300)})
        elif choice < 0.65:
            lines.append({"cmd": "lose", "instance": handle})
        elif choice < 0.75:
            lines.append({"cmd": "picture", "instance": handle})
        elif choice < 0.8:
            lines.append({"cmd": "png", "instance": handle, "path": "p%d.png" % handle})
        elif choice < 0.85:
            lines.append({"cmd": rng.choice(["hold", "release", "vars"])})
        elif choice < 0.9:
            lines.append({"cmd": "interface", "name": rng.choice(["PPP_Instance;1.1", "PPP_Graphics_3D;1.0", "x"])})
        else:
            lines.append({"cmd": "mapped", "name": "libpelora.so"})
        lines.append({"cmd": "run"})
    if rng.random() < 0.5:
        lines.append({"cmd": "destroy", "instance": rng.choice(handles)})
    if rng.random() < 0.3:
        lines.append({"cmd": "shutdown"})
    return lines


def mutate_command(command, rng):
    """One command made hostile; a text line (JSON or not)."""
    command = dict(command)
    names_file = command.get("cmd") in ("load", "png")
    choice = rng.random()
    if choice < 0.4:
        # A field, present or new, of the wrong type or at an edge.
        field = rng.choice([k for k in command if k not in ("cmd", "path")] +
                           ["instance", "ms", "width", "height", "attrs", "value", "name", "withhold", "x", "y"])
        command[field] = rng.choice(HOSTILE_VALUES)
    elif choice < 0.5:
        command["cmd"] = rng.choice(COMMANDS + [rng.choice(HOSTILE_VALUES)])
        if command["cmd"] in ("load", "png"):
            command.pop("path", None)
    elif choice < 0.6:
        field = rng.choice(["value", "attrs", "instance", "cmd", "withhold"])
        return json.dumps(command)[:-1] + ', "%s": %s}' % (field, nested(rng.choice([50, 255, 256, 257, 5000,
                                                                                      200000]), rng))
    elif choice < 0.65:
        return rng.choice(["5", "[]", "null", '"text"', "{", "}", '{"cmd":', nested(rng.choice([300, 100000]), rng)])
    text = json.dumps(command)
    if names_file:
        # Its file name stays; only the numbers may move.
        command["instance"] = rng.choice(HOSTILE_VALUES[:16])
        return json.dumps(command)
    if choice < 0.85:
        return rng.choice(["", " "]) + text.replace(": ", ":").replace(", ", " , ")
    return None  # the caller's byte mutation


def add_jobs(context, count, rng, jobs):
    host = os.path.join(context.bin_dir, "pepper_host")
    folder = context.folder("pepper_lines")
    # The product plug-in draws (its instances make 3D contexts); it looks for
    # the live SDK beside itself, so it is linked into a folder with the fake.
    # The test double records what reaches it.
    product = context.folder(os.path.join("pepper_lines", "product"))
    for name, target in (("libcorvane_liveplayer.so", os.path.join(context.bin_dir, "libcorvane_liveplayer.so")),
                         ("libpelora.so", os.path.join(context.build, "tests", "libpelora.so"))):
        link = os.path.join(product, name)
        if not os.path.lexists(link):
            os.symlink(target, link)
    plugins = [os.path.join(product, "libcorvane_liveplayer.so"),
               os.path.join(context.build, "tests", "libcorvane_liveplayer.so")]
    for i in range(count):
        session = seed_session(rng, rng.choice(plugins))
        lines = [json.dumps(command) for command in session]
        for _ in range(rng.randint(1, 4)):
            at = rng.randrange(len(lines))
            choice = rng.random()
            if choice < 0.1:
                # The same command again: a second creation on a live handle,
                # a second load, a destroy twice.
                lines.insert(at, lines[at])
                continue
            if choice < 0.15:
                lines.insert(at, json.dumps(rng.choice(session)))
                continue
            try:
                command = json.loads(lines[at])
            except (ValueError, RecursionError):
                command = None
            mutated = mutate_command(command, rng) if isinstance(command, dict) else None
            if mutated is None:
                if '"path"' in lines[at]:
                    continue
                mutated = context.mutate_bytes(lines[at].encode("latin-1"), rng).decode("latin-1")
                mutated = mutated.replace("\n", " ").replace("\r", " ")
            lines[at] = mutated
        lines.append(json.dumps({"cmd": "vars"}))
        job = context.folder(os.path.join("pepper_lines", "s%04d" % i))
        script = os.path.join(folder, "s%04d.lines" % i)
        with open(script, "w", encoding="latin-1") as out:
            out.write("\n".join(lines) + "\n")

        def check(status, stdout):
            # Every line read: the last answer is the closing "vars" (or a
            # "quit" a mutant made), and standard output is JSON lines alone.
            answers = []
            for line in stdout.decode("utf-8", "replace").splitlines():
                try:
                    answers.append(json.loads(line))
                except (ValueError, RecursionError):
                    return False
            if status != 0 or not answers or not all(isinstance(a, dict) for a in answers):
                return False
            last = answers[-1]
            return last.get("event") == "done" and last.get("cmd") in ("vars", "quit")

        jobs.append(("pepper_lines",
                     ["/usr/bin/env", "XDG_DATA_HOME=" + job, "VANTEL_DEBUG_LOG=" + os.path.join(job, "debug.txt"),
                      "FAKE_LIVE_SDK_LOG=" + os.path.join(job, "fake.jsonl"),
                      "/bin/sh", "-c", 'cd "$2" && exec "$0" < "$1"', host, script, job], [script], check))

"""Skin packages and their markup: hostile packages and windows.

Seeds are the demo program's skin folder (tools/toolkit_demo/skin), packed at
run time with the package format's Python writer (zp_pack.py). Three kinds:

  skin_pack_cat   the packed skin with its bytes mutated (header, tables,
                  chunk tables, lying sizes), read with `skin_pack cat` of
                  the window markup
  skin_render     the same mutated packages shown and rendered by
                  `toolkit_demo --render`
  skin_markup     the window markup mutated and packed again, shown and
                  rendered by `toolkit_demo --render`: numbers of sizes,
                  positions and paddings set to edges (2^31, the markup and
                  window bounds just inside and outside), controls repeated
                  and nested, long label texts, markup just inside and
                  outside the size cap, and a small package whose markup
                  inflates to hundreds of megabytes

skin_pack's status 3 (not a package) is taken as the failure it documents;
toolkit_demo may end 0 (with its "rendered" and "open" lines), 1 (no window
could be made) or 2 (a bad package or markup file), never otherwise.
"""
import importlib.util
import os
import re

NAME = "skin-packages"
DEFAULT_COUNT = 300
KINDS = ["skin_pack_cat", "skin_render", "skin_markup"]

MARKUP = "demo\\main.xml"
# Just inside and outside the bounds the toolkit names: markup numbers stop at
# 2^20, windows at the screens (1920 x 1080 here), markup text at 4 MiB.
EDGES = ["1048576", "1048577", "-1048577", "1920", "1921", "1080", "1081", "16384", "16385", "100000", "30000"]
MARKUP_CAP = 4 << 20


def _zp_pack(source_dir):
    path = os.path.join(source_dir, "ui", "toolkit", "package", "testing", "zp_pack.py")
    spec = importlib.util.spec_from_file_location("campaign_zp_pack", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def _skin_files(source_dir):
    """(name, bytes) of every file of the demo skin, names with '\\'."""
    root = os.path.join(source_dir, "tools", "toolkit_demo", "skin")
    files = []
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                files.append((os.path.relpath(path, root).replace(os.sep, "\\"), f.read()))
    return sorted(files)


def _pack(zp, path, files, markup=None, chunk=262144):
    packed = []
    for name, data in files:
        if markup is not None and name == MARKUP:
            data = markup
        packed.append(("stored" if name.endswith(".png") else "compressed", name, data))
    zp.pack(path, packed, chunk)


def _value(rng, edges):
    """One attribute value: a number, a pair or a rectangle of edges."""
    parts = rng.choice([1, 2, 2, 4, 4])
    return ",".join(rng.choice(edges) for _ in range(parts))


def _mutate_markup(text, rng, edges):
    choice = rng.random()
    if choice < 0.45:
        # Attribute values of sizes, positions and paddings set to edges.
        attributes = list(re.finditer(r'(\w+)="([-0-9, ]*)"', text))
        for _ in range(rng.randint(1, 4)):
            if not attributes:
                break
            m = rng.choice(attributes)
            text = text[:m.start(2)] + _value(rng, edges) + text[m.end(2):]
            attributes = list(re.finditer(r'(\w+)="([-0-9, ]*)"', text))
        return text.encode()
    if choice < 0.6:
        # A control attribute that may not be there yet, at an edge.
        name = rng.choice(["padding", "pos", "width", "height", "inset", "minwidth", "maxheight", "size",
                           "mininfo", "maxinfo", "roundcorner", "sepheight", "itemheight"])
        tags = [m.end() for m in re.finditer(r"<(Label|Control|Button|ColumnLayout|RelativeLayout|Window)\b", text)]
        at = rng.choice(tags)
        return (text[:at] + ' %s="%s"' % (name, _value(rng, edges)) + text[at:]).encode()
    if choice < 0.7:
        # Many controls: sums over children.
        copies = rng.choice([100, 1000, 3000])
        extent = rng.choice(["1048576", "2147483647", "100"])
        block = '<Control width="%s" height="%s" padding="0,%s,0,0"/>' % (extent, extent, extent)
        rows = '<VerticalLayout width="200" height="100" layout_gravity="left top">%s</VerticalLayout>' % (
            block * copies)
        return text.replace("</RelativeLayout>", rows + "</RelativeLayout>").encode()
    if choice < 0.78:
        # A long label text, cut with an ellipsis or wrapped.
        length = rng.choice([1000, 100000, 1000000])
        words = rng.choice(["x", "word "])
        label = '<Label text="%s" width="150" height="40" endellipsis="%s" multiline="%s" layout_gravity="left top"/>'
        return text.replace("</RelativeLayout>", label % ((words * length)[:length], rng.choice(["true", "false"]),
                                                          rng.choice(["true", "false"])) + "</RelativeLayout>").encode()
    if choice < 0.82:
        # Deep nesting.
        depth = rng.choice([200, 300])
        return text.replace("</RelativeLayout>", "<VerticalLayout>" * depth + "</VerticalLayout>" * depth +
                            "</RelativeLayout>").encode()
    if choice < 0.86:
        # Markup padded to the cap, or one byte past it.
        data = text.encode()
        target = MARKUP_CAP + rng.choice([0, 1])
        return data + b" " * (target - len(data))
    if choice < 0.87:
        # A small package whose markup inflates to 200 MiB.
        data = text.encode()
        return data + b" " * ((200 << 20) - len(data))
    return _mutate_bytes_of(text.encode(), rng)


_mutate_bytes_of = None


def add_jobs(context, count, rng, jobs):
    global _mutate_bytes_of
    _mutate_bytes_of = context.mutate_bytes
    zp = _zp_pack(context.source_dir)
    files = _skin_files(context.source_dir)
    markup = dict(files)[MARKUP].decode()
    folder = context.folder("skin_packages")
    seed = os.path.join(folder, "seed.vqz")
    _pack(zp, seed, files)
    small_chunks = os.path.join(folder, "seed-chunks.vqz")
    _pack(zp, small_chunks, files, chunk=4096)
    seeds = []
    for path in (seed, small_chunks):
        with open(path, "rb") as f:
            seeds.append(f.read())
    edges = list(context.int_edges) + EDGES
    skin_pack = os.path.join(context.bin_dir, "skin_pack")
    demo = os.path.join(context.bin_dir, "toolkit_demo")
    fonts = "FONTCONFIG_FILE=" + os.path.join(context.source_dir, "platform", "fonts", "testing", "fonts.conf")

    def cat_check(status, stdout):
        return status in (0, 1)

    def demo_check(status, stdout):
        lines = stdout.decode("utf-8", "replace").splitlines()
        if status == 0:
            # A window that shows is rendered and stays open (no step closes it).
            return any(line.startswith("rendered ") for line in lines) and lines[-1:] == ["open"]
        return status in (1, 2)

    for i in range(count):
        base = os.path.join(folder, "s%05d" % i)
        kind = KINDS[i % 3]
        package = base + ".vqz"
        if kind == "skin_markup":
            _pack(zp, package, files, _mutate_markup(markup, rng, edges), chunk=rng.choice([4096, 262144]))
        else:
            with open(package, "wb") as f:
                f.write(context.mutate_bytes(rng.choice(seeds), rng))
        if kind == "skin_pack_cat":
            argv = ["/bin/sh", "-c", '"$0" cat "$1" "$2" > /dev/null; s=$?; [ $s -eq 3 ] && exit 1; exit $s',
                    skin_pack, package, MARKUP]
            jobs.append((kind, argv, [package], cat_check))
        else:
            argv = ["/usr/bin/env", fonts, demo, "--package=" + package, "--render=" + base + ".png"]
            jobs.append((kind, argv, [package], demo_check))

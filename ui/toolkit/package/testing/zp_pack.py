#!/usr/bin/python3
"""The skin package format written again from its description, for tests.

  zp_pack.py pack OUT [--chunk=N] [--entry-size=N] [--raw-tables] MODE:NAME=PATH ...
      MODE is "stored" or "compressed"; a compressed file is one scrambled
      zlib stream when it fits one chunk (N, default 262144), else a chunk
      table and one stream per chunk (a chunk that does not shrink is raw).
  zp_pack.py list PKG      name, uncompressed, stored, flags (hex) per entry
  zp_pack.py cat PKG NAME  the file's bytes, found by the name's hash
  zp_pack.py extract PKG DIR
      every live file to DIR, its name's '\\' taken as a folder separator

Exit 1 when a file is missing, 3 when the package does not read.
"""
import os
import struct
import sys
import zlib

SCRAMBLE_KEY = 0xA5
HEADER = struct.Struct("<4s4sIIQQIIIIII")  # up to the entry size at 52
ENTRY = struct.Struct("<QQIIIIQII")
DELETED, COMPRESSED = 1, 2


def name_hash(name):
    h = 0
    units = name.encode("utf-16-le")
    for i in range(0, len(units), 2):
        u = units[i] | units[i + 1] << 8
        if u == 0x5C:
            u = 0x2F
        if 0x41 <= u <= 0x5A:
            u += 0x20
        h = (h * 131 + u) % (1 << 64)
    return h


def scramble(data):
    return bytes(b ^ SCRAMBLE_KEY for b in data)


def pack(out, files, chunk=262144, entry_size=48, raw_tables=False):
    data = b""
    entries = []
    for mode, name, contents in files:
        offset = 128 + len(data)
        flags = 0
        if mode == "stored":
            stored = contents
        else:
            flags = COMPRESSED
            count = (len(contents) + chunk - 1) // chunk
            pieces = []
            for i in range(count):
                plain = contents[i * chunk:(i + 1) * chunk]
                packed = zlib.compress(plain)
                pieces.append(scramble(packed) if len(packed) < len(plain) else plain)
            if count == 1 and len(pieces[0]) == len(contents):
                flags = 0  # a single chunk that did not shrink is a stored file
            table = b""
            if count >= 2:
                at = 4 * count
                for piece in pieces:
                    table += struct.pack("<I", at)
                    at += len(piece)
            stored = table + b"".join(pieces)
        data += stored
        record = ENTRY.pack(offset, name_hash(name), len(stored), len(contents), flags, 0, 0, len(stored), 0)
        entries.append(record + b"\0" * (entry_size - 48))
    table = b"".join(entries)
    text = "".join(name + "\n" for _, name, _ in files).encode("utf-16-le")
    stored_table = table if raw_tables or not table else zlib.compress(table)
    stored_text = text if raw_tables or not text else zlib.compress(text)
    table_at = 128 + len(data)
    header = HEADER.pack(b"ypqv", b"1000", 128, len(files), table_at, table_at + len(stored_table),
                         len(stored_table), len(stored_text), len(text), chunk, 0, entry_size)
    with open(out, "wb") as f:
        f.write(header + b"\0" * (128 - len(header)) + data + stored_table + stored_text)


class Package:
    def __init__(self, blob):
        if len(blob) < 128:
            raise ValueError("shorter than a header")
        (magic, _version, header_size, count, table_at, names_at, table_stored, names_stored, names_size,
         self.chunk, _reserved, entry_size) = HEADER.unpack_from(blob)
        if magic != b"ypqv" or header_size != 128 or self.chunk < 4096:
            raise ValueError("not a package")
        entry_size = entry_size or 48
        if entry_size < 48 or table_at + table_stored > len(blob) or names_at + names_stored > len(blob):
            raise ValueError("bad header")
        self.blob = blob
        table = self._table(table_at, table_stored, count * entry_size)
        text = self._table(names_at, names_stored, names_size).decode("utf-16-le") if count else ""
        lines = text.split("\n")
        self.entries = []
        for i in range(count):
            fields = ENTRY.unpack_from(table, i * entry_size)
            name = lines[i] if i < len(lines) else ""
            self.entries.append((name,) + fields)

    def _table(self, at, stored, size):
        raw = self.blob[at:at + stored]
        data = raw if stored == size else zlib.decompress(raw)
        if len(data) != size:
            raise ValueError("table of the wrong size")
        return data

    def find(self, name):
        h = name_hash(name)
        for entry in self.entries:
            if entry[2] == h and not entry[5] & DELETED:
                return entry
        return None

    def contents(self, entry):
        _, offset, _, stored, size, flags, chunk, _, _, _ = entry
        data = self.blob[offset:offset + stored]
        if not flags & COMPRESSED:
            return data
        if stored == 0:
            return b""
        chunk = chunk or self.chunk
        count = (size + chunk - 1) // chunk
        if count < 2:
            return zlib.decompress(scramble(data))
        starts = list(struct.unpack_from("<%dI" % count, data))
        out = b""
        for i, start in enumerate(starts):
            end = starts[i + 1] if i + 1 < count else stored
            plain = chunk if i + 1 < count or size % chunk == 0 else size % chunk
            piece = data[start:end]
            out += piece if len(piece) == plain else zlib.decompress(scramble(piece))
        return out


def main(argv):
    if len(argv) >= 3 and argv[1] == "pack":
        chunk, entry_size, raw, files = 262144, 48, False, []
        for arg in argv[3:]:
            if arg.startswith("--chunk="):
                chunk = int(arg[8:])
            elif arg.startswith("--entry-size="):
                entry_size = int(arg[13:])
            elif arg == "--raw-tables":
                raw = True
            else:
                mode, rest = arg.split(":", 1)
                name, path = rest.split("=", 1)
                with open(path, "rb") as f:
                    files.append((mode, name, f.read()))
        pack(argv[2], files, chunk, entry_size, raw)
        return 0
    try:
        with open(argv[2], "rb") as f:
            package = Package(f.read())
    except (OSError, ValueError, zlib.error, struct.error, IndexError) as e:
        print("zp_pack: %s" % e, file=sys.stderr)
        return 3
    if argv[1] == "list":
        for name, _, _, stored, size, flags, *_ in package.entries:
            print("%s\t%d\t%d\t%x" % (name, size, stored, flags))
        return 0
    if argv[1] == "cat":
        entry = package.find(argv[3])
        if entry is None:
            return 1
        sys.stdout.buffer.write(package.contents(entry))
        return 0
    if argv[1] == "extract":
        for entry in package.entries:
            if entry[5] & DELETED:
                continue
            path = os.path.join(argv[3], *entry[0].split("\\"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(package.contents(entry))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

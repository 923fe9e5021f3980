"""Files the engine's test scripts write, whole or not at all.

A script that fails half-way (a full disk, a file size limit) must not cost
the user the file it was replacing: a regular file, or a new one, is written
under a temporary name beside it and renamed over the old one only once every
byte is written, keeping the old one's permissions (through a symbolic link,
its target is replaced). A file in a folder that takes no new file, and
anything that is no regular file (a device, a FIFO), is written in place.
Every failure is an OSError naming the file.
"""
import os
import stat
import tempfile


def _named(error, path):
    """`error` naming `path`, the file the caller asked for."""
    error.filename = path
    return error


def _write_in_place(path, data):
    try:
        with open(path, "wb") as f:
            f.write(data)
    except OSError as e:
        raise _named(e, path)


def write_whole(path, data):
    try:
        old = os.stat(path)
    except FileNotFoundError:
        old = None
    if old is not None and not stat.S_ISREG(old.st_mode):
        _write_in_place(path, data)
        return
    target = os.path.realpath(path) if old is not None else path
    try:
        fd, temporary = tempfile.mkstemp(dir=os.path.dirname(target) or ".", prefix=os.path.basename(target) + ".tmp-")
    except PermissionError as e:
        if old is None:
            raise _named(e, path)
        _write_in_place(target, data)
        return
    except OSError as e:
        raise _named(e, path)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        if old is not None:
            os.chmod(temporary, stat.S_IMODE(old.st_mode))
        else:
            # What a new file gets from open(): 0666 less the umask.
            umask = os.umask(0)
            os.umask(umask)
            os.chmod(temporary, 0o666 & ~umask)
        os.replace(temporary, target)
    except BaseException as e:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        if isinstance(e, OSError):
            raise _named(e, path)
        raise


def read_within(path, limit):
    """The bytes of `path`, at most `limit` + 1 of them: a caller that wants a
    size exactly can tell a larger file, a pipe or /dev/zero, without reading
    it to its end."""
    with open(path, "rb") as f:
        return f.read(limit + 1)

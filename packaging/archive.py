#!/usr/bin/env python3
"""Writes a staged install tree into a .tar.gz or .zip that is the same byte
for byte whoever builds it, wherever and whenever: members sorted by name
under one top folder, owner root, modes 0755 for folders and programs and
0644 for the rest, and every time stamp set to SOURCE_DATE_EPOCH (or 0).

    archive.py STAGED_TREE TOP_FOLDER OUTPUT.tar.gz|OUTPUT.zip
"""

import gzip
import io
import os
import sys
import tarfile
import time
import zipfile


def members(root):
    """(archive name, path, is folder) of everything below root, sorted."""
    found = []
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            found.append((os.path.relpath(path, root).replace(os.sep, "/"), path, os.path.isdir(path)))
    return sorted(found)


def mode(path, is_dir):
    return 0o755 if is_dir or os.access(path, os.X_OK) else 0o644


def write_tar_gz(entries, out, mtime):
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for name, path, is_dir in entries:
            info = tarfile.TarInfo(name)
            info.mtime, info.mode = mtime, mode(path, is_dir)
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            if is_dir:
                info.type = tarfile.DIRTYPE
                tar.addfile(info)
            else:
                info.size = os.path.getsize(path)
                with open(path, "rb") as f:
                    tar.addfile(info, f)
    with open(out, "wb") as f, gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=f, mtime=mtime) as gz:
        gz.write(data.getvalue())


def write_zip(entries, out, mtime):
    stamp = time.gmtime(max(mtime, 315532800))[:6]  # zip time starts in 1980
    with zipfile.ZipFile(out, "w") as z:
        for name, path, is_dir in entries:
            info = zipfile.ZipInfo(name + "/" if is_dir else name, stamp)
            info.create_system = 3  # Unix, so that the modes below are read
            info.external_attr = (mode(path, is_dir) | (0o040000 if is_dir else 0o100000)) << 16
            if is_dir:
                info.external_attr |= 0x10  # MS-DOS folder flag
                z.writestr(info, b"")
            else:
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as f:
                    z.writestr(info, f.read(), compresslevel=9)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    root, top, out = sys.argv[1:]
    mtime = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
    entries = [(top, root, True)] + [(f"{top}/{name}", path, is_dir) for name, path, is_dir in members(root)]
    if out.endswith(".zip"):
        write_zip(entries, out, mtime)
    elif out.endswith(".tar.gz"):
        write_tar_gz(entries, out, mtime)
    else:
        sys.exit(f"archive.py: {out}: neither .tar.gz nor .zip")


if __name__ == "__main__":
    main()

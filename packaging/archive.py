#!/usr/bin/env python3
"""Writes a staged install tree into a package that is the same byte for byte
whoever builds it, wherever and under whatever umask: members sorted by
name, owner root, modes 0755 for folders and programs and 0644 for the rest,
every time stamp set to SOURCE_DATE_EPOCH (or 0).

    archive.py TREE TOP_FOLDER OUT.tar.gz|OUT.zip
    archive.py TREE CONTROL_FILE OUT.deb

A .tar.gz or .zip holds the tree in one top folder. A .deb holds it below
/usr, with md5sums and the control file given, to which Installed-Size is
added and in which ${shlibs:Depends} becomes what dpkg-shlibdeps finds that
bin/lastdigit needs.
"""

import gzip
import hashlib
import io
import os
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

MTIME = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))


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


def read(path):
    with open(path, "rb") as f:
        return f.read()


def tar_gz(entries):
    """A .tar.gz of (name, path or None for bytes, is folder, bytes) entries."""
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for name, path, is_dir, content in entries:
            info = tarfile.TarInfo(name)
            info.mtime = MTIME
            info.mode = 0o644 if path is None else mode(path, is_dir)
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            if is_dir:
                info.type = tarfile.DIRTYPE
                tar.addfile(info)
            else:
                info.size = len(content)
                tar.addfile(info, io.BytesIO(content))
    return gzip.compress(data.getvalue(), compresslevel=9, mtime=MTIME)


def with_content(entries):
    return [(name, path, is_dir, b"" if is_dir else read(path)) for name, path, is_dir in entries]


def write_zip(entries, out):
    stamp = time.gmtime(max(MTIME, 315532800))[:6]  # zip time starts in 1980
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
                z.writestr(info, read(path), compresslevel=9)


def shlibs_depends(program):
    """Depends of a dynamically linked program, from dpkg-shlibdeps."""
    with tempfile.TemporaryDirectory() as work:
        os.mkdir(os.path.join(work, "debian"))
        open(os.path.join(work, "debian", "control"), "w").close()
        out = subprocess.run(["dpkg-shlibdeps", "-O", os.path.abspath(program)], cwd=work, check=True,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    return out.strip().partition("shlibs:Depends=")[2]


def write_deb(root, control, out):
    tree = members(root)
    files = [(name, path) for name, path, is_dir in tree if not is_dir]
    # Installed-Size in KiB as du counts it: each file rounded up, one per folder.
    size = sum((os.path.getsize(path) + 1023) // 1024 for _, path in files) + sum(1 for t in tree if t[2])
    fields = read(control).decode().replace("Description:", f"Installed-Size: {size}\nDescription:", 1)
    if "${shlibs:Depends}" in fields:
        fields = fields.replace("${shlibs:Depends}", shlibs_depends(os.path.join(root, "bin", "lastdigit")))
    md5sums = "".join(f"{hashlib.md5(read(path)).hexdigest()}  usr/{name}\n" for name, path in files)
    control_tar = tar_gz([("./", None, True, b""), ("./control", None, False, fields.encode()),
                          ("./md5sums", None, False, md5sums.encode())])
    data_tar = tar_gz(with_content([("./", root, True), ("./usr/", root, True)] +
                                   [(f"./usr/{name}" + ("/" if is_dir else ""), path, is_dir)
                                    for name, path, is_dir in tree]))
    with open(out, "wb") as f:
        f.write(b"!<arch>\n")
        for name, content in (("debian-binary", b"2.0\n"), ("control.tar.gz", control_tar),
                              ("data.tar.gz", data_tar)):
            f.write(f"{name:<16}{MTIME:<12}{0:<6}{0:<6}{'100644':<8}{len(content):<10}`\n".encode())
            f.write(content + (b"\n" if len(content) % 2 else b""))


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    root, second, out = sys.argv[1:]
    if out.endswith(".deb"):
        write_deb(root, second, out)
        return
    entries = [(second, root, True)] + [(f"{second}/{name}", path, is_dir) for name, path, is_dir in members(root)]
    if out.endswith(".zip"):
        write_zip(entries, out)
    elif out.endswith(".tar.gz"):
        with open(out, "wb") as f:
            f.write(tar_gz(with_content(entries)))
    else:
        sys.exit(f"archive.py: {out}: not a .tar.gz, .zip or .deb")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Makes the packages, the same byte for byte whoever builds them, wherever
and under whatever umask: members sorted, owner root, every time stamp
SOURCE_DATE_EPOCH (or 0), modes decided here: 0755 for folders and
programs (in a bin/ folder, *.exe), 0644 for the rest.

    pack.py --package PACKAGE TREE OUT_FOLDER [SOURCES]
    pack.py --source LIST TOP_FOLDER OUT.tar.gz [COMMIT]

--package makes, in one top folder, the .tar.gz or .zip of TREE (what
`cmake --install` put there, its modes set so) that the build's PACKAGE
file (cmake/package-files.cmake) names, and prints its name. A static
program's .tar.gz says in its notices, and in its name where not, whether
glibc's source (SOURCES/sources/) and lastdigit's (SOURCES/lastdigit_V.
orig.tar.gz) are beside it, where release/build-all put them. --source
makes the source archive of the files LIST names ("MODE PATH" a line,
MODE 755 or 644), with release/source-commit holding COMMIT where given.
"""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import textwrap
import time
import zipfile

MTIME = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))


def set_modes(root, mode_of):
    """Every folder below root 0755, every file as mode_of(its path below
    root) says."""
    for folder, _, files in os.walk(root):
        os.chmod(folder, 0o755)
        for name in files:
            path = os.path.join(folder, name)
            os.chmod(path, mode_of(os.path.relpath(path, root).replace(os.sep, "/")))


def program_mode(name):
    program = "bin" in name.split("/")[:-1] or name.endswith(".exe")
    return 0o755 if program else 0o644


def read(path):
    with open(path, "rb") as f:
        return f.read()


def tar_gz(root, top, out):
    """A .tar.gz of root's files, as they are there, in one top folder."""
    subprocess.run(["tar", "-c", "-C", root, "--format=gnu", "--sort=name", f"--mtime=@{MTIME}",
                    "--owner=root:0", "--group=root:0", f"--transform=s,^\\.,{top},", "-I", "gzip -9n",
                    "-f", out, "."], check=True)


def write_zip(entries, out):
    stamp = time.gmtime(max(MTIME, 315532800))[:6]  # zip time starts in 1980
    with zipfile.ZipFile(out, "w") as z:
        for name, perm, content in entries:
            is_dir = content is None
            info = zipfile.ZipInfo(name + "/" if is_dir else name, stamp)
            info.create_system = 3  # Unix, so that the modes below are read
            info.external_attr = (perm | (0o040000 if is_dir else 0o100000)) << 16
            if is_dir:
                info.external_attr |= 0x10  # MS-DOS folder flag
                z.writestr(info, b"")
            else:
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, content, compresslevel=9)


def tree_entries(root, top):
    """Everything below root, sorted, in one top folder, as write_zip takes it."""
    found = []
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            found.append((os.path.relpath(path, root).replace(os.sep, "/"), path))
    return [(top, 0o755, None)] + [
        (f"{top}/{name}", stat.S_IMODE(os.stat(path).st_mode), None if os.path.isdir(path) else read(path))
        for name, path in sorted(found)]


def write_source(listing, top, out, commit=None):
    """The source archive of the listed files and the commit, copied with
    their listed modes."""
    with open(listing) as f:
        listed = dict(reversed(line.split(" ", 1)) for line in f.read().splitlines())
    with tempfile.TemporaryDirectory(dir=os.path.dirname(os.path.abspath(out))) as work:
        for path in listed:
            os.makedirs(os.path.join(work, os.path.dirname(path)), exist_ok=True)
            shutil.copyfile(path, os.path.join(work, path))
        if commit:
            os.makedirs(os.path.join(work, "release"), exist_ok=True)
            with open(os.path.join(work, "release", "source-commit"), "w") as f:
                f.write(f"{commit}\n")
            listed["release/source-commit"] = "644"
        set_modes(work, lambda path: int(listed[path], 8))
        tar_gz(work, top, out)


def sources_status(sources, glibc_version, version):
    """Whether glibc's source and lastdigit's are beside the package, by
    looking, and the notices' paragraph that says so."""
    src = f"sources/glibc-source_{glibc_version}_all.deb"
    own = f"lastdigit_{version}.orig.tar.gz"
    beside = False
    if sources and os.path.exists(os.path.join(sources, src)) and os.path.exists(os.path.join(sources, own)):
        fields = subprocess.run(["dpkg-deb", "-f", os.path.join(sources, src), "Package", "Version"],
                                capture_output=True)
        beside = fields.returncode == 0 and fields.stdout == f"Package: glibc-source\nVersion: {glibc_version}\n".encode()
    if beside:
        return True, ("This package's sources\n"
                      "  This package was released with those sources beside it, in its\n"
                      f"  release's folder:\n    {src}\n    {own}\n"
                      "  Whoever passes it on must pass those on with it.\n")
    return False, ("NOT FOR REDISTRIBUTION\n"
                   f"  This package was made without glibc's source,\n    {src[len('sources/'):]}\n"
                   "  beside it, which LGPL-2.1 section 6 requires of whoever passes on a\n"
                   "  program that embeds glibc. Use and test it, but do not pass it on.\n")


def write_package(package, tree, out, sources=None):
    with open(package) as f:
        fields = dict(line.split("=", 1) for line in f.read().splitlines())
    name = fields["name"]
    if fields.get("glibc_source") is not None:
        # The static program embeds glibc.
        beside, status = sources_status(sources, fields["glibc_source"], fields["version"])
        if fields.get("not_for_release"):
            # Whatever is beside it: the build itself says so.
            reason = f"This package is not for release: {fields['not_for_release']}. Use and test it, but do not pass it on."
            beside, status = False, "NOT FOR REDISTRIBUTION\n" + textwrap.fill(
                reason, 72, initial_indent="  ", subsequent_indent="  ") + "\n"
        if not beside:
            name += "-not-for-redistribution"
        notices = os.path.join(tree, "share", "doc", "lastdigit", "THIRD-PARTY-NOTICES")
        text = read(notices)
        at = text.find(b"\n==== ")
        if at < 0:
            sys.exit(f"pack.py: {notices} has no \"==== \" heading to put the sources' paragraph before")
        with open(notices, "wb") as f:
            f.write(text[:at] + status.encode() + text[at:])
    set_modes(tree, program_mode)
    if fields["kind"] == "zip":
        write_zip(tree_entries(tree, name), os.path.join(out, name + ".zip"))
        return name + ".zip"
    tar_gz(tree, name, os.path.join(out, name + ".tar.gz"))
    return name + ".tar.gz"


def main():
    args = sys.argv[1:]
    if len(args) in (4, 5) and args[0] == "--package":
        print(write_package(*args[1:]))
    elif len(args) in (4, 5) and args[0] == "--source" and args[3].endswith(".tar.gz"):
        write_source(*args[1:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()

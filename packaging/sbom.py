#!/usr/bin/env python3
"""Writes the CycloneDX 1.5 SBOM of one package file: lastdigit at its
version, the package file's SHA-256, the program in it, and every part
linked into that program as the components record of its build names it
(packaging/components.cmake writes the record at configure time, from dpkg).

    sbom.py [--toolchain FILE] RECORD PACKAGE_FILE OUT.json
    sbom.py --rehash SBOM PACKAGE_FILE

PACKAGE_FILE is a .deb, .tar.gz or .zip. --toolchain adds the packages that
packaging/toolchain printed as the tools that made it. The output depends
on nothing else: no time stamp but SOURCE_DATE_EPOCH's, a serial number
derived from the content, keys sorted. --rehash rewrites an SBOM for its
package file changed since, as signing its programs changes a .zip: the
hashes of the file and of the program in it, and the serial number.
"""

import datetime
import hashlib
import io
import json
import os
import subprocess
import sys
import tarfile
import urllib.parse
import uuid
import zipfile

SCHEMA = "http://cyclonedx.org/schema/bom-1.5.schema.json"
# Fixed, so that the serial number of the same SBOM is always the same.
SERIAL_NAMESPACE = uuid.uuid5(uuid.NAMESPACE_URL, "urn:lastdigit:sbom")
REQUIRED = ("name", "licence", "linkage", "file", "package", "architecture", "version", "source",
            "source_version")


def die(message):
    sys.exit(f"sbom.py: {message}")


def quote(text):
    # A purl's parts are percent-encoded, "+" too; ":" needs no encoding.
    return urllib.parse.quote(text, safe=":")


def purl(kind, name, version, **qualifiers):
    tail = "&".join(f"{k}={quote(v)}" for k, v in sorted(qualifiers.items()) if v)
    return f"pkg:{kind}/{quote(name)}@{quote(version)}" + (f"?{tail}" if tail else "")


def deb_purl(name, version, arch, distro="", upstream=""):
    return purl("deb/debian", name, version, arch=arch, distro=distro, upstream=upstream)


def licences(expression):
    # A lone identifier is an SPDX id, which the schema checks against the
    # SPDX list; anything else is an expression.
    if all(c.isalnum() or c in ".-+" for c in expression):
        return [{"license": {"id": expression}}]
    return [{"expression": expression}]


def program_of(path):
    """(path in the package, bytes) of the program a package holds."""
    if path.endswith(".deb"):
        data = subprocess.run(["dpkg-deb", "--fsys-tarfile", path], check=True, stdout=subprocess.PIPE).stdout
        with tarfile.open(fileobj=io.BytesIO(data)) as tar:
            return "usr/bin/lastdigit", tar.extractfile("./usr/bin/lastdigit").read()
    if path.endswith(".tar.gz"):
        with tarfile.open(path) as tar:
            for member in tar.getmembers():
                if member.isfile() and member.name.endswith("/bin/lastdigit"):
                    return member.name, tar.extractfile(member).read()
    elif path.endswith(".zip"):
        with zipfile.ZipFile(path) as z:
            for name in z.namelist():
                if name.endswith("/lastdigit.exe"):
                    return name, z.read(name)
    die(f"{path}: no program lastdigit in it")


def deb_fields(path, *names):
    out = subprocess.run(["dpkg-deb", "-f", path, *names], check=True, stdout=subprocess.PIPE, text=True)
    fields = dict(line.split(": ", 1) for line in out.stdout.splitlines() if ": " in line)
    return [fields.get(name, "") for name in names]


def component(entry, distro):
    """A record entry as a CycloneDX component: the Debian package that holds
    the linked file, with the source package it came from as the purl's
    upstream qualifier (which scanners match advisories by) and as its
    pedigree."""
    missing = [key for key in REQUIRED if not entry.get(key)]
    if missing:
        die(f"the record does not say {', '.join(missing)} of {entry.get('name', entry.get('file', '?'))}: "
            "dpkg did not know its file when the build was configured")
    upstream = entry["source"]
    if entry["source_version"] != entry["version"]:
        upstream += "@" + entry["source_version"]
    properties = [("lastdigit:linkage", entry["linkage"]), ("lastdigit:linked-file", entry["file"])]
    if entry.get("built_by") and entry["built_by"] != entry["source"]:
        # A cross or mingw package is built by a source package of its own
        # from the named one, whose code it holds.
        properties.append(("lastdigit:debian-package-built-by", f"{entry['built_by']} {entry['built_by_version']}"))
    return {
        "type": "library",
        "bom-ref": f"{entry['package']}:{entry['file']}",
        "name": entry["name"],
        "version": entry["version"],
        "supplier": {"name": "Debian"},
        "licenses": licences(entry["licence"]),
        "purl": deb_purl(entry["package"], entry["version"], entry["architecture"], distro, upstream),
        "pedigree": {"ancestors": [{
            "type": "library",
            "name": entry["source"],
            "version": entry["source_version"],
            "purl": deb_purl(entry["source"], entry["source_version"], "source"),
        }]},
        "properties": [{"name": n, "value": v} for n, v in properties],
    }


def tools(path):
    """The toolchain record, "package version" a line, as tool components."""
    found = []
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            name, version = line.split(" ", 1)
            package, _, arch = name.partition(":")
            found.append({"type": "application", "name": package, "version": version,
                          "purl": deb_purl(package, version, arch)})
    return {"components": found}


def write(bom, out):
    """Writes bom with its serial number, derived from the rest of it."""
    bom.pop("serialNumber", None)
    text = json.dumps(bom, indent=2, sort_keys=True, ensure_ascii=False)
    bom["serialNumber"] = f"urn:uuid:{uuid.uuid5(SERIAL_NAMESPACE, sha256(text.encode()))}"
    with open(out, "w", encoding="utf-8") as f:
        f.write(json.dumps(bom, indent=2, sort_keys=True, ensure_ascii=False) + "\n")


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def rehash(sbom, package):
    with open(sbom, encoding="utf-8") as f:
        text = f.read()
    old = json.loads(text)["metadata"]["component"]["hashes"][0]["content"]
    with open(package, "rb") as f:
        digest = sha256(f.read())
    # The package's hash is also in a .tar.gz's or .zip's package URL, and so
    # in the references to it.
    bom = json.loads(text.replace(old, digest))
    program_path, program = program_of(package)
    for part in bom["components"]:
        if part["type"] == "file" and part["name"] == program_path:
            part["hashes"] = [{"alg": "SHA-256", "content": sha256(program)}]
            break
    else:
        die(f"{sbom} lists no {program_path}")
    write(bom, sbom)


def main():
    args = sys.argv[1:]
    if len(args) == 3 and args[0] == "--rehash":
        rehash(*args[1:])
        return
    toolchain = None
    if len(args) == 5 and args[0] == "--toolchain":
        toolchain, args = args[1], args[2:]
    if len(args) != 3 or not args[1].endswith((".deb", ".tar.gz", ".zip")):
        sys.exit(__doc__)
    record_path, package, out = args
    with open(record_path, encoding="utf-8") as f:
        record = json.load(f)
    if record.get("format") != "lastdigit-components 1":
        die(f"{record_path} is not a components record")
    version, distro = record["version"], record.get("distro", "")
    if (record["system"] == "Windows") != package.endswith(".zip"):
        die(f"{record_path} is the record of a {record['system']} build, not of {os.path.basename(package)}")
    file_name = os.path.basename(package)
    with open(package, "rb") as f:
        digest = sha256(f.read())

    if package.endswith(".deb"):
        deb_version, arch = deb_fields(package, "Version", "Architecture")
        if deb_version != version:
            die(f"{file_name} is lastdigit {deb_version}, the record {version}")
        root_purl = deb_purl("lastdigit", version, arch)
    else:
        if f"-{version}-" not in file_name:
            die(f"{file_name} is not lastdigit {version}, as the record is")
        root_purl = purl("generic", "lastdigit", version, checksum=f"sha256:{digest}")
    program_path, program = program_of(package)
    parts = [component(entry, distro) for entry in record["components"]]
    program_ref = f"file:{program_path}"

    metadata = {
        "component": {
            "type": "application",
            "bom-ref": root_purl,
            "name": "lastdigit",
            "version": version,
            "description": record["description"],
            "licenses": licences("MIT"),
            "purl": root_purl,
            "hashes": [{"alg": "SHA-256", "content": digest}],
            "properties": [{"name": "lastdigit:package-file", "value": file_name}],
        },
    }
    if toolchain:
        metadata["tools"] = tools(toolchain)
    if "SOURCE_DATE_EPOCH" in os.environ:
        stamp = datetime.datetime.fromtimestamp(int(os.environ["SOURCE_DATE_EPOCH"]), datetime.timezone.utc)
        metadata["timestamp"] = stamp.strftime("%Y-%m-%dT%H:%M:%SZ")
    program_component = {
        "type": "file",
        "bom-ref": program_ref,
        "name": program_path,
        "version": version,
        "hashes": [{"alg": "SHA-256", "content": sha256(program)}],
    }
    bom = {
        "$schema": SCHEMA,
        "bomFormat": "CycloneDX",
        "specVersion": "1.5",
        "version": 1,
        "metadata": metadata,
        "components": [program_component] + parts,
        "dependencies": [
            {"ref": root_purl, "dependsOn": [program_ref]},
            {"ref": program_ref, "dependsOn": [part["bom-ref"] for part in parts]},
        ],
    }
    refs = [c["bom-ref"] for c in bom["components"]]
    if len(set(refs)) != len(refs):
        die(f"{record_path} names a linked file twice")
    write(bom, out)


if __name__ == "__main__":
    main()

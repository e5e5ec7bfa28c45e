#!/usr/bin/env python3
"""Writes the CycloneDX 1.5 SBOM of one package file: lastdigit at its
version, its author and supplier, the package file's SHA-256, the program
in it, and what that program is made of.

    sbom.py --toolchain FILE COPYRIGHT RECORD PACKAGE_FILE OUT.json
    sbom.py --deb DEB BUILDINFO OUT.json

The first form is for a .tar.gz or .zip that release/build-all made: its
author and supplier as COPYRIGHT (debian/copyright) names them, the parts
linked into the program as the build's components record
(cmake/components.cmake) names them, and the tools release/toolchain
printed in FILE. --deb is for a .deb that sbuild built, whose .buildinfo must
record its SHA-256: its Depends, each a package URL whose purl "vers"
qualifier holds the range (vers:deb/>=2.34; CycloneDX 1.5 has no range
field), and its Installed-Build-Depends as its tools, at their versions.
No time stamp but SOURCE_DATE_EPOCH's, a serial number derived from the
content, keys sorted. rehash() rewrites an SBOM for its package file
changed since (release/sign-release, signing a .zip's programs).
"""

import datetime
import functools
import hashlib
import json
import os
import re
import sys
import tarfile
import urllib.parse
import uuid
import zipfile

try:
    from debian.deb822 import BuildInfo, PkgRelation
    from debian.debfile import DebFile
    from debian.debian_support import Version, version_compare
except ImportError:
    sys.exit("sbom.py needs Debian's python3 with python3-debian (apt-get install python3-debian)")

SCHEMA = "http://cyclonedx.org/schema/bom-1.5.schema.json"
# Fixed, so that the serial number of the same SBOM is always the same.
SERIAL_NAMESPACE = uuid.uuid5(uuid.NAMESPACE_URL, "urn:lastdigit:sbom")
REQUIRED = ("name", "licence", "linkage", "file", "package", "architecture", "version", "source",
            "source_version")
LICENCE = "MIT"


def die(message):
    sys.exit(f"sbom.py: {message}")


def quote(text):
    # A purl's parts are percent-encoded, "+" too; ":" needs no encoding.
    return urllib.parse.quote(text, safe=":")


def purl(kind, name, version=None, **qualifiers):
    tail = "&".join(f"{k}={quote(v)}" for k, v in sorted(qualifiers.items()) if v)
    return f"pkg:{kind}/{quote(name)}" + (f"@{quote(version)}" if version else "") + (f"?{tail}" if tail else "")


def deb_purl(name, version, arch, distro="", upstream="", vers=""):
    return purl("deb/debian", name, version, arch=arch, distro=distro, upstream=upstream, vers=vers)


def licences(expression):
    # A lone identifier is an SPDX id, which the schema checks against the
    # SPDX list; anything else is an expression.
    if all(c.isalnum() or c in ".-+" for c in expression) and not expression.startswith("LicenseRef-"):
        return [{"license": {"id": expression}}]
    return [{"expression": expression}]


def organisation(who):
    """A CycloneDX organisation of "NAME <EMAIL>" or "NAME"."""
    m = re.fullmatch(r"(.*?)\s*<([^<>]+)>", who.strip())
    if not m:
        return {"name": who.strip()}
    return {"name": m.group(1), "contact": [{"name": m.group(1), "email": m.group(2)}]}


def program_of(path):
    """(path in the package, bytes) of the program a package holds."""
    if path.endswith(".deb"):
        return "usr/bin/lastdigit", DebFile(path).data.get_content("./usr/bin/lastdigit")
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
    part = {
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
    if entry.get("sha256"):
        # The .deb apt fetched it from, as apt's lists gave its hash.
        part["hashes"] = [{"alg": "SHA-256", "content": entry["sha256"]}]
    return part


def tool(package, version, arch="", sha256=""):
    found = {"type": "application", "name": package, "version": version, "purl": deb_purl(package, version, arch)}
    if sha256:
        found["hashes"] = [{"alg": "SHA-256", "content": sha256}]
    return found


def write(bom, out):
    """Writes bom with its serial number, derived from the rest of it."""
    bom.pop("serialNumber", None)
    text = json.dumps(bom, indent=2, sort_keys=True, ensure_ascii=False)
    bom["serialNumber"] = f"urn:uuid:{uuid.uuid5(SERIAL_NAMESPACE, sha256(text.encode()))}"
    with open(out, "w", encoding="utf-8") as f:
        f.write(json.dumps(bom, indent=2, sort_keys=True, ensure_ascii=False) + "\n")


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def file_sha256(path):
    with open(path, "rb") as f:
        return sha256(f.read())


def rehash(sbom, package):
    with open(sbom, encoding="utf-8") as f:
        text = f.read()
    old = json.loads(text)["metadata"]["component"]["hashes"][0]["content"]
    digest = file_sha256(package)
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


def bom_of(subject, package, version, parts, tools):
    """The package subject, the file package, holds the program, made of, or
    needing, parts, and was made by tools."""
    program_path, program = program_of(package)
    program_ref = f"file:{program_path}"
    metadata = {"component": subject, "authors": [{"name": subject["author"]}], "tools": {"components": tools}}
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
            {"ref": subject["bom-ref"], "dependsOn": [program_ref]},
            {"ref": program_ref, "dependsOn": [part["bom-ref"] for part in parts]},
        ],
    }
    refs = [c["bom-ref"] for c in bom["components"]]
    if len(set(refs)) != len(refs):
        die("two of its components have the same reference")
    return bom


def subject_of(root_purl, version, description, author, supplier, digest, properties, **more):
    return {
        "type": "application",
        "bom-ref": root_purl,
        "name": "lastdigit",
        "version": version,
        "description": description,
        "author": author,
        "supplier": organisation(supplier),
        "licenses": licences(LICENCE),
        "purl": root_purl,
        "hashes": [{"alg": "SHA-256", "content": digest}],
        "properties": [{"name": n, "value": v} for n, v in properties],
        **more,
    }


def holder(copyright_text, where):
    """The holder of a copyright file's Files: *, without the years."""
    m = re.search(r"^Files: \*\nCopyright: [0-9, -]*(.+)$", copyright_text, re.M)
    if not m:
        die(f"{where}: its copyright file names no holder of Files: *")
    return m.group(1).strip()


def from_record(toolchain, copyright_path, record_path, package, out):
    with open(copyright_path, encoding="utf-8") as f:
        copyright_text = f.read()
    author = holder(copyright_text, copyright_path)
    m = re.search(r"^Upstream-Contact: (.+)$", copyright_text, re.M)
    if not m:
        die(f"{copyright_path} has no Upstream-Contact")
    supplier = m.group(1).strip()
    with open(record_path, encoding="utf-8") as f:
        record = json.load(f)
    if record.get("format") != "lastdigit-components 1":
        die(f"{record_path} is not a components record")
    version, distro = record["version"], record.get("distro", "")
    if (record["system"] == "Windows") != package.endswith(".zip"):
        die(f"{record_path} is the record of a {record['system']} build, not of {os.path.basename(package)}")
    file_name = os.path.basename(package)
    if f"-{version}-" not in file_name:
        die(f"{file_name} is not lastdigit {version}, as the record is")
    digest = file_sha256(package)
    root_purl = purl("generic", "lastdigit", version, checksum=f"sha256:{digest}")
    properties = [("lastdigit:package-file", file_name)]
    if record.get("not_for_release"):
        properties.append(("lastdigit:not-for-release", record["not_for_release"]))
    subject = subject_of(root_purl, version, record["description"], author, supplier, digest, properties)
    parts = [component(entry, distro) for entry in record["components"]]
    tools = []
    with open(toolchain, encoding="utf-8") as f:
        # "package[:arch] version [sha256:HASH]" a line
        for line in f.read().splitlines():
            name, tool_version, *rest = line.split(" ")
            tool_package, _, arch = name.partition(":")
            checksum = rest[0][len("sha256:"):] if rest and rest[0].startswith("sha256:") else ""
            tools.append(tool(tool_package, tool_version, arch, checksum))
    write(bom_of(subject, package, version, parts, tools), out)


def relations(field, arch):
    """A Depends field as {package: (arch qualifier, [(operator, version)],
    [entries as written])}; a choice of packages (a | b) is refused, since
    a component is one package."""
    found = {}
    for choice in PkgRelation.parse_relations(field):
        entry = PkgRelation.str([choice])
        if len(choice) > 1:
            die(f"Depends offers a choice, {entry}, which one component cannot say")
        rel = choice[0]
        if not re.fullmatch(r"[a-z0-9][a-z0-9+.-]*", rel["name"]):
            die(f"cannot read the Depends entry {entry}")
        # A dependency of an arch-dependent package is on its own
        # architecture, unless qualified (name:any).
        qualifier = rel["archqual"]
        dep_arch = "" if qualifier == "any" or arch == "all" else (qualifier or arch)
        _, constraints, written = found.setdefault(rel["name"], (dep_arch, [], []))
        if rel["version"]:
            op, version = rel["version"]
            # dpkg's old < and > are <= and >=.
            constraints.append(({"<<": "<", ">>": ">", "<": "<=", ">": ">="}.get(op, op), version))
        written.append(entry)
    return found


def vers(constraints):
    """A vers range of Debian version constraints, in the order of their
    versions as vers ranges want them; any version where none."""
    if not constraints:
        return "vers:deb/*"
    ordered = sorted(constraints, key=functools.cmp_to_key(lambda x, y: version_compare(x[1], y[1])))
    return "vers:deb/" + "|".join(op + version for op, version in ordered)


def from_deb(deb, buildinfo_path, out):
    package = DebFile(deb)
    fields = package.debcontrol()
    name, version, arch = fields["Package"], fields["Version"], fields["Architecture"]
    file_name = os.path.basename(deb)
    digest = file_sha256(deb)
    with open(buildinfo_path, encoding="utf-8") as f:
        buildinfo = BuildInfo(f)
    sums = {c["name"]: c["sha256"] for c in buildinfo.get("Checksums-Sha256", [])}
    if sums.get(file_name) != digest:
        die(f"{os.path.basename(buildinfo_path)} does not record {file_name} with its SHA-256, {digest}: "
            "it is not the record of that build")
    if buildinfo.get("Version") != version:
        die(f"{os.path.basename(buildinfo_path)} is of version {buildinfo.get('Version')}, {file_name} {version}")

    # The author as the package's own copyright file names it.
    author = holder(package.data.get_content(f"./usr/share/doc/{name}/copyright").decode(), file_name)

    root_purl = deb_purl(name, version, arch)
    buildinfo_name = os.path.basename(buildinfo_path)
    subject = subject_of(
        root_purl, version, fields.get("Description", "").split("\n")[0], author, fields["Maintainer"], digest,
        [("lastdigit:package-file", file_name)],
        externalReferences=[{"type": "build-meta", "url": buildinfo_name,
                             "comment": "the .buildinfo of the build that made this package",
                             "hashes": [{"alg": "SHA-256", "content": file_sha256(buildinfo_path)}]}])

    depends = ", ".join(filter(None, (fields.get("Pre-Depends", ""), fields.get("Depends", ""))))
    parts = []
    for dep, (dep_arch, constraints, written) in sorted(relations(depends, arch).items()):
        # Any version in the range, from the user's Debian archive. CycloneDX
        # 1.5 has no field for a range: it is the package URL's vers, and
        # said again as a property for a reader of the fields.
        versions = vers(constraints)
        parts.append({
            "type": "library",
            "bom-ref": f"depends:{dep}",
            "name": dep,
            "supplier": {"name": "Debian"},
            "scope": "required",
            "purl": deb_purl(dep, None, dep_arch, vers=versions),
            "properties": [{"name": "lastdigit:debian-depends", "value": ", ".join(written)},
                           {"name": "lastdigit:version-range", "value": versions}],
        })

    installed = []
    for choice in buildinfo.relations["installed-build-depends"]:
        if len(choice) != 1 or (choice[0]["version"] or ("",))[0] != "=":
            die(f"{buildinfo_name}: cannot read the Installed-Build-Depends entry {PkgRelation.str([choice])}")
        installed.append(tool(choice[0]["name"], choice[0]["version"][1], choice[0]["archqual"] or ""))
    if not installed:
        die(f"{buildinfo_name} lists no Installed-Build-Depends")
    write(bom_of(subject, deb, Version(version).upstream_version, parts, installed), out)


def main():
    args = sys.argv[1:]
    if len(args) == 4 and args[0] == "--deb" and args[1].endswith(".deb") and args[2].endswith(".buildinfo"):
        from_deb(*args[1:])
    elif len(args) == 6 and args[0] == "--toolchain" and args[4].endswith((".tar.gz", ".zip")):
        from_record(*args[1:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()

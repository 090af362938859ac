#!/usr/bin/env python3
"""Fetches Debian source packages, at given versions, into a folder: each one's .dsc, orig
tarball and debian tarball, checked against the checksums that its .dsc lists.

It uses an apt state of its own, whose deb-src entries are the machine's own Debian sources
(Types: deb, or deb lines, read as deb-src), so that it needs no deb-src line on the machine
and leaves the machine's apt state as it is.

usage: packaging/fetch_sources.py FOLDER SOURCE=VERSION...
"""

import glob
import hashlib
import os
import re
import subprocess
import sys
import tempfile

SOURCES_FILES = ["/etc/apt/sources.list", *sorted(glob.glob("/etc/apt/sources.list.d/*.list")),
                 *sorted(glob.glob("/etc/apt/sources.list.d/*.sources"))]


def fail(message):
    sys.exit("fetch_sources: " + message)


def source_entries():
    """The machine's deb entries, as deb-src entries in deb822 form."""
    entries = []
    for path in SOURCES_FILES:
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as file:
            text = file.read()
        if path.endswith(".sources"):
            for stanza in re.split(r"\n\s*\n", text):
                lines = [line for line in stanza.splitlines() if not line.startswith("#")]
                fields = dict(line.split(":", 1) for line in lines if ":" in line)
                fields = {key.strip(): value.strip() for key, value in fields.items()}
                if "deb" in fields.get("Types", "").split() and \
                        fields.get("Enabled", "yes") != "no":
                    entries.append({**fields, "Types": "deb-src"})
        else:
            for line in text.splitlines():
                match = re.match(r"\s*deb\s+(\[[^]]*\]\s+)?(\S+)\s+(\S+)\s+(.*)$", line)
                if match:
                    options = dict(o.split("=", 1) for o in (match[1] or "").strip("[] ").split()
                                   if "=" in o)
                    entry = {"Types": "deb-src", "URIs": match[2], "Suites": match[3],
                             "Components": match[4].strip()}
                    if "signed-by" in options:
                        entry["Signed-By"] = options["signed-by"]
                    entries.append(entry)
    if not entries:
        fail("this machine has no Debian sources to take deb-src entries from")
    return entries


def dsc_files(dsc):
    """The files that a .dsc lists, with their SHA-256."""
    with open(dsc, encoding="utf-8") as file:
        text = file.read()
    block = re.search(r"^Checksums-Sha256:\n((?: .*\n?)+)", text, re.M)
    if not block:
        fail("%s lists no SHA-256 checksums" % dsc)
    return {line.split()[2]: line.split()[0] for line in block[1].splitlines() if line.strip()}


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for chunk in iter(lambda: file.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


def fetch(folder, wanted):
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as state:
        parts = os.path.join(state, "sources.list.d")
        os.makedirs(parts)
        with open(os.path.join(parts, "debian-src.sources"), "w", encoding="utf-8") as file:
            file.write("\n\n".join("\n".join("%s: %s" % kv for kv in entry.items())
                                   for entry in source_entries()) + "\n")
        for sub in ("lists/partial", "cache/archives/partial"):
            os.makedirs(os.path.join(state, sub))
        open(os.path.join(state, "status"), "w").close()
        options = ["-o", "Dir::Etc::SourceList=/dev/null", "-o", "Dir::Etc::SourceParts=" + parts,
                   "-o", "Dir::State::Lists=" + os.path.join(state, "lists"),
                   "-o", "Dir::Cache=" + os.path.join(state, "cache"),
                   "-o", "Dir::State::status=" + os.path.join(state, "status"),
                   "-o", "Debug::NoLocking=1", "-o", "APT::Sandbox::User=root"]
        for command in (["update"], ["source", "--download-only", *wanted]):
            done = subprocess.run(["apt-get", "-q", *options, *command], cwd=folder,
                                  capture_output=True, text=True, check=False)
            if done.returncode != 0:
                fail("apt-get %s failed:\n%s%s" % (command[0], done.stdout, done.stderr))
    for pin in wanted:
        name, version = pin.split("=", 1)
        upstream = version.split(":", 1)[-1]
        dsc = os.path.join(folder, "%s_%s.dsc" % (name, upstream))
        if not os.path.exists(dsc):
            fail("no %s was fetched" % os.path.basename(dsc))
        for listed, digest in dsc_files(dsc).items():
            path = os.path.join(folder, listed)
            if not os.path.exists(path) or sha256(path) != digest:
                fail("%s does not match the SHA-256 that %s lists" % (listed, os.path.basename(dsc)))


def main(argv):
    if len(argv) < 3 or not all("=" in pin for pin in argv[2:]):
        sys.exit(__doc__.split("usage: ", 1)[1].strip())
    fetch(argv[1], argv[2:])


if __name__ == "__main__":
    main(sys.argv)

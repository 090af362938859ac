#!/usr/bin/env python3
"""Writes the CycloneDX 1.6 SBOM of one artifact of a release, ARTIFACT.cdx.json beside it.

It gathers what the artifact is made of, and has packaging/sbom.cjs write it with the
CycloneDX JavaScript library:

- the artifact itself, its file name, version, SHA-256 and SHA-512, under digit-report's own
  licence (MIT), made by the project;
- the program in it, with its own digests;
- for a static archive, every Debian package whose files its link used, from the facts that
  were recorded when the program linked (build/<preset>/third-party.json): the same facts
  that its THIRD-PARTY-NOTICES.txt is written from;
- for the Debian package, the packages that its Depends names, at the versions installed here,
  and what the link put into the program statically (start files), from the same facts;
- for the source archive, the source itself;
- for the web archive, the module's runtime, as for an archive, and the JavaScript packages
  that the page carries, as pkg:npm components at their lock file's versions.

Each Debian component has its version, its licence as an SPDX expression, Debian as its
supplier, a package URL (pkg:deb/debian/NAME@VERSION?arch=ARCH&distro=debian-12), the Debian
source package that built it, and the SHA-256 of its .deb where the build fetched it. The time
is SOURCE_DATE_EPOCH, and the serial number follows from the artifact's digest, so the same
artifact gets the same SBOM.

usage: packaging/sbom.py ARTIFACT BUILD_DIR TOOLS
  BUILD_DIR  the build folder of the preset that wrote the artifact
  TOOLS      the folder of the node packages (packaging/node-tools)
"""

import base64
import hashlib
import io
import json
import os
import re
import subprocess
import sys
import tarfile
import zipfile

CREATOR = "The digit-report authors"
DISTRO = "debian-12"
# The licences of the shared libraries that the Debian package depends on.
SHARED_LICENCES = {
    r"libc6": "LGPL-2.1-or-later",
    r"libstdc\+\+6|libgcc-s1": "GPL-3.0-or-later WITH GCC-exception-3.1",
}
# Where the program lies in each kind of artifact.
PROGRAMS = re.compile(r"(^|/)(bin/digit-report|digit-report\.exe|digit-report\.wasm)$")


def fail(message):
    sys.exit("sbom: " + message)


def output(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def digests(data):
    return {"SHA-256": hashlib.sha256(data).hexdigest(), "SHA-512": hashlib.sha512(data).hexdigest()}


def program_of(path):
    """The program's file name within the artifact, and its bytes."""
    if path.endswith(".deb"):
        tar = subprocess.run(["dpkg-deb", "--fsys-tarfile", path], check=True,
                             capture_output=True).stdout
        archive = tarfile.open(fileobj=io.BytesIO(tar))
    elif path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            for name in archive.namelist():
                if PROGRAMS.search(name):
                    return name, archive.read(name)
        fail("%s holds no program" % path)
    else:
        archive = tarfile.open(path)
    with archive:
        for member in archive.getmembers():
            if member.isfile() and PROGRAMS.search(member.name):
                return member.name.lstrip("./"), archive.extractfile(member).read()
    fail("%s holds no program" % path)
    return None


def deb_component(name, version, architecture, licence, source, properties, deb_sha256=None):
    return {
        "ref": "deb:%s:%s" % (name, architecture),
        "type": "Library",
        "name": name,
        "version": version,
        "licence": licence,
        "supplier": "Debian",
        "purl": {"type": "deb", "namespace": "debian", "name": name, "version": version,
                 "qualifiers": {"arch": architecture, "distro": DISTRO}},
        "hashes": {"SHA-256": deb_sha256} if deb_sha256 else {},
        "properties": [["digit-report:debian-source", source], *properties],
    }


def npm_component(entry):
    """A JavaScript package that the web page carries, at its lock file's version."""
    scope, _, name = entry["package"].rpartition("/")
    algorithm, _, value = entry["integrity"].partition("-")
    return {
        "ref": "npm:" + entry["package"],
        "type": "Library",
        "name": entry["package"],
        "version": entry["version"],
        "licence": entry["spdx"],
        "supplier": entry["supplier"],
        "purl": {"type": "npm", "namespace": scope or None, "name": name,
                 "version": entry["version"], "qualifiers": None},
        "hashes": {algorithm.upper().replace("SHA", "SHA-"): base64.b64decode(value).hex()},
        "properties": [["digit-report:carried", "by the web page, as JavaScript"]],
    }


def linked_components(facts_path, linked):
    """One component for each package that the link took files from."""
    with open(facts_path, encoding="utf-8") as file:
        entries = json.load(file)["packages"]
    merged = {}
    for entry in entries:  # one package may give files to more than one component
        key = (entry["package"], entry["architecture"])
        merged.setdefault(key, {**entry, "files": [], "components": []})
        merged[key]["files"] += entry["files"]
        merged[key]["components"].append(entry["component"])
        if merged[key]["spdx"] != entry["spdx"]:
            merged[key]["spdx"] = "(%s) AND (%s)" % (merged[key]["spdx"], entry["spdx"])
    components = [npm_component(entry) for entry in merged.values() if entry["origin"] == "npm"]
    return components + [deb_component(
        entry["package"], entry["version"], entry["architecture"], entry["spdx"],
        "%s %s" % (entry["source"], entry["source_version"]),
        [["digit-report:linked", linked], ["digit-report:component", "; ".join(entry["components"])],
         ["digit-report:linked-files", ", ".join(sorted(set(entry["files"])))]],
        entry.get("deb_sha256")) for entry in merged.values() if entry["origin"] != "npm"]


def depends_components(deb):
    """The shared libraries that the Debian package's Depends names, as installed here."""
    depends = output("dpkg-deb", "-f", deb, "Depends").strip()
    architecture = output("dpkg-deb", "-f", deb, "Architecture").strip()
    components = []
    for alternative in filter(None, (d.strip() for d in depends.split(","))):
        name = re.match(r"[a-z0-9][a-z0-9+.-]*", alternative)[0]
        fields = output("dpkg-query", "-W", "-f=${Version}\t${source:Package}\t${source:Version}",
                        "%s:%s" % (name, architecture)).split("\t")
        licence = next((spdx for pattern, spdx in SHARED_LICENCES.items()
                        if re.fullmatch(pattern, name)), None)
        if licence is None:
            fail("the Debian package depends on %s, whose licence is not known here" % name)
        components.append(deb_component(name, fields[0], architecture, licence,
                                        "%s %s" % (fields[1], fields[2]),
                                        [["digit-report:linked", "dynamically"],
                                         ["digit-report:depends", alternative]]))
    return components


def describe(artifact, build_dir):
    with open(artifact, "rb") as file:
        data = file.read()
    name = os.path.basename(artifact)
    version = re.match(r"digit-report[-_]([0-9]+\.[0-9]+\.[0-9]+)", name)[1]
    epoch = os.environ.get("SOURCE_DATE_EPOCH") or output("git", "log", "-1", "--format=%ct").strip()
    description = {
        "creator": CREATOR,
        "timestamp": int(epoch),
        "artifact": {
            "type": "File", "name": "digit-report", "version": version, "hashes": digests(data),
            "licence": "MIT",
            "properties": [["bsi:component:filename", name], ["bsi:component:archive", "archive"]],
        },
        "complete": True,
    }
    if name == "digit-report-%s.tar.gz" % version:  # the source archive: the source itself
        description["components"] = [{
            "ref": "source", "type": "Application", "name": "digit-report", "version": version,
            "licence": "MIT", "supplier": CREATOR,
            "properties": [["digit-report:form", "source: every file of the release's commit"]],
        }]
        return description
    program_name, program = program_of(artifact)
    components = [{
        "ref": "program", "type": "Application", "name": "digit-report", "version": version,
        "licence": "MIT", "supplier": CREATOR, "hashes": digests(program),
        "properties": [["bsi:component:filename", program_name],
                       ["bsi:component:executable", "executable"]],
    }]
    facts = os.path.join(build_dir, "third-party.json")
    if not os.path.exists(facts):
        fail("%s has no third-party facts: was it built by a release preset?" % build_dir)
    if name.endswith(".deb"):
        components += depends_components(artifact)
        components += linked_components(facts, "statically")
        # The shared libraries' own dependencies are not listed.
        description["complete"] = False
    else:
        components += linked_components(facts, "statically")
    description["components"] = components
    return description


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__.split("usage: ", 1)[1].strip())
    artifact, build_dir, tools = argv[1:]
    description = describe(artifact, build_dir)
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sbom.cjs")
    done = subprocess.run(["node", script, "write", tools], input=json.dumps(description).encode(),
                          capture_output=True, check=False)
    if done.returncode != 0:
        fail("sbom.cjs could not write the SBOM of %s:\n%s" % (artifact, done.stderr.decode()))
    with open(artifact + ".cdx.json", "wb") as file:
        file.write(done.stdout)


if __name__ == "__main__":
    main(sys.argv)

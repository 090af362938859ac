#!/usr/bin/env python3
"""Writes the SLSA provenance of a release: one in-toto Statement v1, on one line, whose
predicate is SLSA Provenance v1.

- Its subjects are the artifacts of the release, by name and SHA-256.
- Its build definition names the build type of packaging/release (docs/releasing.md), the
  repository and commit as the external parameters, with the commit's time; and, as resolved
  dependencies, the commit, the Debian packages of the toolchain that the builds used (their
  compilers, as each build's CMake cache names them, cmake, ninja, and the packages whose files
  the programs were linked from), every .deb that a sysroot was made from, and the node
  packages of the release tools, each with its package URL and digest.
- Its run details name the builder and when the release was started and finished.

usage: packaging/provenance.py OUT_FILE STARTED FINISHED PRESET... -- ARTIFACT...
  STARTED, FINISHED  RFC 3339 times, as `date -u +%Y-%m-%dT%H:%M:%SZ` writes them
"""

import base64
import hashlib
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from notices import owner  # noqa: E402  which installed package holds a file

BUILD_TYPE = "urn:digit-report:build-type:packaging-release:v1"
BUILDER = "urn:digit-report:builder:packaging-release"
DISTRO = "debian-12"
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def output(*command, check=True):
    return subprocess.run(command, capture_output=True, text=True, check=check).stdout


def deb_purl(name, version, architecture):
    # The same form that the SBOMs' package URLs take; only ':' in an epoch needs escaping.
    return "pkg:deb/debian/%s@%s?arch=%s&distro=%s" % (name, version.replace(":", "%3A"),
                                                        architecture, DISTRO)


def installed(name):
    """An installed package as a resolved dependency, with the SHA-256 of its .deb where apt's
    lists still have that version."""
    fields = output("dpkg-query", "-W", "-f=${Package}\t${Version}\t${Architecture}", name).split("\t")
    package, version, architecture = fields
    shown = output("apt-cache", "show", "%s:%s=%s" % (package, architecture, version), check=False)
    digest = re.search(r"^SHA256: ([0-9a-f]{64})$", shown, re.M)
    entry = {"name": package, "uri": deb_purl(package, version, architecture),
             "annotations": {"version": version, "architecture": architecture,
                             "role": "the build machine's toolchain"}}
    if digest:
        entry["digest"] = {"sha256": digest[1]}
    return entry


def toolchain(presets):
    """The installed packages that the builds used: each build's compilers, cmake and ninja,
    and the packages that the programs were linked from."""
    names = set()
    for tool in ("cmake", "ninja"):
        found = output("sh", "-c", "command -v " + tool, check=False).strip()
        if found and owner(found):
            names.add(owner(found))
    for preset in presets:
        compiler_file = None
        for path in sorted(os.listdir(os.path.join(ROOT, "build", preset, "CMakeFiles"))):
            candidate = os.path.join(ROOT, "build", preset, "CMakeFiles", path, "CMakeCXXCompiler.cmake")
            if os.path.exists(candidate):
                compiler_file = candidate
        if compiler_file:
            with open(compiler_file, encoding="utf-8") as file:
                compiler = re.search(r'^set\(CMAKE_CXX_COMPILER "([^"]+)"\)', file.read(), re.M)
            if compiler and owner(compiler[1]):
                names.add(owner(compiler[1]))
        facts = os.path.join(ROOT, "build", preset, "third-party.json")
        if os.path.exists(facts):
            with open(facts, encoding="utf-8") as file:
                for entry in json.load(file)["packages"]:
                    if entry["origin"] == "dpkg":
                        names.add(entry["package"] if entry["architecture"] == "all"
                                  else "%s:%s" % (entry["package"], entry["architecture"]))
    return [installed(name) for name in sorted(names)]


def sysroot_debs(presets):
    entries = []
    for preset in presets:
        record_path = os.path.join(ROOT, "build", preset, "sysroot", "record.json")
        if not os.path.exists(record_path):
            continue
        with open(record_path, encoding="utf-8") as file:
            record = json.load(file)
        for package in sorted(record["packages"].values(), key=lambda p: p["package"]):
            entries.append({
                "name": package["deb"], "uri": deb_purl(package["package"], package["version"],
                                                        package["architecture"]),
                "digest": {"sha256": package["sha256"]},
                "annotations": {"version": package["version"],
                                "architecture": package["architecture"],
                                "role": "the sysroot of " + preset}})
    return entries


def npm_packages(lock_path, role):
    with open(lock_path, encoding="utf-8") as file:
        lock = json.load(file)
    entries = []
    for path, entry in sorted(lock["packages"].items()):
        if not path or entry.get("optional") or "integrity" not in entry:
            continue
        name = path.rsplit("node_modules/", 1)[1]
        algorithm, _, value = entry["integrity"].partition("-")
        scope, _, bare = name.rpartition("/")
        purl = "pkg:npm/%s%s@%s" % (scope.replace("@", "%40") + "/" if scope else "", bare,
                                    entry["version"])
        entries.append({"name": name, "uri": purl,
                        "digest": {algorithm: base64.b64decode(value).hex()},
                        "annotations": {"version": entry["version"], "role": role}})
    return entries


def sha256(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def main(argv):
    if "--" not in argv or len(argv) < 5:
        sys.exit(__doc__.split("usage: ", 1)[1].strip())
    split = argv.index("--")
    out, started, finished, *presets = argv[1:split]
    artifacts = argv[split + 1:]
    commit = output("git", "-C", ROOT, "rev-parse", "HEAD").strip()
    remote = output("git", "-C", ROOT, "remote", "get-url", "origin", check=False).strip()
    repository = remote if re.match(r"^[a-z+]+://|^[^/]+@[^/]+:", remote) else ""
    epoch = os.environ.get("SOURCE_DATE_EPOCH") or output("git", "-C", ROOT, "log", "-1", "--format=%ct").strip()
    statement = {
        "_type": "https://in-toto.io/Statement/v1",
        "subject": [{"name": os.path.basename(a), "digest": {"sha256": sha256(a)}} for a in artifacts],
        "predicateType": "https://slsa.dev/provenance/v1",
        "predicate": {
            "buildDefinition": {
                "buildType": BUILD_TYPE,
                "externalParameters": {
                    # The repository's address, where its origin is one; a clone of a local
                    # folder has none to give.
                    "repository": repository,
                    "commit": commit,
                    "sourceDateEpoch": int(epoch),
                    "presets": presets,
                },
                "resolvedDependencies": [
                    {"name": "digit-report", "uri": ("git+%s@%s" % (repository, commit)) if repository
                     else "git+commit:" + commit, "digest": {"gitCommit": commit}},
                    *toolchain(presets),
                    *sysroot_debs(presets),
                    *npm_packages(os.path.join(ROOT, "packaging", "tools", "package-lock.json"),
                                  "the release tools, which write the SBOMs and drive the browser tests"),
                    *npm_packages(os.path.join(ROOT, "web", "package-lock.json"),
                                  "the JavaScript that the web page carries"),
                ],
            },
            "runDetails": {
                "builder": {"id": BUILDER},
                "metadata": {"startedOn": started, "finishedOn": finished},
            },
        },
    }
    with open(out, "w", encoding="utf-8") as file:
        file.write(json.dumps(statement, sort_keys=True, separators=(",", ":")) + "\n")


if __name__ == "__main__":
    main(sys.argv)

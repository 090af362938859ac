"""The SLSA provenance of a release: one in-toto Statement v1, on one line, whose predicate is
SLSA Provenance v1.

- Its subjects are the artifacts of the release, by name and SHA-256.
- Its build definition names the build type of packaging/release (docs/releasing.md), the
  repository and commit as the external parameters, with the commit's time; and, as resolved
  dependencies, the commit, the Debian packages of the toolchain that the builds used (their
  compilers, as each build's CMake cache names them, cmake, ninja, and the packages whose files
  the programs were linked from), every .deb that a sysroot was made from, and the node
  packages of the release tools, each with its package URL (release_tools.purl) and digest.
- Its run details name the builder and when the release was started and finished.
"""

import json
import os
import re
import shutil
from typing import Any, Callable, Optional

from . import debian, lock, npm, purl
from .digests import from_integrity, sha256_file
from .errors import Failure, text
from .identity import ROOT, source_date_epoch

BUILD_TYPE = "urn:digit-report:build-type:packaging-release:v1"
BUILDER = "urn:digit-report:builder:packaging-release"
TOOLCHAIN = "the build machine's toolchain"
SYSROOT = "the sysroot of "
Dependency = dict[str, Any]


def _apt_sha256(package: str, architecture: str, version: str) -> Optional[str]:
    try:
        shown = text(["apt-cache", "show", "%s:%s=%s" % (package, architecture, version)])
    except Failure:
        return None
    digest = re.search(r"^SHA256: ([0-9a-f]{64})$", shown, re.M)
    return digest[1] if digest else None


def installed(name: str, apt_sha256: Callable[[str, str, str], Optional[str]] = _apt_sha256) -> Dependency:
    """An installed package as a resolved dependency, with the SHA-256 of its .deb where apt's
    lists still have that version."""
    fields = debian.installed(name, ["Package", "Version", "Architecture"])
    package, version, architecture = fields["Package"], fields["Version"], fields["Architecture"]
    entry: Dependency = {"name": package, "uri": purl.deb(package, version, architecture),
                         "annotations": {"version": version, "architecture": architecture,
                                         "role": TOOLCHAIN}}
    digest = apt_sha256(package, architecture, version)
    if digest:
        entry["digest"] = {"sha256": digest}
    return entry


def _compiler(build: str) -> Optional[str]:
    """The C++ compiler that CMake found for the build folder."""
    found = None
    folder = os.path.join(build, "CMakeFiles")
    for path in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        candidate = os.path.join(folder, path, "CMakeCXXCompiler.cmake")
        if os.path.exists(candidate):
            with open(candidate, encoding="utf-8") as file:
                compiler = re.search(r'^set\(CMAKE_CXX_COMPILER "([^"]+)"\)', file.read(), re.M)
            found = compiler[1] if compiler else found
    return found


def toolchain_packages(presets: list[str], root: str = ROOT) -> list[str]:
    """The installed packages that the builds used: each build's compilers, cmake and ninja, and
    the packages that the programs were linked from, as NAME or NAME:ARCH."""
    names = set()
    for tool in ("cmake", "ninja"):
        found = shutil.which(tool)
        owner = debian.owner(found) if found else None
        if owner:
            names.add(owner)
    for preset in presets:
        build = os.path.join(root, "build", preset)
        compiler = _compiler(build)
        owner = debian.owner(compiler) if compiler else None
        if owner:
            names.add(owner)
        facts = os.path.join(build, "third-party.json")
        if os.path.exists(facts):
            with open(facts, encoding="utf-8") as file:
                for entry in json.load(file)["packages"]:
                    if entry["origin"] == "dpkg":
                        names.add(entry["package"] if entry["architecture"] == "all"
                                  else "%s:%s" % (entry["package"], entry["architecture"]))
    return sorted(names)


def sysroot_debs(records: dict[str, dict[str, Any]]) -> list[Dependency]:
    """Every .deb of each preset's sysroot record, by preset."""
    entries = []
    for preset, record in records.items():
        for package in sorted(record["packages"].values(), key=lambda p: str(p["package"])):
            entries.append({
                "name": package["deb"], "uri": purl.deb(package["package"], package["version"],
                                                        package["architecture"]),
                "digest": {"sha256": package["sha256"]},
                "annotations": {"version": package["version"], "architecture": package["architecture"],
                                "role": SYSROOT + preset}})
    return entries


def npm_packages(lock_path: str, role: str) -> list[Dependency]:
    entries = []
    for package in npm.read_lock(lock_path):
        if package.optional or not package.integrity:
            continue
        algorithm, digest = from_integrity(package.integrity)
        entries.append({"name": package.name, "uri": purl.npm(package.name, package.version),
                        "digest": {algorithm: digest},
                        "annotations": {"version": package.version, "role": role}})
    return entries


def sysroot_records(presets: list[str], root: str = ROOT) -> dict[str, dict[str, Any]]:
    records = {}
    for preset in presets:
        path = os.path.join(root, "build", preset, "sysroot", "record.json")
        if os.path.exists(path):
            with open(path, encoding="utf-8") as file:
                records[preset] = json.load(file)
    return records


def statement(artifacts: list[str], presets: list[str], started: str, finished: str, commit: str,
              remote: str, dependencies: list[Dependency]) -> dict[str, Any]:
    """The in-toto statement of the release."""
    repository = remote if re.match(r"^[a-z+]+://|^[^/]+@[^/]+:", remote) else ""
    return {
        "_type": "https://in-toto.io/Statement/v1",
        "subject": [{"name": os.path.basename(a), "digest": {"sha256": sha256_file(a)}} for a in artifacts],
        "predicateType": "https://slsa.dev/provenance/v1",
        "predicate": {
            "buildDefinition": {
                "buildType": BUILD_TYPE,
                "externalParameters": {
                    # The repository's address, where its origin is one; a clone of a local
                    # folder has none to give.
                    "repository": repository,
                    "commit": commit,
                    "sourceDateEpoch": source_date_epoch(),
                    "presets": presets,
                },
                "resolvedDependencies": [
                    {"name": "digit-report", "uri": ("git+%s@%s" % (repository, commit)) if repository
                     else "git+commit:" + commit, "digest": {"gitCommit": commit}},
                    *dependencies,
                ],
            },
            "runDetails": {
                "builder": {"id": BUILDER},
                "metadata": {"startedOn": started, "finishedOn": finished},
            },
        },
    }


def write(out: str, started: str, finished: str, presets: list[str], artifacts: list[str]) -> None:
    commit = text(["git", "-C", ROOT, "rev-parse", "HEAD"]).strip()
    try:
        remote = text(["git", "-C", ROOT, "remote", "get-url", "origin"]).strip()
    except Failure:
        remote = ""
    records = sysroot_records(presets)
    faults = lock.record_faults(records, lock.read())
    if faults:
        raise Failure("; ".join(faults))
    dependencies = [
        *(installed(name) for name in toolchain_packages(presets)),
        *sysroot_debs(records),
        *npm_packages(os.path.join(ROOT, "packaging", "tools", "package-lock.json"),
                      "the release tools, which write the SBOMs and drive the browser tests"),
        *npm_packages(os.path.join(ROOT, "web", "package-lock.json"), "the JavaScript that the web page carries"),
    ]
    with open(out, "w", encoding="utf-8") as file:
        file.write(json.dumps(statement(artifacts, presets, started, finished, commit, remote, dependencies),
                              sort_keys=True, separators=(",", ":")) + "\n")

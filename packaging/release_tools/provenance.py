"""The SLSA provenance of a release: one in-toto Statement v1, on one line, whose predicate is
SLSA Provenance v1.

- Its subjects are the artifacts of the release, by name and SHA-256.
- Its build definition names the build type of packaging/bin/release (docs/releasing.md), the
  repository and commit as the external parameters, with the commit's time; and, as resolved
  dependencies, the commit, the Debian packages of the toolchain that the builds used (their
  compilers, cmake and ninja, as each build's record names them, and the installed packages
  whose files the programs were linked from, as their links recorded them), every .deb that a
  sysroot was made from, and the node packages of the release tools and of the page, each with
  its package URL (release_tools.purl) and digest. Nothing here asks dpkg or apt.
- Its run details name the builder and when the release was started and finished.
"""

import json
import os
import re
from typing import Any, NotRequired, Optional, TypedDict

from . import lock, notices, npm, platforms, purl, record
from .digests import from_integrity, sha256_file
from .errors import Failure, text
from .identity import ROOT, is_release, source_date_epoch

BUILD_TYPE = "urn:digit-report:build-type:packaging-release:v1"
BUILDER = "urn:digit-report:builder:packaging-release"


class Dependency(TypedDict):
    """One resolved dependency of the provenance (SLSA's ResourceDescriptor, as written here)."""
    name: str
    uri: str
    digest: NotRequired[dict[str, str]]
    annotations: NotRequired[dict[str, str]]


# Each dependency's part in the build: "kind", a constant that the tools match on, and "role",
# which says it in words.
SYSROOT = "sysroot"
TOOLCHAIN = "toolchain"
TOOLCHAIN_ROLE = "the build machine's toolchain"
SYSROOT_ROLE = "the sysroot of "  # and the preset


def sysroot_debs(records: dict[str, lock.Sysroot]) -> list[Dependency]:
    """Every .deb of each preset's sysroot (as its build record names them), by preset."""
    entries: list[Dependency] = []
    for preset, sysroot in records.items():
        distro = platforms.sysroot_distro(sysroot["architecture"])
        for package in sorted(sysroot["packages"].values(), key=lambda p: str(p["package"])):
            entries.append({
                "name": package["deb"], "uri": purl.deb(package["package"], package["version"],
                                                        package["architecture"], distro),
                "digest": {"sha256": package["sha256"]},
                # The .deb's own architecture ("all" for one of every architecture), and the
                # sysroot's, whose lock entry a rebuild holds it to.
                "annotations": {"version": package["version"], "architecture": package["architecture"],
                                "sysroot": sysroot["architecture"], "kind": SYSROOT, "role": SYSROOT_ROLE + preset}})
    return entries


def npm_packages(lock_path: str, role: str) -> list[Dependency]:
    entries: list[Dependency] = []
    for package in npm.read_lock(lock_path):
        if package.optional or not package.integrity:
            continue
        algorithm, digest = from_integrity(package.integrity)
        entries.append({"name": package.name, "uri": purl.npm(package.name, package.version),
                        "digest": {algorithm: digest},
                        "annotations": {"version": package.version, "role": role}})
    return entries


def statement(artifacts: list[str], presets: list[str], started: str, finished: str, commit: str,
              remote: str, dependencies: list[Dependency], version: str) -> dict[str, Any]:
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
                    # The version that the builds recorded, and whether it is a release's or
                    # that of a tree with unreleased work, a snapshot (cmake/version.cmake).
                    "version": version,
                    "release": is_release(version),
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


def installed_dependency(package: str, version: str, architecture: str, sha256: Optional[str],
                         distro: str) -> Dependency:
    """An installed package that the builds used, as a dependency of the toolchain, of the
    Debian release of the machine it was installed on."""
    dependency: Dependency = {
        "name": package, "uri": purl.deb(package, version, architecture, distro),
        "annotations": {"version": version, "architecture": architecture, "kind": TOOLCHAIN, "role": TOOLCHAIN_ROLE}}
    if sha256:
        dependency["digest"] = {"sha256": sha256}
    return dependency


def toolchain(records: dict[str, record.Record], facts: dict[str, list[dict[str, Any]]]) -> list[Dependency]:
    """The installed packages that the builds used, once each for each Debian release that
    builds were made on: their compilers, cmake and ninja, as the build records name them, and
    the installed packages that the programs were linked from (the Debian package's start
    files), as their links recorded them."""
    found: dict[tuple[str, str, str], Dependency] = {}
    for preset, made in records.items():
        used = [(p["package"], p["version"], p["architecture"], p.get("sha256")) for p in made["toolchain"]]
        used += [(e["package"], e["version"], e["architecture"], e.get("deb_sha256"))
                 for e in facts.get(preset, []) if e["origin"] == "dpkg"]
        for package, version, architecture, sha256 in used:
            found.setdefault((made["distro"], package, architecture),
                             installed_dependency(package, version, architecture, sha256, made["distro"]))
    return [found[key] for key in sorted(found)]


def write(out: str, started: str, finished: str, presets: list[str], artifacts: list[str]) -> None:
    """The provenance of the release, from the build records and the link facts of each preset."""
    commit = text(["git", "-C", ROOT, "rev-parse", "HEAD"]).strip()
    try:
        remote = text(["git", "-C", ROOT, "remote", "get-url", "origin"]).strip()
    except Failure:
        remote = ""
    records = {preset: record.read(os.path.join(ROOT, "build", preset)) for preset in presets}
    # What each program was linked from, where it has a program (the source archive has none).
    facts: dict[str, list[dict[str, Any]]] = {}
    for preset in presets:
        path = os.path.join(ROOT, "build", preset, "third-party.json")
        if records[preset]["package"] != "SOURCE":
            facts[preset] = [dict(entry) for entry in notices.read_facts(path)["packages"]]
    sysroots = {preset: made["sysroot"] for preset, made in records.items() if made["sysroot"]}
    faults = lock.record_faults(sysroots, lock.read())
    if faults:
        raise Failure("; ".join(faults))
    dependencies = [
        *toolchain(records, facts),
        *sysroot_debs(sysroots),
        *npm_packages(os.path.join(ROOT, "packaging", "tools", "package-lock.json"),
                      "the release tools, which write the SBOMs and drive the browser tests"),
        *npm_packages(os.path.join(ROOT, "web", "package-lock.json"), "the JavaScript that the web page carries"),
    ]
    versions = sorted({made["version"] for made in records.values()})
    if len(versions) != 1:
        raise Failure("the builds record more than one version: %s" % ", ".join(versions))
    with open(out, "w", encoding="utf-8") as file:
        file.write(json.dumps(statement(artifacts, presets, started, finished, commit, remote, dependencies,
                                        versions[0]),
                              sort_keys=True, separators=(",", ":")) + "\n")

"""The CycloneDX 1.6 SBOM of one artifact of a release, ARTIFACT.cdx.json beside it.

It gathers what the artifact is made of into a description, which packaging/sbom.cjs writes
with the CycloneDX JavaScript library:

- the artifact itself, its file name, version, SHA-256 and SHA-512, under digit-report's own
  licence (MIT), made by the project;
- the program in it, with its own digests;
- for a static archive, every Debian package whose files its link used, from the facts that were
  recorded when the program linked (build/<preset>/third-party.json): the same facts that its
  THIRD-PARTY-NOTICES.txt is written from;
- for the Debian package, the packages that its Depends names, at the versions that its build
  recorded as installed (build-record.json), and what the link put into the program
  statically (start files), from the same facts;
- for the source archive, the source itself;
- for the web archive, the module's runtime, as for an archive, and the JavaScript packages that
  the page carries, as pkg:npm components at their lock file's versions;
- for the npm tar (digit-report-VERSION-npm.tar), each registry tarball it holds, as a pkg:npm
  component with its lock's integrity, under the licences that the locks give; the tar holds
  them side by side, and uses none of them.

Each Debian component has its version, its licence as an SPDX expression, Debian as its
supplier, a package URL (release_tools.purl), the Debian source package that built it, and the
SHA-256 of its .deb where the build fetched it. The time is SOURCE_DATE_EPOCH, and the serial
number follows from the artifact's digest, so the same artifact gets the same SBOM.
"""

import io
import json
import os
import re
import tarfile
import zipfile
from typing import Any, Callable, Optional

from . import debian, npm, purl, record
from .digests import artifact_digests, from_integrity
from .errors import Failure, run, text
from .identity import CREATOR, NPM_SUPPLIER, PROGRAM, SUPPLIER, source_date_epoch

# The licences of the shared libraries that the Debian package depends on.
SHARED_LICENCES = {
    r"libc6": "LGPL-2.1-or-later",
    r"libstdc\+\+6|libgcc-s1": "GPL-3.0-or-later WITH GCC-exception-3.1",
}

Component = dict[str, Any]
Description = dict[str, Any]


def program_of(path: str) -> tuple[str, bytes]:
    """The program's file name within the artifact, and its bytes."""
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            for name in archive.namelist():
                if PROGRAM.search(name):
                    return name, archive.read(name)
        raise Failure("%s holds no program" % path)
    if path.endswith(".deb"):
        opened = tarfile.open(fileobj=io.BytesIO(run(["dpkg-deb", "--fsys-tarfile", path])))
    else:
        opened = tarfile.open(path)
    with opened as archive:
        for member in archive.getmembers():
            extracted = archive.extractfile(member) if member.isfile() else None
            if extracted and PROGRAM.search(member.name):
                return member.name.lstrip("./"), extracted.read()
    raise Failure("%s holds no program" % path)


def deb_component(name: str, version: str, architecture: str, licence: str, source: str,
                  properties: list[list[str]], deb_sha256: Optional[str] = None) -> Component:
    return {
        "ref": "deb:%s:%s" % (name, architecture),
        "type": "Library",
        "name": name,
        "version": version,
        "licence": licence,
        "supplier": SUPPLIER,
        "purl": purl.deb(name, version, architecture),
        "hashes": {"SHA-256": deb_sha256} if deb_sha256 else {},
        "properties": [["digit-report:debian-source", source], *properties],
    }


def npm_component(entry: dict[str, Any]) -> Component:
    """A JavaScript package that the web page carries, at its lock file's version."""
    algorithm, digest = from_integrity(entry["integrity"])
    return {
        "ref": "npm:" + entry["package"],
        "type": "Library",
        "name": entry["package"],
        "version": entry["version"],
        "licence": entry["spdx"],
        "supplier": entry["supplier"],
        "purl": purl.npm(entry["package"], entry["version"]),
        "hashes": {algorithm.upper().replace("SHA", "SHA-"): digest},
        "properties": [["digit-report:carried", "by the web page, as JavaScript"]],
    }


def linked_components(entries: list[dict[str, Any]], linked: str) -> list[Component]:
    """One component for each package that the link took files from, from the facts' entries."""
    merged: dict[tuple[str, str], dict[str, Any]] = {}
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


def _installed_shared(name: str, architecture: str) -> tuple[str, str, str]:
    fields = debian.installed("%s:%s" % (name, architecture), ["Version", "source:Package", "source:Version"])
    return fields["Version"], fields["source:Package"], fields["source:Version"]


def depends_components(depends: str, architecture: str,
                       installed: Callable[[str, str], tuple[str, str, str]] = _installed_shared) -> list[Component]:
    """The shared libraries that the Debian package's Depends names, at the versions that
    `installed` gives (what is installed here)."""
    components = []
    for alternative in filter(None, (d.strip() for d in depends.split(","))):
        found = re.match(r"[a-z0-9][a-z0-9+.-]*", alternative)
        name = found[0] if found else alternative
        licence = next((spdx for pattern, spdx in SHARED_LICENCES.items() if re.fullmatch(pattern, name)), None)
        if licence is None:
            raise Failure("the Debian package depends on %s, whose licence is not known here" % name)
        version, source, source_version = installed(name, architecture)
        components.append(deb_component(name, version, architecture, licence, "%s %s" % (source, source_version),
                                        [["digit-report:linked", "dynamically"],
                                         ["digit-report:depends", alternative]]))
    return components


def describe(artifact: str, facts: Optional[dict[str, Any]], version: str, package: str,
             depends: Callable[[str], list[Component]] = lambda deb: []) -> Description:
    """The description of the artifact's SBOM, from its bytes, the version and the kind of
    package (DEB, TGZ, ZIP or SOURCE) that its build recorded, and the third-party facts of its
    link; `depends` gives a Debian package's dynamic dependencies."""
    with open(artifact, "rb") as file:
        data = file.read()
    name = os.path.basename(artifact)
    description: Description = {
        "creator": CREATOR,
        "timestamp": source_date_epoch(),
        "artifact": {
            "type": "File", "name": "digit-report", "version": version, "hashes": artifact_digests(data),
            "licence": "MIT",
            "properties": [["bsi:component:filename", name], ["bsi:component:archive", "archive"]],
        },
        "complete": True,
    }
    if package == "SOURCE":  # the source archive: the source itself
        description["components"] = [{
            "ref": "source", "type": "Application", "name": "digit-report", "version": version,
            "licence": "MIT", "supplier": CREATOR,
            "properties": [["digit-report:form", "source: every file of the release's commit"]],
        }]
        return description
    program_name, program = program_of(artifact)
    components: list[Component] = [{
        "ref": "program", "type": "Application", "name": "digit-report", "version": version,
        "licence": "MIT", "supplier": CREATOR, "hashes": artifact_digests(program),
        "properties": [["bsi:component:filename", program_name],
                       ["bsi:component:executable", "executable"]],
    }]
    if facts is None:
        raise Failure("%s has no third-party facts: was it built by a release preset?" % name)
    if package == "DEB":
        components += depends(artifact)
        # The shared libraries' own dependencies are not listed.
        description["complete"] = False
    components += linked_components(facts["packages"], "statically")
    description["components"] = components
    return description


def deb_depends(deb: str, shared: dict[str, dict[str, str]]) -> list[Component]:
    """The dynamic dependencies that a Debian package's Depends names, at the versions that its
    build recorded as installed."""
    def installed(name: str, architecture: str) -> tuple[str, str, str]:
        if name not in shared:
            raise Failure("the Debian package depends on %s, which its build record does not name" % name)
        return shared[name]["version"], shared[name]["source"], shared[name]["source_version"]
    return depends_components(text(["dpkg-deb", "-f", deb, "Depends"]).strip(),
                              text(["dpkg-deb", "-f", deb, "Architecture"]).strip(), installed)


def describe_npm_tar(artifact: str, version: str, packages: dict[str, npm.Package]) -> Description:
    """The description of the npm tar's SBOM: the tarballs it holds, by file name, from the locks."""
    with open(artifact, "rb") as file:
        data = file.read()
    components: list[Component] = []
    for name, package in packages.items():
        algorithm, digest = from_integrity(package.integrity)
        components.append({
            "ref": "npm:%s@%s" % (package.name, package.version), "type": "Library", "name": package.name,
            "version": package.version, "licence": package.license, "supplier": NPM_SUPPLIER,
            "purl": purl.npm(package.name, package.version),
            "hashes": {algorithm.upper().replace("SHA", "SHA-"): digest},
            "properties": [["bsi:component:filename", name]]})
    licences = sorted({package.license for package in packages.values()})
    return {
        "creator": CREATOR,
        "timestamp": source_date_epoch(),
        "artifact": {
            "type": "File", "name": "digit-report", "version": version, "hashes": artifact_digests(data),
            "licence": " AND ".join("(%s)" % licence if " " in licence else licence for licence in licences),
            "properties": [["bsi:component:filename", os.path.basename(artifact)],
                           ["bsi:component:archive", "archive"],
                           ["digit-report:holds", "the registry tarballs of the npm packages that the builds install"]],
        },
        "complete": True,
        "bundle": True,
        "components": components,
    }


def _write(description: Description, artifact: str, tools: str) -> None:
    script = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "sbom.cjs")
    try:
        written = run(["node", script, "write", tools], stdin=json.dumps(description).encode())
    except Failure as failure:
        raise Failure("sbom.cjs could not write the SBOM of %s: %s" % (artifact, failure)) from None
    with open(artifact + ".cdx.json", "wb") as file:
        file.write(written)


def write_npm_tar(artifact: str, version: str, tools: str) -> None:
    """Writes the npm tar's SBOM, from the project's locks."""
    _write(describe_npm_tar(artifact, version, npm.tarballs(npm.LOCKS)), artifact, tools)


def write(artifact: str, build_dir: str, tools: str) -> None:
    """Writes ARTIFACT.cdx.json with packaging/sbom.cjs, from the artifact, its build's record
    and the facts that its link recorded."""
    facts_path = os.path.join(build_dir, "third-party.json")
    facts = None
    if os.path.exists(facts_path):
        with open(facts_path, encoding="utf-8") as file:
            facts = json.load(file)
    built = record.read(build_dir)
    description = describe(artifact, facts, built["version"], built["package"],
                           lambda deb: deb_depends(deb, built["shared"]))
    _write(description, artifact, tools)

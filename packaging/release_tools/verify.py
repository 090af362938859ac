"""The checks of a downloaded release of digit-report, each fault one line that names the file
at fault, and an ok line for each check that found none:
- SHA256SUMS.asc, against the keys of packaging/release-keys.asc in the clone of the project
  that this script runs from, or of a keys file given, never a file of the download, in a
  keyring of its own;
- every SHA-256 that SHA256SUMS lists;
- that every SBOM (ARTIFACT.cdx.json) names its artifact's SHA-256;
- that the provenance (digit-report-VERSION.intoto.jsonl) covers every artifact by SHA-256.
A release that is not signed, or a keys file that holds no key, fails the check unless
--unsigned is given, which still checks all the rest.

--rebuild builds the release again from the commit that the provenance names, in a fresh clone
of this repository, with the same SOURCE_DATE_EPOCH, from the sysroot packages of that commit's
lock (with which the provenance must agree; a release made before the lock, from the
provenance's pins), taken from the release's sysroots tar where it carries one, and glibc's
source from its sources/; then it compares every file of the release byte for byte, the
provenance aside, naming any that differs. It needs what a release needs: Debian 12 with the
packages of packaging/needs.txt (packaging/needs says which are missing), the npm registry, and
the Debian archive for a release that carries no sysroots tar.
"""

import json
import os
import re
import shutil
import subprocess
import tempfile
import urllib.parse
from typing import Any, Callable, Optional

from . import archives, buildenv, lock, npm, sysroot
from .debian import installed_version
from .digests import sha256_file
from .identity import ROOT, is_release, release_folder, version_of
from .provenance import SYSROOT, SYSROOT_ROLE, TOOLCHAIN, TOOLCHAIN_ROLE

KEYS = os.path.join(ROOT, "packaging", "release-keys.asc")


class Checks:
    """The faults found, each printed as one line as it is found, and what passed: a check
    that found a fault says no ok line."""

    def __init__(self) -> None:
        self.faults: list[str] = []

    def fault(self, message: str) -> None:
        self.faults.append(message)
        print("FAULT  " + message)

    def passed(self, message: str, since: int) -> None:
        """An ok line, for a check that found no fault since `since` faults were counted."""
        if len(self.faults) == since:
            print("ok     " + message)


def in_clone(root: str = ROOT) -> bool:
    """Whether these tools run from a clone of the project, whose keys and history are its
    own, not from an unpacked source archive, whose files came with the download."""
    return subprocess.run(["git", "-C", root, "rev-parse", "--show-toplevel"], capture_output=True,
                          text=True, check=False).stdout.strip() == os.path.realpath(root)


def check_signature(folder: str, unsigned: bool, checks: Checks, keys: Optional[str] = None) -> None:
    """SHA256SUMS.asc against the published keys: those of the clone these tools run from, or
    the file `keys`, never a file of the download itself."""
    signature = os.path.join(folder, "SHA256SUMS.asc")
    since = len(checks.faults)
    if keys is None:
        if not in_clone():
            if unsigned:
                print("note   this is no clone of the project, whose keys it would take; --unsigned: "
                      "the signature is not checked")
                return
            checks.fault("%s came with a download, not from a clone of the project: run verify-release "
                         "from a clone, or give --keys FILE" % os.path.relpath(KEYS))
            return
        keys = KEYS
    if os.path.realpath(keys).startswith(os.path.realpath(folder) + os.sep):
        checks.fault("%s is a file of the release itself, which cannot vouch for its own signature" % keys)
        return
    with tempfile.TemporaryDirectory() as keyring:
        environment = dict(os.environ, GNUPGHOME=keyring)
        listed = subprocess.run(["gpg", "--batch", "--with-colons", "--import-options",
                                 "show-only", "--import", keys], capture_output=True, text=True,
                                env=environment, check=False).stdout
        published = [line.split(":")[9] for line in listed.splitlines() if line.startswith("fpr:")]
        if not os.path.exists(signature) or not published:
            why = ("the release is not signed" if not os.path.exists(signature)
                   else "%s holds no key" % keys)
            if unsigned:
                print("note   %s; --unsigned: the signature is not checked" % why)
            else:
                checks.fault("%s: give --unsigned to check the rest" % why)
            return
        subprocess.run(["gpg", "--batch", "--quiet", "--import", keys], capture_output=True,
                       env=environment, check=False)
        done = subprocess.run(["gpg", "--batch", "--status-fd", "1", "--verify", signature,
                               os.path.join(folder, "SHA256SUMS")], capture_output=True,
                              text=True, env=environment, check=False)
        signer = re.search(r"^\[GNUPG:\] VALIDSIG \S+ .* ([0-9A-F]{40})$", done.stdout, re.M)
        if done.returncode != 0 or not signer or signer[1] not in published:
            checks.fault("SHA256SUMS.asc: not a good signature of SHA256SUMS by a key of %s" % keys)
        else:
            checks.passed("SHA256SUMS.asc: signed by the published key " + signer[1], since)


def check_sums(folder: str, checks: Checks) -> dict[str, str]:
    """Every file that SHA256SUMS lists, by its SHA-256; returns what it lists."""
    listed: dict[str, str] = {}
    since = len(checks.faults)
    with open(os.path.join(folder, "SHA256SUMS"), encoding="utf-8", errors="replace") as sums:
        for number, line in enumerate(sums.read().splitlines(), 1):
            entry = re.fullmatch(r"([0-9a-f]{64})  ([^/\s][^\n]*)", line)
            if not entry or ".." in entry[2].split("/"):
                checks.fault("SHA256SUMS: line %d is not a SHA-256 and a file name" % number)
                continue
            listed[entry[2]] = entry[1]
    for name, digest in sorted(listed.items()):
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            checks.fault("%s: listed in SHA256SUMS, but missing" % name)
        elif sha256_file(path) != digest:
            checks.fault("%s: its SHA-256 is not the one that SHA256SUMS lists" % name)
    checks.passed("SHA256SUMS: the %d files it lists" % len(listed), since)
    return listed


def _json(folder: str, name: str, checks: Checks, first_line: bool = False) -> Optional[Any]:
    """A JSON file of the release (the first line of a JSON Lines file), or None after one
    fault line where it is missing or does not parse."""
    try:
        with open(os.path.join(folder, name), encoding="utf-8") as file:
            return json.loads(file.readline() if first_line else file.read())
    except FileNotFoundError:
        checks.fault("%s: missing" % name)
    except (UnicodeDecodeError, json.JSONDecodeError) as error:
        checks.fault("%s: is not JSON (%s)" % (name, error))
    return None


def check_sboms_and_provenance(folder: str, listed: dict[str, str], checks: Checks) -> Optional[dict[str, Any]]:
    """Each SBOM names its artifact's SHA-256, and the provenance covers each artifact by it;
    returns the provenance's statement where it could be read."""
    since = len(checks.faults)
    artifacts = sorted(name[: -len(".cdx.json")] for name in listed if name.endswith(".cdx.json"))
    if not artifacts:
        checks.fault("the release holds no SBOM")
    for artifact in artifacts:
        bom = _json(folder, artifact + ".cdx.json", checks)
        if bom is None:
            continue
        try:
            named = {h["alg"]: h["content"] for h in bom["metadata"]["component"].get("hashes", [])}
        except (KeyError, TypeError, AttributeError):
            named = {}
        if artifact not in listed or named.get("SHA-256") != listed[artifact]:
            checks.fault("%s.cdx.json: does not name the SHA-256 of %s" % (artifact, artifact))
    provenances = [name for name in listed if name.endswith(".intoto.jsonl")]
    if len(provenances) != 1:
        checks.fault("the release holds %d provenance files, not one" % len(provenances))
        return None
    statement = _json(folder, provenances[0], checks, first_line=True)
    if statement is None:
        return None
    try:
        subjects = {s["name"]: s["digest"]["sha256"] for s in statement["subject"]}
    except (KeyError, TypeError):
        checks.fault("%s: has no subjects, each a name and a SHA-256" % provenances[0])
        return None
    for artifact in artifacts:
        if subjects.get(artifact) != listed.get(artifact):
            checks.fault("%s: does not cover %s by its SHA-256" % (provenances[0], artifact))
    checks.passed("%d SBOMs and the provenance checked against their artifacts" % len(artifacts), since)
    return dict(statement)


def _differing(toolchain: list[tuple[str, str, str]], have: Callable[[str], Optional[str]]) -> list[str]:
    """The toolchain packages whose versions where the rebuild runs differ from the release's."""
    differing = []
    for name, arch, version in toolchain:
        found = have("%s:%s" % (name, arch) if arch != "all" else name)
        if found != version:
            differing.append("%s %s (the release's build had %s)" % (name, found or "not installed", version))
    return differing


def rebuild(folder: str, listed: dict[str, str], statement: dict[str, Any], checks: Checks,
            on_host: bool = False) -> None:
    definition = statement["predicate"]["buildDefinition"]
    parameters = definition["externalParameters"]
    commit, epoch = parameters["commit"], str(parameters["sourceDateEpoch"])
    if not in_clone():
        checks.fault("--rebuild runs from a clone of the project that holds the commit %s%s, "
                     "not from %s" % (commit, " (%s)" % parameters["repository"]
                                      if parameters.get("repository") else "", ROOT))
        return
    pins: dict[str, dict[str, dict[str, str]]] = {}
    toolchain: list[tuple[str, str, str]] = []
    for dependency in definition["resolvedDependencies"]:
        annotations = dependency.get("annotations", {})
        # By its kind; a release made before the provenance named kinds, by its role's words.
        kind = annotations.get("kind") or (SYSROOT if annotations.get("role", "").startswith(SYSROOT_ROLE) else
                                           TOOLCHAIN if annotations.get("role") == TOOLCHAIN_ROLE else "")
        if kind == SYSROOT:
            named = re.match(r"pkg:deb/debian/([^@]+)@", dependency["uri"])
            if not named:
                checks.fault("the provenance's sysroot dependency %s has no Debian package URL" % dependency["name"])
                return
            package = urllib.parse.unquote(named[1])  # libstdc%2B%2B6 is libstdc++6
            pins.setdefault(annotations["architecture"], {})[package] = {
                "version": annotations["version"], "sha256": dependency["digest"]["sha256"]}
        elif kind == TOOLCHAIN:
            toolchain.append((dependency["name"], annotations["architecture"], annotations["version"]))
    os.makedirs(os.path.join(ROOT, "build"), exist_ok=True)
    work = tempfile.mkdtemp(prefix="rebuild-", dir=os.path.join(ROOT, "build"))
    try:
        tree = os.path.join(work, "digit-report")
        for command in (["git", "clone", "--quiet", "--no-checkout", ROOT, tree],
                        ["git", "-C", tree, "checkout", "--quiet", "--detach", commit]):
            if subprocess.run(command, check=False).returncode != 0:
                checks.fault("the commit %s is not in the clone at %s" % (commit, ROOT))
                return
        environment = dict(os.environ, SOURCE_DATE_EPOCH=epoch)
        commit_lock = os.path.join(tree, "packaging", "sysroot.lock.json")
        if os.path.exists(commit_lock):
            # A release made with the lock is rebuilt from its commit's lock, which its
            # provenance must agree with.
            locked = lock.read(commit_lock)
            for arch, packages in sorted(pins.items()):
                for name, pin in sorted(packages.items()):
                    entry = locked.get(arch, {}).get(name, {})
                    if (entry.get("version"), entry.get("sha256")) != (pin["version"], pin["sha256"]):
                        checks.fault("the provenance names %s %s for %s, and the commit's lock %s"
                                     % (name, pin["version"], arch, entry.get("version", "nothing")))
            if checks.faults:
                return
        else:  # made before the lock: the provenance's pins
            pins_file = os.path.join(work, "sysroot-pins.json")
            with open(pins_file, "w", encoding="utf-8") as file:
                json.dump(pins, file)
            environment["DIGIT_REPORT_SYSROOT_PINS"] = pins_file
        # The release's own .debs, where it carries them: then no .deb is fetched at all.
        carried = sorted(name for name in listed if name.endswith("-sysroots.tar"))
        if carried:
            environment["DIGIT_REPORT_DEBS"] = sysroot.extract_archive(os.path.join(folder, carried[0]),
                                                                       os.path.join(work, "debs"))
        npm_tar = sorted(name for name in listed if name.endswith("-npm.tar"))
        if npm_tar:
            environment["DIGIT_REPORT_NPM"] = archives.extract(os.path.join(folder, npm_tar[0]),
                                                               os.path.join(work, "npm"), npm.is_tarball_name,
                                                               "npm package's tarball")
        if os.path.isdir(os.path.join(folder, "sources")):
            environment["DIGIT_REPORT_SOURCES"] = os.path.abspath(os.path.join(folder, "sources"))
        print("rebuilding %s with SOURCE_DATE_EPOCH=%s in %s" % (commit, epoch, tree), flush=True)
        version = parameters.get("version") or version_of(statement["subject"][0]["name"])
        command = [os.path.join(tree, "packaging", "release"), *([] if is_release(version) else ["--snapshot"])]
        needs = os.path.join(tree, "packaging", "needs.txt")
        if on_host or os.environ.get(buildenv.MARKER) or not os.path.exists(needs) or not os.path.exists(commit_lock):
            # Here: asked for, inside a build environment already, or a commit that names none.
            have: Callable[[str], Optional[str]] = installed_version
            done = subprocess.run(command, cwd=tree, env=environment, check=False).returncode
        else:
            # In a Debian 12 made from the commit's own list, as its release was made.
            chroot = os.path.join(ROOT, "build", "release-debian-12")
            glibc = lock.read(commit_lock)[lock.NATIVE]["libc6"]["version"]
            # From an archived mirror, where DIGIT_REPORT_MIRROR names one that still serves the
            # release's versions.
            print(buildenv.make("12", buildenv.package_list(needs), chroot, os.environ.get("DIGIT_REPORT_MIRROR"),
                                pins={"src:glibc": glibc}), flush=True)
            have = buildenv.installed(chroot).get
            given = {name: environment[name] for name in
                     ("SOURCE_DATE_EPOCH", "DIGIT_REPORT_DEBS", "DIGIT_REPORT_SOURCES", "DIGIT_REPORT_NPM",
                      "DIGIT_REPORT_SYSROOT_PINS") if name in environment}
            done = buildenv.run(chroot, command, [(work, work), (folder, os.path.abspath(folder))], tree, given)
        differing = _differing(toolchain, have)
        for line in differing:
            print("note   %s where it was rebuilt" % line)
        if done != 0:
            checks.fault("the rebuild failed")
            return
        rebuilt = os.path.join(tree, "build", release_folder(version))
        if not os.path.isdir(rebuilt):
            checks.fault("the rebuild wrote no %s" % rebuilt)
            return
        for name in sorted(listed):
            if name.endswith(".intoto.jsonl"):
                continue  # it holds the times of its own build
            again = os.path.join(rebuilt, name)
            if not os.path.exists(again) or sha256_file(again) != listed[name]:
                checks.fault("%s: the rebuild differs%s" % (name, "; the build environment's packages that differ from "
                                                            "the release's: " + ", ".join(differing) if differing else ""))
        checks.passed("the rebuild is the same to the byte, file for file", 0)
    finally:
        shutil.rmtree(work, ignore_errors=True)

"""The facts that every view of a release names, each in one place: who makes digit-report,
who supplies what it is built from, the toolchain's version, the time that
every artifact takes, and the names of the artifacts."""

import json
import os
import re
import subprocess

from .errors import Failure

# The root of the tree that these tools belong to.
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The names themselves are in packaging/data/identity.json, which packaging/sbom/sbom.cjs reads too.
with open(os.path.join(ROOT, "packaging", "data", "identity.json"), encoding="utf-8") as _file:
    _NAMES: dict[str, str] = json.load(_file)
PROJECT = _NAMES["project"]
# Who makes digit-report: the project itself.
CREATOR = _NAMES["creator"]
# Who supplies every Debian package that a build takes files from.
SUPPLIER = _NAMES["supplier"]
# Who supplies the JavaScript packages that the web page carries.
NPM_SUPPLIER = _NAMES["npm_supplier"]

# The version of a tree that is not a release: the last release's, with this after it
# (cmake/version.cmake).
UNRELEASED = "+dev"
# An artifact's name begins with the project and its version: digit-report-1.2.0-linux-x86_64
# .tar.gz, digit-report_1.2.0_amd64.deb, digit-report-1.2.0.tar.gz (the source), and
# digit-report-1.2.0+dev-linux-x86_64.tar.gz of a tree that is not a release.
ARTIFACT = re.compile(r"digit-report[-_]([0-9]+\.[0-9]+\.[0-9]+(?:%s)?)(?:[-_].+)?\.(?:tar\.gz|deb|zip)"
                      % re.escape(UNRELEASED))


def carried_tar(kind: str, version: str) -> str:
    """The name of a tar that the release carries for its rebuild: the sysroots' .debs
    (sysroots), or the npm packages' tarballs (npm)."""
    return "%s-%s-%s.tar" % (PROJECT, version, kind)


def version_of(artifact: str) -> str:
    """The version that an artifact's file name names."""
    match = ARTIFACT.fullmatch(os.path.basename(artifact))
    if not match:
        raise ValueError("%s is not the name of an artifact of digit-report" % artifact)
    return match[1]


def is_release(version: str) -> bool:
    """Whether a version is a release's, not that of a tree with unreleased work."""
    return not version.endswith(UNRELEASED)


def release_folder(version: str) -> str:
    """The folder, under build/, that packaging/bin/release writes: release-VERSION, or for a tree
    that is not a release snapshot-VERSION."""
    return ("release-" if is_release(version) else "snapshot-") + version


def source_date_epoch(root: str = ROOT) -> int:
    """The time that every artifact takes: SOURCE_DATE_EPOCH, else the last commit's time."""
    given = os.environ.get("SOURCE_DATE_EPOCH")
    if given:
        return int(given)
    done = subprocess.run(["git", "-C", root, "log", "-1", "--format=%ct"], capture_output=True,
                          text=True, check=False)
    if done.returncode != 0 or not done.stdout.strip():
        raise Failure("this is no git clone: set SOURCE_DATE_EPOCH to the release's time")
    return int(done.stdout)

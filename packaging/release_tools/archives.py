"""The tars of files that a release carries for its rebuild (the sysroots' .debs, the npm
packages' tarballs): one folder named after the tar, its files sorted, with the commit's time
and no owner, so that the same files give the same bytes; and their unpacking, which takes
nothing but plain files of that one folder."""

import hashlib
import json
import os
import re
import tarfile
from typing import Callable, Literal, TypedDict, Union

from . import schemas
from .errors import Failure


class HeldDeb(TypedDict):
    """A .deb that the sysroots tar holds, as the sysroot that it was unpacked into records it."""
    file: str
    package: str
    version: str
    architecture: str
    sha256: str
    source: str
    source_version: str
    purl: str
    spdx: str


class HeldTarball(TypedDict):
    """An npm package's registry tarball that the npm tar holds, as its lock names it."""
    file: str
    package: str
    version: str
    integrity: str
    licence: str
    purl: str


class Digests(TypedDict):
    name: str
    sha256: str
    sha512: str


class Manifest(TypedDict):
    """What a tar of the release holds, written with it: the facts that its SBOM gives."""
    schema: int
    kind: Literal["sysroots", "npm"]
    version: str
    artifact: Digests
    packages: list[Union[HeldDeb, HeldTarball]]


def top(path: str) -> str:
    """The folder that a tar holds: its name without .tar."""
    return os.path.basename(path)[: -len(".tar")]


def write(out: str, files: dict[str, str], epoch: int) -> None:
    """Writes OUT, a tar of FILES (the name in the tar: the path of the file) as TOP/NAME."""
    with tarfile.open(out, "w", format=tarfile.USTAR_FORMAT) as tar:
        for name in sorted(files):
            member = tar.gettarinfo(files[name], arcname="%s/%s" % (top(out), name))
            member.mtime, member.uid, member.gid, member.uname, member.gname = epoch, 0, 0, "", ""
            member.mode = 0o644
            with open(files[name], "rb") as file:
                tar.addfile(member, file)


def write_manifest(path: str, tar: str, kind: Literal["sysroots", "npm"], version: str,
                   packages: list[Union[HeldDeb, HeldTarball]]) -> None:
    """Writes PATH, the manifest of TAR, which holds PACKAGES, for the release of VERSION."""
    with open(tar, "rb") as file:
        data = file.read()
    manifest: Manifest = {
        "schema": schemas.version(schemas.TAR_MANIFEST), "kind": kind, "version": version,
        "artifact": {"name": os.path.basename(tar), "sha256": hashlib.sha256(data).hexdigest(),
                     "sha512": hashlib.sha512(data).hexdigest()},
        "packages": sorted(packages, key=lambda held: held["file"])}
    schemas.check(schemas.TAR_MANIFEST, path, manifest)
    with open(path, "w", encoding="utf-8") as file:
        json.dump(manifest, file, indent=1, sort_keys=True)
        file.write("\n")


def extract(path: str, into: str, allowed: Callable[[str], bool], what: str) -> str:
    """Unpacks a tar that write() made; returns the folder of its files. A member that is not a
    plain file of its one folder, or whose name is not ALLOWED, stops it: nothing that a path or
    a link could put elsewhere."""
    with tarfile.open(path) as tar:
        members = tar.getmembers()
        for member in members:
            folder, _, name = member.name.partition("/")
            if not member.isfile() or folder != top(path) or "/" in name or not allowed(name):
                raise Failure("%s holds %s, which is no %s" % (path, member.name, what))
        if hasattr(tarfile, "data_filter"):  # Python 3.12 and later: its own checks as well
            setattr(tar, "extraction_filter", getattr(tarfile, "data_filter"))
        tar.extractall(into, members=members)
    return os.path.join(into, top(path))


def is_deb_name(name: str) -> bool:
    return re.fullmatch(r"[A-Za-z0-9+.~_-]+\.deb", name) is not None

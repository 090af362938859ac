"""Debian, as the release tools ask dpkg and the archive (apt itself is the module apt): what is
installed, and which package holds a file, .debs and what they hold, .dsc files, and whether
the archive serves a source package complete. What is installed is asked of dpkg-query, which
every Debian has, so that it is answered where python3-apt is not installed, as where the
Debian package is built on a fresh machine."""

import hashlib
import os
import urllib.error
import urllib.parse
import urllib.request
from typing import Any, Callable, Optional

from .apt import apt_pkg
from .errors import Failure, missing_module, text


def os_distro() -> str:
    """The Debian release of this machine as package URLs name it (debian-12), from its
    os-release; a release without a number yet (testing, unstable) by its code name."""
    import platform

    try:
        release = platform.freedesktop_os_release()
    except OSError:
        raise Failure("this machine has no os-release to tell its Debian release by") from None
    return "%s-%s" % (release.get("ID", "debian"), release.get("VERSION_ID") or release.get("VERSION_CODENAME", ""))


def installed_packages(root: str = "/") -> dict[str, str]:
    """Every package installed in the Debian at ROOT (this machine, or a chroot), as NAME:ARCH
    (NAME:all for a package of every architecture) with its version, as its dpkg database
    says: the one list of what is installed, for the build record and for a rebuild."""
    admin = os.path.join(root, "var", "lib", "dpkg")
    if not os.path.isfile(os.path.join(admin, "status")):
        raise Failure("%s has no dpkg status: is it a Debian?" % root)
    listed = text(["dpkg-query", "--admindir=" + admin, "-W", "-f",
                   "${Package}:${Architecture} ${Version} ${db:Status-Abbrev}\n"])
    return dict(line.split()[:2] for line in listed.splitlines() if line.split()[2:] == ["ii"])


def installed(package: str, fields: list[str]) -> dict[str, str]:
    """dpkg's fields of an installed package (NAME or NAME:ARCH)."""
    said = text(["dpkg-query", "-W", "-f=" + "\t".join("${%s}" % f for f in fields), package])
    return dict(zip(fields, said.split("\t")))


def installed_version(package: str, root: str = "/") -> str:
    """The version of an installed package (NAME:ARCH, or NAME of any architecture, all first),
    or "" where it is not installed."""
    found = installed_packages(root)
    if ":" in package:
        return found.get(package, "")
    named = sorted((not key.endswith(":all"), version) for key, version in found.items()
                   if key.split(":", 1)[0] == package)
    return named[0][1] if named else ""


def owner(path: str) -> Optional[str]:
    """The installed package that holds the file, tried under each name the file has, as
    NAME:ARCH where it has an architecture (a package may be installed for more than one);
    None where no package does."""
    candidates = [path, os.path.realpath(path)]
    candidates += [c[len("/usr"):] for c in candidates if c.startswith("/usr/")]
    for candidate in candidates:
        try:
            said = text(["dpkg-query", "-S", candidate])
        except Failure:
            continue
        found = owner_in(said, candidate)
        if found:
            return found
    return None


def owner_in(said: str, path: str) -> Optional[str]:
    """The package that `dpkg-query -S PATH` names for exactly that path, diversions aside."""
    for line in said.splitlines():
        packages, _, owned = line.rpartition(": ")
        if owned == path and "diversion" not in packages:
            return packages.split(", ")[0]
    return None


def source_of(package: str, version: str, source_field: str) -> tuple[str, str]:
    """The source package and its version, from a package's Source field: left out when it is
    the package's own name, with a version in parentheses when that differs (a binNMU)."""
    source, _, source_version = (source_field or package).partition(" (")
    return source.strip(), source_version.rstrip(")") or version


def _deb(deb: str) -> Any:
    """The .deb as python3-apt's apt_inst reads it."""
    apt_pkg()  # says in one line where python3-apt is missing
    import apt_inst

    try:
        return apt_inst.DebFile(deb)
    except (SystemError, OSError) as error:
        raise Failure("%s is no .deb that can be read: %s" % (deb, error)) from None


def deb_fields(deb: str) -> dict[str, str]:
    """What a .deb says of itself: package, version, architecture, source and its version."""
    fields = apt_pkg().TagSection(_deb(deb).control.extractdata("control"))
    source, source_version = source_of(fields["Package"], fields["Version"], fields.get("Source", ""))
    return {"package": fields["Package"], "version": fields["Version"],
            "architecture": fields["Architecture"], "source": source, "source_version": source_version}


def deb_files(deb: str) -> list[str]:
    """The regular files and links that a .deb holds, as paths of the tree it unpacks into."""
    names: list[str] = []

    def take(member: Any, data: Any) -> None:
        if not member.isdir():
            names.append(os.path.normpath(member.name.lstrip(".").lstrip("/")))
    _deb(deb).data.go(take)
    return names


def dsc_checksums(dsc_text: str, name: str) -> dict[str, str]:
    """The files that a .dsc lists, with their SHA-256; a .dsc that lists none is a Failure, as
    nothing can show that its source is complete."""
    try:
        from debian.deb822 import Dsc
    except ImportError:
        raise missing_module("debian", "python3-debian") from None
    listed = Dsc(dsc_text).get("Checksums-Sha256") or []
    if not listed:
        raise Failure("%s lists no SHA-256 checksums" % name)
    return {entry["name"]: entry["sha256"] for entry in listed}


def _fetch(url: str) -> bytes:
    with urllib.request.urlopen(url, timeout=60) as answer:
        data: bytes = answer.read()
        return data


def _exists(url: str) -> None:
    with urllib.request.urlopen(urllib.request.Request(url, method="HEAD"), timeout=60):
        pass


def served_source(deb_uri: str, source: str, version: str,
                  fetch: Callable[[str], bytes] = _fetch, exists: Callable[[str], None] = _exists) -> tuple[str, str]:
    """Whether the source package of a .deb is to be had complete: ("", the SHA-256 of its .dsc)
    when it is, else (why not, ""). Its .dsc lies in the same pool folder as the .deb, and lists
    every other file of it, each of which must be served."""
    folder = deb_uri.rsplit("/", 1)[0]
    dsc = dsc_name(source, version)
    try:
        text = fetch(folder + "/" + urllib.parse.quote(dsc))
        listed = dsc_checksums(text.decode("utf-8", "replace"), dsc)
        for name in listed:
            exists(folder + "/" + urllib.parse.quote(name))
    except Failure as failure:
        return str(failure), ""
    except urllib.error.HTTPError as error:
        return "%s: %d %s" % (urllib.parse.unquote(error.url.rsplit("/", 1)[-1]), error.code, error.reason), ""
    except urllib.error.URLError as error:
        raise Failure("the archive did not answer for the source of %s %s: %s" % (source, version, error)) from None
    return "", hashlib.sha256(text).hexdigest()


def dsc_name(source: str, version: str) -> str:
    """The file name of a source package's .dsc: the version without its epoch."""
    return "%s_%s.dsc" % (source, version.split(":", 1)[-1])


def newest_complete(versions: list[str], why_not: Callable[[str], str]) -> tuple[str, list[dict[str, str]]]:
    """The first of the versions, newest first, for which why_not says nothing, and those before
    it that were passed over, with why."""
    passed_over: list[dict[str, str]] = []
    for version in versions:
        why = why_not(version)
        if not why:
            return version, passed_over
        passed_over.append({"version": version, "why": why})
    raise Failure("no version of %s has its source served complete: %s" % (
        ", ".join(versions) or "(none listed)", "; ".join(p["why"] for p in passed_over)))


def run_extract(deb: str, tree: str) -> None:
    """Unpacks the .deb's files into the tree, as dpkg would install them there."""
    text(["dpkg-deb", "-x", deb, tree])

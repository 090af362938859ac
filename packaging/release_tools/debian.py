"""Debian, as the release tools ask it: an apt state of their own, dpkg's answers about what is
installed, .debs and what they hold, .dsc files, and whether the archive serves a source
package complete."""

import hashlib
import os
import re
import urllib.error
import urllib.parse
import urllib.request
from typing import Any, Callable, Optional

from .errors import Failure, text


class AptState:
    """An apt state of its own in a folder, with the machine's sources, or those in SOURCE_PARTS
    (a Debian release's suites, `of_release`; deb-src entries), so that the machine's own apt
    state and architectures are left as they are. Nothing is ever installed in it."""

    def __init__(self, folder: str, architecture: Optional[str] = None,
                 source_parts: Optional[str] = None):
        self.folder = folder
        self.architecture = architecture
        self.source_parts = source_parts

    def options(self) -> list[str]:
        options = ["-o", "Dir::State::Lists=" + os.path.join(self.folder, "lists"),
                   "-o", "Dir::Cache=" + os.path.join(self.folder, "cache"),
                   "-o", "Dir::State::status=" + os.path.join(self.folder, "status"),
                   "-o", "Debug::NoLocking=1",
                   "-o", "APT::Sandbox::User=root"]
        if self.architecture:
            options += ["-o", "APT::Architectures::=" + self.architecture]
        if self.source_parts:
            options += ["-o", "Dir::Etc::SourceList=/dev/null",
                        "-o", "Dir::Etc::SourceParts=" + self.source_parts]
        return options

    @classmethod
    def of_release(cls, folder: str, release: str, architecture: str) -> "AptState":
        """An apt state whose sources are the Debian release's own suites (the release, its
        updates and its security updates, all of main) from the mirrors that the machine's
        sources name, whatever release the machine itself runs."""
        from . import buildenv

        main, security = buildenv.host_mirrors()
        parts = os.path.join(folder, "sources.list.d")
        os.makedirs(parts, exist_ok=True)
        with open(os.path.join(parts, "debian.list"), "w", encoding="utf-8") as file:
            file.writelines("deb %s %s main\n" % (archive, suite)
                            for suite, archive in buildenv.suites(release, main, security).items())
        return cls(folder, architecture=architecture, source_parts=parts)

    def prepare(self) -> None:
        for folder in ("lists/partial", "cache/archives/partial"):
            os.makedirs(os.path.join(self.folder, folder), exist_ok=True)
        open(os.path.join(self.folder, "status"), "a").close()

    def apt_get(self, *arguments: str, cwd: Optional[str] = None) -> str:
        return text(["apt-get", "-q", *self.options(), *arguments], cwd=cwd)


def apt_pkg() -> Any:
    """python3-apt's apt_pkg, which reads Debian's index and status files: imported only where it
    is used, so that a tool that needs none of them runs without it."""
    try:
        import apt_pkg as module
    except ImportError:
        raise Failure("python3-apt is not installed (Debian: apt-get install python3-apt)") from None
    global _apt_ready
    if not _apt_ready:
        # Its configuration and system, which comparing versions needs too; an apt state of its
        # own (apt_index.Index) sets its configuration again over this.
        module.init()
        _apt_ready = True
    return module


_apt_ready = False


def os_distro() -> str:
    """The Debian release of this machine as package URLs name it (debian-12), from its
    os-release; a release without a number yet (testing, unstable) by its code name."""
    import platform

    try:
        release = platform.freedesktop_os_release()
    except OSError:
        raise Failure("this machine has no os-release to tell its Debian release by") from None
    return "%s-%s" % (release.get("ID", "debian"), release.get("VERSION_ID") or release.get("VERSION_CODENAME", ""))


def installed(package: str, fields: list[str]) -> dict[str, str]:
    """dpkg's fields of an installed package (NAME or NAME:ARCH)."""
    said = text(["dpkg-query", "-W", "-f=" + "\t".join("${%s}" % f for f in fields), package])
    return dict(zip(fields, said.split("\t")))


def installed_version(package: str) -> str:
    """The version of an installed package, or "" where it is not installed."""
    try:
        return installed(package, ["Version"])["Version"]
    except Failure:
        return ""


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
        raise Failure("python3-debian is not installed (Debian: apt-get install python3-debian)") from None
    listed = Dsc(dsc_text).get("Checksums-Sha256") or []
    if not listed:
        raise Failure("%s lists no SHA-256 checksums" % name)
    return {entry["name"]: entry["sha256"] for entry in listed}


def deb_src_entries(sources: list[tuple[str, str]]) -> list[dict[str, str]]:
    """The deb entries of apt's source files, given as (path, text), as deb-src entries in
    deb822 form."""
    entries: list[dict[str, str]] = []
    for path, source_text in sources:
        if path.endswith(".sources"):
            for stanza in re.split(r"\n\s*\n", source_text):
                lines = [line for line in stanza.splitlines() if not line.startswith("#")]
                fields = {key.strip(): value.strip()
                          for key, value in (line.split(":", 1) for line in lines if ":" in line)}
                if "deb" in fields.get("Types", "").split() and fields.get("Enabled", "yes") != "no":
                    entries.append({**fields, "Types": "deb-src"})
            continue
        for line in source_text.splitlines():
            match = re.match(r"\s*deb\s+(\[[^]]*\]\s+)?(\S+)\s+(\S+)\s+(.*)$", line)
            if match:
                options = dict(o.split("=", 1) for o in (match[1] or "").strip("[] ").split() if "=" in o)
                entry = {"Types": "deb-src", "URIs": match[2], "Suites": match[3],
                         "Components": match[4].strip()}
                if "signed-by" in options:
                    entry["Signed-By"] = options["signed-by"]
                entries.append(entry)
    return entries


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

"""apt, as the release tools read it, in one place: the Debian releases and their suites, the
host's apt sources, an apt state of a tool's own, and what the archive's indexes under such a
state say for one architecture (the versions of a package, the one that apt would take, and for
a version what a lock entry records of it).

The host's sources are read by one reader (`source_entries`), for the mirrors that a build
environment is made from and for the deb-src entries that a source is fetched with: deb822
files by python3-debian, one-line files by their documented form, since python3-apt's reader
of those drops an entry's signed-by.

apt_pkg's configuration is the process's own, so each apt state is read in a process of its
own (`in_process`), never two in one."""

import concurrent.futures
import glob
import multiprocessing
import os
import re
from typing import Any, Callable, Optional, TypeVar

from .errors import Failure, missing_module, text

T = TypeVar("T")

# The Debian releases that the tools know, by version and by name.
RELEASES = {"12": "bookworm", "13": "trixie"}


def codename(release: str) -> str:
    """The release's codename, from its version or its codename."""
    if release in RELEASES:
        return RELEASES[release]
    if release in RELEASES.values():
        return release
    raise Failure("Debian %s is not one that a chroot is made of here: %s" % (
        release, ", ".join("%s (%s)" % pair for pair in RELEASES.items())))


def suites(release: str, mirror: str, security: str) -> dict[str, str]:
    """Each suite of the release (its own, its updates and its security updates), with the
    archive that serves it."""
    name = codename(release)
    return {name: mirror, name + "-updates": mirror, name + "-security": security}


def security_of(mirror: str) -> str:
    """The security archive beside a mirror: debian-security beside debian."""
    return re.sub(r"/debian/?$", "/debian-security", mirror.rstrip("/"))


# A one-line entry: deb [OPTIONS] URI SUITE COMPONENT...
ONE_LINE = re.compile(r"\s*deb\s+(\[[^]]*\]\s+)?(\S+)\s+(\S+)\s+(.*)$")


def entries_of(path: str, source_text: str) -> list[dict[str, str]]:
    """The enabled deb entries of one of apt's source files, in deb822 form (Types, URIs,
    Suites, Components, and Signed-By where the entry names one)."""
    entries: list[dict[str, str]] = []
    if path.endswith(".sources"):
        try:
            from debian.deb822 import Deb822
        except ImportError:
            raise missing_module("debian", "python3-debian") from None
        for stanza in Deb822.iter_paragraphs(source_text.splitlines()):
            fields = {key: value.strip() for key, value in stanza.items()}
            if "deb" in fields.get("Types", "").split() and fields.get("Enabled", "yes") != "no":
                entry = {key: fields[key] for key in ("URIs", "Suites", "Components", "Signed-By") if key in fields}
                entries.append({"Types": "deb", **entry})
        return entries
    for line in source_text.splitlines():
        match = ONE_LINE.match(line)
        if match:
            options = dict(o.split("=", 1) for o in (match[1] or "").strip("[] ").split() if "=" in o)
            entry = {"Types": "deb", "URIs": match[2], "Suites": match[3], "Components": match[4].strip()}
            if "signed-by" in options:
                entry["Signed-By"] = options["signed-by"]
            entries.append(entry)
    return entries


def source_entries(folder: str = "/etc/apt") -> list[dict[str, str]]:
    """The enabled deb entries of the apt sources in FOLDER: sources.list, then the .list and
    .sources files of sources.list.d, as apt reads them."""
    paths = [os.path.join(folder, "sources.list"), *sorted(glob.glob(os.path.join(folder, "sources.list.d", "*.list"))),
             *sorted(glob.glob(os.path.join(folder, "sources.list.d", "*.sources")))]
    entries = []
    for path in paths:
        if os.path.isfile(path):
            with open(path, encoding="utf-8") as file:
                entries += entries_of(path, file.read())
    return entries


def host_mirrors(folder: str = "/etc/apt") -> tuple[str, str]:
    """The mirror of Debian and of its security updates that the host's apt sources name."""
    uris = [uri for entry in source_entries(folder) for uri in entry.get("URIs", "").split()]
    main = [uri for uri in uris if re.search(r"/debian/?$", uri)]
    security = [uri for uri in uris if re.search(r"/debian-security/?$", uri)]
    if not main:
        raise Failure("the host's apt sources name no Debian mirror: give --mirror URL")
    return main[0].rstrip("/"), (security[0] if security else security_of(main[0])).rstrip("/")


def apt_pkg() -> Any:
    """python3-apt's apt_pkg, which reads Debian's index and status files: imported only where it
    is used, so that a tool that needs none of them runs without it."""
    try:
        import apt_pkg as module
    except ImportError:
        raise missing_module("apt_pkg", "python3-apt") from None
    global _apt_ready
    if not _apt_ready:
        # Its configuration and system, which comparing versions needs too; an apt state of its
        # own (Index) sets its configuration again over this.
        module.init()
        _apt_ready = True
    return module


_apt_ready = False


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
        """An apt state whose sources are the Debian release's own suites, all of main, from the
        mirrors that the machine's sources name, whatever release the machine itself runs."""
        main, security = host_mirrors()
        parts = os.path.join(folder, "sources.list.d")
        os.makedirs(parts, exist_ok=True)
        with open(os.path.join(parts, "debian.list"), "w", encoding="utf-8") as file:
            file.writelines("deb %s %s main\n" % (archive, suite)
                            for suite, archive in suites(release, main, security).items())
        return cls(folder, architecture=architecture, source_parts=parts)

    def prepare(self) -> None:
        for folder in ("lists/partial", "cache/archives/partial"):
            os.makedirs(os.path.join(self.folder, folder), exist_ok=True)
        open(os.path.join(self.folder, "status"), "a").close()

    def apt_get(self, *arguments: str, cwd: Optional[str] = None) -> str:
        return text(["apt-get", "-q", *self.options(), *arguments], cwd=cwd)


def in_process(function: Callable[..., T], *arguments: Any) -> T:
    """FUNCTION(*ARGUMENTS), run in a process of its own, forked from this one."""
    with concurrent.futures.ProcessPoolExecutor(1, mp_context=multiprocessing.get_context("fork")) as pool:
        return pool.submit(function, *arguments).result()


class Index:
    """The archive's indexes under one apt state, for its architecture."""

    def __init__(self, apt: AptState) -> None:
        module = apt_pkg()
        module.init_config()
        options = apt.options()
        for flag, setting in zip(options[::2], options[1::2]):
            if flag != "-o":
                continue
            key, _, value = setting.partition("=")
            if key.endswith("::"):  # a list, which the setting replaces
                module.config.clear(key[:-2])
            module.config.set(key, value)
        module.init_system()
        self.arch = apt.architecture or module.config.find("APT::Architecture")
        self.cache = module.Cache(None)
        self.depcache = module.DepCache(self.cache)
        self.records = module.PackageRecords(self.cache)
        self.sources = module.SourceList()
        self.sources.read_main_list()

    def _package(self, name: str) -> Any:
        # A package of every architecture (Debian 13's linux-libc-dev) is filed under the
        # machine's own, which `all` names: it is looked for there when the architecture has
        # no version of its own.
        for arch in (self.arch, "all"):
            try:
                package = self.cache[name, arch]
            except KeyError:
                continue
            if package.version_list:
                return package
        return None

    def versions(self, name: str) -> list[str]:
        """Every version of the package that the archive serves, newest first."""
        package = self._package(name)
        return [version.ver_str for version in package.version_list] if package else []

    def candidate(self, name: str) -> Optional[str]:
        """The version that apt would take, as `apt-cache policy` names it."""
        package = self._package(name)
        version = self.depcache.get_candidate_ver(package) if package else None
        return version.ver_str if version else None

    def default_gcc(self) -> str:
        """The major version of the release's own GCC, which its g++ depends on (g++-14), and
        which names the packages of the GCC runtime."""
        package = self._package("g++")
        version = self.depcache.get_candidate_ver(package) if package else None
        for group in version.depends_list.get("Depends", []) if version else []:
            for dependency in group:
                name = dependency.target_pkg.name
                if name.startswith("g++-") and name[4:].isdigit():
                    return str(name[4:])
        raise Failure("the archive's g++ for %s depends on no g++-N, which names the release's GCC" % self.arch)

    def entry(self, name: str, wanted: str) -> dict[str, str]:
        """What the lock records of a version: its .deb's name, pool path and SHA-256, the
        archive that serves it, its source package, and where it is fetched from ("uri")."""
        package = self._package(name)
        version = next((v for v in package.version_list if v.ver_str == wanted), None) if package else None
        if version is None:
            raise Failure("the archive serves no %s %s for %s" % (name, wanted, self.arch))
        index_file, _ = version.file_list[0]
        self.records.lookup(version.file_list[0])
        sha256 = self.records.hashes.find("SHA256")
        if not sha256:
            raise Failure("the archive's index names no SHA-256 for %s %s" % (name, wanted))
        uri = self.sources.find_index(index_file).archive_uri(self.records.filename)
        # A package built from a source of its own name names none, and one of the source's
        # version names no version.
        return {"version": wanted, "sha256": sha256.hashvalue, "deb": os.path.basename(self.records.filename),
                "source": self.records.source_pkg or name, "source_version": self.records.source_ver or wanted,
                "filename": self.records.filename,
                "archive": "debian-security" if "/debian-security/" in uri else "debian", "uri": uri}

"""What the Debian archive serves for one architecture, as python3-apt reads the indexes that
`apt-get update` fetched under an apt state of its own (debian.AptState): the versions of a
package, the one that apt would take, and for a version what a lock entry records of it.

apt_pkg's configuration is the process's own, so each apt state is read in a process of its
own (`in_process`), never two in one."""

import concurrent.futures
import multiprocessing
import os
from typing import Any, Callable, Optional, TypeVar

from . import debian
from .errors import Failure

T = TypeVar("T")


def in_process(function: Callable[..., T], *arguments: Any) -> T:
    """FUNCTION(*ARGUMENTS), run in a process of its own, forked from this one."""
    with concurrent.futures.ProcessPoolExecutor(1, mp_context=multiprocessing.get_context("fork")) as pool:
        return pool.submit(function, *arguments).result()


class Index:
    """The archive's indexes under one apt state, for its architecture."""

    def __init__(self, apt: debian.AptState) -> None:
        apt_pkg = debian.apt_pkg()
        apt_pkg.init_config()
        options = apt.options()
        for flag, setting in zip(options[::2], options[1::2]):
            if flag != "-o":
                continue
            key, _, value = setting.partition("=")
            if key.endswith("::"):  # a list, which the setting replaces
                apt_pkg.config.clear(key[:-2])
            apt_pkg.config.set(key, value)
        apt_pkg.init_system()
        self.arch = apt.architecture or apt_pkg.config.find("APT::Architecture")
        self.cache = apt_pkg.Cache(None)
        self.depcache = apt_pkg.DepCache(self.cache)
        self.records = apt_pkg.PackageRecords(self.cache)
        self.sources = apt_pkg.SourceList()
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

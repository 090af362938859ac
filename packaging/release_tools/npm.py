"""npm's package-lock.json: the packages it installs, at their versions and digests; and the
registry tarballs of every package that the project's locks install, gathered into one folder,
each checked against its lock's integrity, from which a build installs with no network."""

import hashlib
import json
import os
import re
import time
import urllib.error
import urllib.request
from dataclasses import dataclass
from typing import Any, Callable, Optional

from .digests import from_integrity
from .errors import Failure
from .identity import ROOT

# Every lock that a build or a release installs from: the release tools', the web page's and
# the linter's.
LOCKS = [os.path.join(ROOT, "packaging", "tools", "package-lock.json"),
         os.path.join(ROOT, "web", "package-lock.json"),
         os.path.join(ROOT, ".ci", "eslint", "package-lock.json")]
REGISTRY = "https://registry.npmjs.org/"


@dataclass(frozen=True)
class Package:
    path: str  # where npm installs it: node_modules/NAME, maybe below another package
    name: str
    version: str
    license: str
    integrity: str
    optional: bool
    dev: bool
    resolved: str = ""


def read_lock(path: str) -> list[Package]:
    """Every package that the lock installs, in the lock's order, the project itself left out."""
    try:
        with open(path, encoding="utf-8") as file:
            lock: dict[str, Any] = json.load(file)
    except (OSError, ValueError) as error:
        raise Failure("%s cannot be read as a lock file: %s" % (path, error)) from None
    packages = []
    for where, entry in lock.get("packages", {}).items():
        if not where:
            continue
        packages.append(Package(
            path=where, name=where.rsplit("node_modules/", 1)[1], version=entry.get("version", ""),
            license=entry.get("license", ""), integrity=entry.get("integrity", ""),
            optional=bool(entry.get("optional")), dev=bool(entry.get("dev")), resolved=entry.get("resolved", "")))
    return packages


def tarball_name(package: Package) -> str:
    """The file that holds a package's registry tarball: @xterm/xterm 6.0.0 is xterm-xterm-6.0.0.tgz."""
    return "%s-%s.tgz" % (package.name.lstrip("@").replace("/", "-"), package.version)


def tarballs(locks: list[str]) -> dict[str, Package]:
    """The registry tarball of every package that the locks install (the optional ones left
    out, as npm ci --omit=optional does), by its file name. Each must be locked with its
    registry URL and integrity, so that npm can install it from a cache with no network."""
    found: dict[str, Package] = {}
    for lock in locks:
        for package in read_lock(lock):
            if package.optional:
                continue
            if not package.resolved.startswith(REGISTRY) or not package.integrity:
                raise Failure("%s locks %s %s without its registry URL and integrity: npm must install "
                              "it with omit-lockfile-registry-resolved=false" % (lock, package.name, package.version))
            name = tarball_name(package)
            if name in found and found[name].integrity != package.integrity:
                raise Failure("%s and %s are both %s" % (found[name].resolved, package.resolved, name))
            found[name] = package
    return dict(sorted(found.items()))


def matches(data: bytes, integrity: str) -> bool:
    algorithm, digest = from_integrity(integrity)
    return hashlib.new(algorithm, data).hexdigest() == digest


# A fetch is tried this often, a pause of these seconds between tries, as apt retries: one
# failed name lookup or dropped connection does not end a release.
TRIES = 3
PAUSE = 2.0


def _download(url: str, open_url: Callable[..., Any] = urllib.request.urlopen) -> bytes:
    """The body at the URL; a 404 at once, and any other failure after TRIES tries, is a
    Failure that names the URL."""
    for attempt in range(1, TRIES + 1):
        try:
            with open_url(url, timeout=120) as answer:
                data: bytes = answer.read()
                return data
        except urllib.error.HTTPError as error:
            if error.code == 404 or attempt == TRIES:
                raise Failure("the registry did not serve %s: %s" % (url, error)) from None
        except OSError as error:
            if attempt == TRIES:
                raise Failure("the registry did not serve %s after %d tries: %s" % (url, TRIES, error)) from None
        time.sleep(PAUSE * attempt)
    raise AssertionError("unreachable")


def gather(folder: str, locks: list[str], given: Optional[str] = None,
           download: Callable[[str], bytes] = _download) -> list[str]:
    """Puts the tarball of every package that the locks install into the folder, from GIVEN
    (a folder of them, such as a release's) or else from the registry, each checked against
    its lock's integrity. Returns the names written."""
    os.makedirs(folder, exist_ok=True)
    wanted = tarballs(locks)
    for name, package in wanted.items():
        if given:
            path = os.path.join(given, name)
            if not os.path.exists(path):
                raise Failure("%s holds no %s (%s %s)" % (given, name, package.name, package.version))
            with open(path, "rb") as file:
                data = file.read()
        else:
            data = download(package.resolved)
        if not matches(data, package.integrity):
            raise Failure("%s is not %s %s as its lock's integrity names it" % (
                os.path.join(given, name) if given else package.resolved, package.name, package.version))
        with open(os.path.join(folder, name), "wb") as file:
            file.write(data)
    return list(wanted)


def is_tarball_name(name: str) -> bool:
    return re.fullmatch(r"[A-Za-z0-9._-]+\.tgz", name) is not None

"""npm's package-lock.json: the packages it installs, at their versions and digests."""

import json
from dataclasses import dataclass
from typing import Any

from .errors import Failure


@dataclass(frozen=True)
class Package:
    path: str  # where npm installs it: node_modules/NAME, maybe below another package
    name: str
    version: str
    license: str
    integrity: str
    optional: bool
    dev: bool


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
            optional=bool(entry.get("optional")), dev=bool(entry.get("dev"))))
    return packages

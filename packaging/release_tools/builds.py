"""One platform built from any Debian (packaging/bin/build): a preset's workflow run where its
platform is built, which is the Debian release that its row of packaging/data/platforms.json
names. On a machine of that release, or inside a build environment already, it runs here; on
another, in a build environment of the row's release, made or reused the one way that CI and
the release take (buildenv.enter), in a folder of its own, with the tree bound at its own path.
A preset of no row (the developer's builds, the source archive) runs here, on any release.

Configure arguments reach the configure, which `cmake --workflow` takes none of: the preset is
configured with them first, then its workflow runs, and the cache keeps them. A build folder
that was configured elsewhere (on this machine, say, and then in the environment) is
configured afresh, as its compiler and its packages are another's; one configured where it
runs again is reused."""

import json
import os
from typing import NamedTuple, Optional

from .identity import ROOT
from .platforms import LinuxPlatform

# Where each Debian release's environment for this command lies: its own, not CI's
# (build/ci-debian-N, which CI removes) nor the release's (build/release-debian-N).
ENVIRONMENT = os.path.join(ROOT, "build", "env-debian-%s")
# What the build folder says of where it was last configured.
CONFIGURED_IN = ".configured-in"


class Plan(NamedTuple):
    """Where a preset is built: here, or in the build environment of RELEASE at FOLDER."""
    release: str  # the row's Debian release, or "" for a preset of no row
    folder: str  # the build environment's folder, or "" where it builds here
    line: str  # what is said first, in one line


def plan(preset: str, rows: list[LinuxPlatform], here: str, inside: bool, environment: Optional[bool] = None,
         folder: Optional[str] = None) -> Plan:
    """Where PRESET is built, from its row, this machine's Debian release (HERE) and whether it
    runs inside a build environment (INSIDE, of HERE's release): ENVIRONMENT True builds in the
    row's environment even on its release, False here even on another."""
    row = next((row for row in rows if row["name"] == preset), None)
    if row is None:
        return Plan("", "", "build: %s is a preset of no platform, built here" % preset)
    release = row["debian"]
    if environment is False or (environment is None and here == release):
        elsewhere = ", inside its build environment" if inside and here == release else \
            "" if here == release else ", which is not this machine's: for development only"
        return Plan(release, "", "build: %s is built on Debian %s, here%s" % (preset, release, elsewhere))
    # From another release's build environment too: one build environment enters another.
    where = folder or ENVIRONMENT % release
    return Plan(release, where, "build: %s is built on Debian %s, and this machine runs %s: in a Debian %s build "
                "environment made from packaging/data/needs.txt, in %s (about 5 GB and two minutes the first time)"
                % (preset, release, "Debian " + here if here else "a system of no release number", release,
                   os.path.relpath(where, ROOT)))


def steps(preset: str, workflows: list[str], arguments: list[str], fresh: bool,
          build_only: bool = False) -> list[list[str]]:
    """The commands that build the preset: its configure with the ARGUMENTS (afresh where FRESH),
    then its workflow, or for a preset of no workflow, or where BUILD_ONLY (a relink, whose
    program the release's tests would not take for the release's), its build alone."""
    configure = ["cmake", "--preset", preset, *(["--fresh"] if fresh else []), *arguments]
    if preset in workflows and not build_only:
        return [configure, ["cmake", "--workflow", "--preset", preset]]
    return [configure, ["cmake", "--build", "--preset", preset]]


def configured_elsewhere(build_dir: str, where: str) -> bool:
    """Whether the build folder was configured, and not where it is built now (WHERE)."""
    if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        return False
    try:
        with open(os.path.join(build_dir, CONFIGURED_IN), encoding="utf-8") as file:
            return bool(json.load(file) != where)
    except (OSError, ValueError):
        return True


def mark(build_dir: str, where: str) -> None:
    """Records where the build folder was configured."""
    os.makedirs(build_dir, exist_ok=True)
    with open(os.path.join(build_dir, CONFIGURED_IN), "w", encoding="utf-8") as file:
        json.dump(where, file)

"""Where packaging/bin/build builds a preset, from its row, this machine's Debian release and
where it runs; what it runs; and when a build folder is configured afresh."""

import os
from typing import Any, Optional, cast

import pytest

from release_tools import builds, platforms

ROWS = cast(list[platforms.LinuxPlatform], [{"name": "linux-x86_64", "debian": "13"}, {"name": "linux-s390x", "debian": "12"}])
HERE_12 = "build: linux-x86_64 is built on Debian 13, and this machine runs Debian 12: in a Debian 13 build environment "


@pytest.mark.parametrize("preset, here, inside, environment, folder, line", [
    ("linux-x86_64", "12", False, None, builds.ENVIRONMENT % "13", HERE_12),
    ("linux-s390x", "13", False, None, builds.ENVIRONMENT % "12", "build: linux-s390x is built on Debian 12, and this "
     "machine runs Debian 13: in a Debian 12 build environment made from packaging/data/needs.txt, in "
     "build/env-debian-12 (about 5 GB and two minutes the first time)"),
    ("linux-x86_64", "", False, None, builds.ENVIRONMENT % "13", "and this machine runs a system of no release number"),
    ("linux-x86_64", "13", False, None, "", "build: linux-x86_64 is built on Debian 13, here"),
    ("linux-x86_64", "13", False, True, builds.ENVIRONMENT % "13", "build: linux-x86_64 is built on Debian 13, and"),
    ("linux-x86_64", "12", False, False, "", "here, which is not this machine's: for development only"),
    ("linux-x86_64", "13", True, None, "", "here, inside its build environment"),
    ("linux-x86_64", "12", True, None, builds.ENVIRONMENT % "13", HERE_12),
    ("dev", "12", False, None, "", "build: dev is a preset of no platform, built here"),
], ids=["13 from 12", "12 from 13", "no release number", "its own release", "asked for its environment",
        "asked for here", "inside its environment", "inside another release's", "no row"])
def test_a_preset_is_built_where_its_row_says(preset: str, here: str, inside: bool, environment: Optional[bool],
                                              folder: str, line: str) -> None:
    chosen = builds.plan(preset, ROWS, here, inside, environment)
    assert chosen.folder == folder
    assert line in chosen.line


def test_configure_arguments_reach_the_configure_and_a_folder_configured_elsewhere_is_made_afresh(
        tmp_path: Any) -> None:
    relink = "-DDIGIT_REPORT_RELINK_PREFIX=/opt/glibc"
    assert builds.steps("linux-x86_64", ["linux-x86_64"], [relink], True) == [
        ["cmake", "--preset", "linux-x86_64", "--fresh", relink], ["cmake", "--workflow", "--preset", "linux-x86_64"]]
    assert builds.steps("release", ["dev"], [], False) == [["cmake", "--preset", "release"],
                                                            ["cmake", "--build", "--preset", "release"]]
    # A relink is built alone: the release's tests would hold its program to the release's sysroot.
    assert builds.steps("linux-x86_64", ["linux-x86_64"], [relink], False, build_only=True)[1] == [
        "cmake", "--build", "--preset", "linux-x86_64"]
    folder = str(tmp_path / "linux-x86_64")
    assert not builds.configured_elsewhere(folder, "a Debian 13 build environment")  # never configured
    os.makedirs(folder)
    (tmp_path / "linux-x86_64" / "CMakeCache.txt").write_text("")
    assert builds.configured_elsewhere(folder, "a Debian 13 build environment")  # by whom, it does not say
    builds.mark(folder, "this machine, Debian 12")
    assert builds.configured_elsewhere(folder, "a Debian 13 build environment")
    builds.mark(folder, "a Debian 13 build environment")
    assert not builds.configured_elsewhere(folder, "a Debian 13 build environment")

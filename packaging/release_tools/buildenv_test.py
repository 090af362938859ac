"""The build environment's choices, on small fixtures with no network and no chroot: the mirror
when a chroot is reused, and when it is not removed."""

import json
import os
import shutil
import subprocess
from typing import Any

import pytest

from release_tools import buildenv, debian, verify
from release_tools.errors import Failure
from release_tools.identity import ROOT

STATE = {"trixie": "1" * 64, "trixie-updates": "2" * 64, "trixie-security": "3" * 64}


def test_a_chroot_is_reused_only_as_it_was_made(tmp_path: Any, monkeypatch: Any) -> None:
    monkeypatch.setattr(buildenv, "archive_state", lambda *_: dict(STATE))
    monkeypatch.setattr("shutil.which", lambda _: None)  # so that nothing is made
    folder = str(tmp_path / "debian-13")
    os.mkdir(folder)
    with open(os.path.join(folder, "stamp.json"), "w", encoding="utf-8") as file:
        json.dump({"release": "trixie", "packages": ["cmake", "g++"], "pins": {}, "suites": STATE}, file)
    assert buildenv.make("13", ["g++", "cmake"], folder, "http://m.invalid/debian").startswith("reusing")
    # Another list, or another state of the archive: made again, or kept when asked, and said.
    with pytest.raises(Failure, match=r"mmdebstrap is not installed \(Debian: apt-get install mmdebstrap\)"):
        buildenv.make("13", ["cmake"], folder, "http://m.invalid/debian")
    assert buildenv.make("13", ["cmake"], folder, "http://m.invalid/debian", keep_stale=True) == \
        "reusing %s, which is stale: it was made from another package list" % folder
    assert buildenv.make("13", ["cmake", "g++"], folder, "http://m.invalid/debian", keep_stale=True,
                         pins={"src:glibc": "2.41-12"}).endswith("another package list")
    monkeypatch.setattr(buildenv, "archive_state", lambda *_: dict(STATE, trixie="4" * 64))
    assert buildenv.make("13", ["cmake", "g++"], folder, "http://m.invalid/debian", keep_stale=True) == \
        "reusing %s, which is stale: it was made from the archive as it was then" % folder
    # One of another release is not reused, even when a stale one may be: it is made again.
    with pytest.raises(Failure, match=r"mmdebstrap is not installed"):
        buildenv.make("12", ["cmake", "g++"], folder, "http://m.invalid/debian", keep_stale=True)
    with pytest.raises(Failure, match="was made of another Debian, package list or pin than this build needs"):
        buildenv.make("12", ["cmake", "g++"], folder, offline=True)
    with pytest.raises(Failure, match="Debian 14 is not one that a chroot is made of here"):
        buildenv.make("14", [], folder, "http://m.invalid/debian")
    # Offline, the archive is never asked: a chroot is reused by its stamp, and only as it was made.
    monkeypatch.setattr(buildenv, "archive_state", lambda *_: pytest.fail("the archive was asked"))
    assert buildenv.make("13", ["cmake", "g++"], folder, offline=True) == (
        "reusing %s: Debian 13, as its stamp says it was made; offline, its archive state was not checked" % folder)
    with pytest.raises(Failure, match="was made of another Debian, package list or pin than this build needs"):
        buildenv.make("13", ["cmake", "g++"], folder, offline=True, pins={"src:glibc": "2.41-12"})


def test_a_chroot_with_a_mount_below_it_is_not_removed(tmp_path: Any, monkeypatch: Any) -> None:
    folder = tmp_path / "debian-12"
    os.makedirs(folder / "proc")
    monkeypatch.setattr(buildenv, "mounts_below", lambda _: [str(folder / "proc")])
    with pytest.raises(Failure, match="is not removed: .*/debian-12/proc is mounted below it"):
        buildenv.remove(str(folder))
    assert os.path.isdir(folder / "proc")
    monkeypatch.setattr(buildenv, "mounts_below", lambda _: [])
    buildenv.remove(str(folder))
    assert not os.path.exists(folder)


def test_a_chroots_packages_are_read_from_its_dpkg_status_and_differences_named(tmp_path: Any) -> None:
    status = tmp_path / "var" / "lib" / "dpkg"
    status.mkdir(parents=True)
    (status / "status").write_text(
        "Package: g++-12\nStatus: install ok installed\nArchitecture: amd64\nVersion: 12.2.0-14+deb12u1\n"
        "Description: the compiler\n Version: 0 (a line of the description)\n\n"
        "Package: cmake-data\nStatus: install ok installed\nArchitecture: all\nVersion: 3.25.1-1\n\n"
        "Package: gone\nStatus: deinstall ok config-files\nArchitecture: amd64\nVersion: 1\n", encoding="utf-8")
    have = debian.installed_packages(str(tmp_path))
    assert have == {"g++-12:amd64": "12.2.0-14+deb12u1", "cmake-data:all": "3.25.1-1"}
    assert debian.installed_version("cmake-data", str(tmp_path)) == "3.25.1-1"
    assert debian.installed_version("g++-12:amd64", str(tmp_path)) == "12.2.0-14+deb12u1"
    assert debian.installed_version("gone", str(tmp_path)) == ""
    # Each package against the environment of its own release.
    environments = {"12": have, "13": {"g++-12:amd64": "12.2.0-14+deb12u2"}}
    assert verify._differing([("g++-12", "amd64", "12.2.0-14+deb12u1", "12"), ("cmake-data", "all", "3.25.1-2", "12"),
                              ("gone", "amd64", "1", "12"), ("g++-12", "amd64", "12.2.0-14+deb12u2", "13")],
                             lambda name, release: environments[release].get(name)) == [
        "cmake-data 3.25.1-1 (the release's build on Debian 12 had 3.25.1-2)",
        "gone not installed (the release's build on Debian 12 had 1)"]


def test_what_the_host_lacks_to_enter_is_said_before_anything_is_made() -> None:
    assert buildenv.host_faults(lambda program: "/usr/bin/" + program, lambda: True) == []
    said = buildenv.host_faults(lambda program: None if program == "mount" else "/usr/bin/" + program,
                                lambda: False)
    assert said == ["this machine lacks mount: apt-get install mount",
                    "`unshare --mount --propagation private` fails here, and entering a build environment needs it: "
                    "in a chroot, whose / is no mount point, bind the chroot's folder onto itself before entering it "
                    "(mount --bind DIR DIR), as packaging/bin/buildenv.py enters its own"]
    said = buildenv.host_faults(lambda program: "/usr/bin/" + program, lambda: True,
                                lambda module: None if module == "jsonschema" else module)
    assert said == ["this machine lacks Debian's python3-jsonschema: apt-get install python3-jsonschema"]


def test_the_check_tries_what_entering_does_and_its_remedy_works(tmp_path: Any) -> None:
    # In a chroot whose / is no mount point, unshare cannot make its mounts private, and the
    # check says so; with the chroot's folder bound onto itself first, as run() enters one, it
    # can, and the check passes. The check itself runs in the chroot, from the tree bound there.
    if os.geteuid() != 0 or shutil.which("unshare") is None or shutil.which("mount") is None or \
            not buildenv.can_unshare():
        pytest.skip("needs root, mount and a mount namespace of its own")
    root = tmp_path / "root"
    for folder in ("bin", "lib", "lib64", "usr"):
        if os.path.isdir("/" + folder) and not os.path.islink("/" + folder):
            (root / folder).mkdir(parents=True)
        elif os.path.islink("/" + folder):
            root.mkdir(exist_ok=True)
            os.symlink(os.readlink("/" + folder), root / folder)
    tree = os.path.realpath(ROOT)
    os.makedirs(str(root) + tree)
    binds = " && ".join("mount --rbind /%s %s/%s" % (f, root, f) for f in ("usr",) + tuple(
        f for f in ("bin", "lib", "lib64") if not os.path.islink("/" + f) and os.path.isdir("/" + f)))
    binds += " && mount --bind %s %s%s" % (tree, root, tree)
    check = ("import sys; sys.path.insert(0, %r); from release_tools import buildenv; "
             "sys.exit(0 if buildenv.can_unshare() else 3)" % os.path.join(tree, "packaging"))
    for bound, status in ((False, 3), (True, 0)):
        script = "%s%s && exec chroot %s /usr/bin/python3 -c \"$1\"" % (
            "mount --bind %s %s && " % (root, root) if bound else "", binds, root)
        done = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "check", check],
                              capture_output=True, timeout=60, check=False)
        assert done.returncode == status, (bound, done.stderr)


def test_a_release_takes_the_needs_of_every_environment_and_its_own(tmp_path: Any) -> None:
    needs = tmp_path / "needs.txt"
    needs.write_text("# a comment\ncmake\nlintian debian:12\nnodejs command:node\nclang-19 debian:13\n"
                     "shellcheck command:shellcheck debian:12\n", encoding="utf-8")
    assert buildenv.package_list(str(needs), "12") == ["cmake", "lintian", "nodejs", "shellcheck"]
    assert buildenv.package_list(str(needs), "13") == ["clang-19", "cmake", "nodejs"]
    assert buildenv.package_list(str(needs)) == ["clang-19", "cmake", "lintian", "nodejs", "shellcheck"]

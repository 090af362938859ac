"""The provenance's subjects and dependencies, on small records and lock files."""

import hashlib
import json
import os
from typing import Any, Optional, cast

import pytest

from release_tools import debian, provenance, record

RECORD = {"architecture": "armhf", "packages": {
    "libstdc++6": {"package": "libstdc++6", "version": "12.2.0-14+deb12u1", "architecture": "armhf",
                   "sha256": "d" * 64, "deb": "libstdc++6_12.2.0-14+deb12u1_armhf.deb"},
    "libc6": {"package": "libc6", "version": "2.36-9+deb12u14", "architecture": "armhf",
              "sha256": "e" * 64, "deb": "libc6_2.36-9+deb12u14_armhf.deb"}}}
LOCK = {"lockfileVersion": 3, "packages": {
    "": {"name": "digit-report-web"},
    "node_modules/@xterm/xterm": {"version": "6.0.0", "integrity": "sha512-AAEC", "license": "MIT"},
    "node_modules/fsevents": {"version": "2.3.3", "integrity": "sha512-AAEC", "optional": True}}}


def test_every_deb_of_a_sysroot_is_a_dependency_by_its_digest() -> None:
    assert provenance.sysroot_debs({"linux-armv7": cast(Any, RECORD)}) == [
        {"name": "libc6_2.36-9+deb12u14_armhf.deb",
         "uri": "pkg:deb/debian/libc6@2.36-9+deb12u14?arch=armhf&distro=debian-13",
         "digest": {"sha256": "e" * 64},
         "annotations": {"version": "2.36-9+deb12u14", "architecture": "armhf", "sysroot": "armhf",
                         "kind": "sysroot", "role": "the sysroot of linux-armv7"}},
        {"name": "libstdc++6_12.2.0-14+deb12u1_armhf.deb",
         "uri": "pkg:deb/debian/libstdc%2B%2B6@12.2.0-14+deb12u1?arch=armhf&distro=debian-13",
         "digest": {"sha256": "d" * 64},
         "annotations": {"version": "12.2.0-14+deb12u1", "architecture": "armhf", "sysroot": "armhf",
                         "kind": "sysroot", "role": "the sysroot of linux-armv7"}}]


def test_the_lock_files_packages_are_dependencies_and_optional_ones_are_not(tmp_path: Any) -> None:
    lock = os.path.join(str(tmp_path), "package-lock.json")
    with open(lock, "w", encoding="utf-8") as file:
        json.dump(LOCK, file)
    assert provenance.npm_packages(lock, "the page") == [
        {"name": "@xterm/xterm", "uri": "pkg:npm/%40xterm/xterm@6.0.0", "digest": {"sha512": "000102"},
         "annotations": {"version": "6.0.0", "role": "the page"}}]


def test_an_installed_package_is_recorded_with_its_architecture_and_the_digest_apt_knows(
        monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setattr(debian, "installed", lambda name, fields: {
        "Package": "g++-12", "Version": "12.2.0-14+deb12u1", "Architecture": "amd64"})

    def digest(package: str, architecture: str, version: str) -> Optional[str]:
        return "f" * 64 if (package, architecture) == ("g++-12", "amd64") else None
    # Raw facts in the record: no package URL and no role, which the provenance gives.
    assert record.installed("g++-12", digest) == {"package": "g++-12", "version": "12.2.0-14+deb12u1",
                                                  "architecture": "amd64", "sha256": "f" * 64}
    assert "sha256" not in record.installed("g++-12", lambda *args: None)


def test_the_toolchain_is_each_package_once_for_each_release_from_the_records_and_what_links_took() -> None:
    gxx = {"package": "g++-12", "version": "1", "architecture": "amd64"}
    # Each package is of the Debian release that its build ran on, once for each.
    records = {"deb": {"toolchain": [gxx], "distro": "debian-13"}, "linux-armv7": {"toolchain": [gxx], "distro": "debian-12"},
               "linux-armel": {"toolchain": [gxx], "distro": "debian-12"}}
    facts = {"deb": [{"origin": "dpkg", "package": "libc6-dev", "version": "2.36-9+deb12u14", "architecture": "amd64",
                      "deb_sha256": "a" * 64}, {"origin": "sysroot", "package": "libc6", "version": "x",
                                                "architecture": "armhf"}]}
    assert provenance.toolchain(cast(Any, records), facts) == [{
        "name": "g++-12", "uri": "pkg:deb/debian/g%2B%2B-12@1?arch=amd64&distro=debian-12",
        "annotations": {"version": "1", "architecture": "amd64", "kind": "toolchain",
                        "role": "the build machine's toolchain"}}, {
        "name": "g++-12", "uri": "pkg:deb/debian/g%2B%2B-12@1?arch=amd64&distro=debian-13",
        "annotations": {"version": "1", "architecture": "amd64", "kind": "toolchain",
                        "role": "the build machine's toolchain"}}, {
        "name": "libc6-dev", "uri": "pkg:deb/debian/libc6-dev@2.36-9+deb12u14?arch=amd64&distro=debian-13",
        "digest": {"sha256": "a" * 64},
        "annotations": {"version": "2.36-9+deb12u14", "architecture": "amd64", "kind": "toolchain",
                        "role": "the build machine's toolchain"}}]


def test_the_statement_covers_every_artifact_and_names_the_commit(tmp_path: Any,
                                                                  monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "1700000000")
    artifact = os.path.join(str(tmp_path), "digit-report-1.2.0.tar.gz")
    with open(artifact, "wb") as file:
        file.write(b"source")
    made = provenance.statement([artifact], ["source"], "2026-01-01T00:00:00Z", "2026-01-01T00:10:00Z",
                                "a" * 40, "/a/local/folder", [], "1.2.0")
    assert made["subject"] == [{"name": "digit-report-1.2.0.tar.gz",
                                "digest": {"sha256": hashlib.sha256(b"source").hexdigest()}}]
    definition = made["predicate"]["buildDefinition"]
    assert definition["externalParameters"] == {"repository": "", "commit": "a" * 40,
                                                "sourceDateEpoch": 1700000000, "presets": ["source"],
                                                "version": "1.2.0", "release": True}
    # A tree with unreleased work says so, in the version and plainly.
    unreleased = provenance.statement([artifact], ["source"], "2026-01-01T00:00:00Z", "2026-01-01T00:10:00Z",
                                      "a" * 40, "", [], "1.2.0+dev")["predicate"]["buildDefinition"]
    assert (unreleased["externalParameters"]["version"], unreleased["externalParameters"]["release"]) == (
        "1.2.0+dev", False)
    assert definition["resolvedDependencies"][0] == {"name": "digit-report", "uri": "git+commit:" + "a" * 40,
                                                     "digest": {"gitCommit": "a" * 40}}

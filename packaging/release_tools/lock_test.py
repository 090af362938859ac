"""The lock: what apt's answers put in it, what an update says it changed, which architectures
the toolchain files ask for, the checks against it of the installed runtimes, of a build's
sysroot record and of each .deb, and what the archive serves that is newer than it."""

import hashlib
import http.server
import json
import os
import threading
import time
from typing import Any

import pytest

from release_tools import apt, archives, lock, platforms, sysroot
from release_tools.errors import Failure

# A small table of platforms of its own, so that a port added to the committed one changes no
# test here: two releases, a platform that a newer release patches (armel, s390x), and the
# kinds whose runtimes the lock holds.
TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "platforms.json")


@pytest.fixture(autouse=True)
def _table(monkeypatch: Any) -> None:
    read = platforms.read
    monkeypatch.setattr(platforms, "read", lambda path=TABLE, checked=True: read(path, checked))


def test_an_update_says_what_it_changed_in_each_release() -> None:
    old: lock.Releases = {"12": {"arm64": {"libc6": {"version": "1", "sha256": "a"},
                                           "libgone": {"version": "3", "sha256": "c"}}}}
    new: lock.Releases = {"12": {"arm64": {"libc6": {"version": "2", "sha256": "b"},
                                           "libnew": {"version": "4", "sha256": "d"}},
                                 "installed": {"wasi-libc": {"version": "5"}}},
                          "13": {"arm64": {"libc6": {"version": "6", "sha256": "e"}}}}
    assert lock.changes(old, new) == ["12 arm64: libc6 1 -> 2", "12 arm64: libgone 3 (dropped)",
                                      "12 arm64: libnew 4 (new)", "12 installed: wasi-libc 5 (new)",
                                      "13 arm64: libc6 6 (new)"]
    assert lock.changes(new, new) == []


def test_a_build_sees_each_sysroot_of_its_platforms_release_and_a_lock_of_one_section_is_debian_12s(
        tmp_path: Any) -> None:
    path = str(tmp_path / "lock.json")
    def native(glibc: str) -> dict[str, dict[str, str]]:
        return dict(_entries(glibc), libc6=_entries(glibc)["libc6-dev"])
    twelve = {"amd64": native("2.36-9+deb12u15"), "s390x": _entries("2.36-9+deb12u14"),
              "installed": {"wasi-libc": {"version": "5"}}, "sources": {"glibc=2.36-9+deb12u15": _dsc("2.36-9+deb12u15")}}
    thirteen = {"amd64": native("2.41-12+deb13u6"), "sources": {"glibc=2.41-12+deb13u6": _dsc("2.41-12+deb13u6")}}
    lock.write({"12": twelve, "13": thirteen}, path)
    # amd64 is linked on 13 (linux-x86_64), and locked on 12 for its build environment alone.
    seen = lock.flat(lock.read_releases(path), {"amd64": "13", "s390x": "12"}.get)
    assert (seen["amd64"], seen["s390x"]) == (thirteen["amd64"], twelve["s390x"])
    assert seen["sources"] == {**twelve["sources"], **thirteen["sources"]}
    assert seen["installed"] == twelve["installed"]
    # An architecture that no platform links comes from the newest release that locks it.
    assert lock.flat(lock.read_releases(path), lambda arch: None)["amd64"] == thirteen["amd64"]
    assert (lock.native_glibc("12", path), lock.native_glibc("13", path)) == ("2.36-9+deb12u15", "2.41-12+deb13u6")
    with pytest.raises(Failure, match="has no section of Debian 14: run `packaging/bin/sysroot.py update`"):
        lock.native_glibc("14", path)
    # A commit's lock from before the releases is one section, Debian 12's.
    with open(path, "w", encoding="utf-8") as file:
        json.dump(twelve, file)
    assert lock.read_releases(path) == {"12": twelve}


def test_each_release_locks_the_sysroots_of_its_linux_platforms_and_its_own_machines(tmp_path: Any) -> None:
    from release_tools import platforms

    def row(name: str, arch: str, sysroot: bool, debian: str, kind: str = "linux") -> dict[str, Any]:
        return {"name": name, "kind": kind, "title": name, "system": name, "baseline": name, "debian_arch": arch, "compiler": "g++", "emulator": "",
                "link": "static", "differential_runs": 1, "released": True, "uname": [], "triple": name,
                "processor": name, "cpu": "", "elf_machine": "ELF64", "reproducible": False, "sysroot": sysroot,
                "debian": debian, "security_updates": True}
    path = str(tmp_path / "platforms.json")
    with open(path, "w", encoding="utf-8") as file:
        json.dump({"schema": 2, "platforms": [
            row("linux-x86_64", "amd64", True, "13"), row("linux-aarch64", "arm64", True, "13"),
            row("linux-mipsel", "mipsel", True, "12"), row("linux-sparc64", "sparc64", False, "13"),
            row("deb", "amd64", False, "12", "deb")]}, file)
    # amd64 in both: Debian 13's for the x86-64 archive, Debian 12's for its build environment.
    assert sysroot.wanted_architectures(platforms.read(path)) == {"12": ["amd64", "mipsel"], "13": ["amd64", "arm64"]}


def test_an_installed_runtime_of_another_version_is_named_with_what_to_install() -> None:
    locked: lock.Lock = {"installed": {"wasi-libc": {"version": "2"}, "libc++-14-dev-wasm32": {"version": "1"}}}
    have = {"wasi-libc": "1", "libc++-14-dev-wasm32": "1"}
    assert lock.runtime_mismatches(locked, lambda name: have.get(name, "")) == [
        "wasi-libc is 1 here, and the lock names 2: apt-get install wasi-libc=2"]
    assert lock.runtime_mismatches(locked, lambda name: "") [0].startswith("libc++-14-dev-wasm32 is not installed")


def test_a_build_whose_sysroot_is_not_the_locks_is_named() -> None:
    locked: lock.Lock = {"armhf": {"libc6": {"version": "1", "sha256": "a" * 64}}}
    good: Any = {"architecture": "armhf", "packages": {"libc6": {"version": "1", "sha256": "a" * 64, "deb": "x"}}}
    bad: Any = {"architecture": "armhf", "packages": {"libc6": {"version": "1", "sha256": "b" * 64}}}
    assert lock.record_faults({"linux-armv7": good}, locked) == []
    assert lock.record_faults({"linux-armv7": bad}, locked) == [
        "the sysroot of linux-armv7 is not what the lock names for armhf: configure it again"]


def test_a_deb_whose_digest_differs_from_the_lock_stops_it_with_its_name(tmp_path: Any) -> None:
    deb = os.path.join(str(tmp_path), "libc6_1_armhf.deb")
    with open(deb, "wb") as file:
        file.write(b"a deb")
    pin = {"version": "1", "sha256": hashlib.sha256(b"a deb").hexdigest()}
    sysroot.check_digest(deb, "libc6", "armhf", pin, "packaging/data/sysroot.lock.json")
    changed = dict(pin, sha256=("0" if pin["sha256"][0] != "0" else "1") + pin["sha256"][1:])
    with pytest.raises(Failure, match="libc6 1 for armhf is not the .deb that packaging/data/sysroot.lock.json names"):
        sysroot.check_digest(deb, "libc6", "armhf", changed, "packaging/data/sysroot.lock.json")


def test_a_deb_that_the_archive_no_longer_serves_names_both_remedies(tmp_path: Any,
                                                                     monkeypatch: pytest.MonkeyPatch) -> None:
    asked: list[tuple[str, ...]] = []

    def refuse(self: apt.AptState, *arguments: str, cwd: Any = None) -> str:
        if arguments[0] == "download":
            asked.append(arguments[1:])
            raise Failure("apt-get download failed (exit status 100):\n  E: Failed to fetch x  404  Not Found")
        return ""
    monkeypatch.setattr(apt.AptState, "apt_get", refuse)
    pins = {"libc6-dev": {"version": "2.36-9+deb12u10", "sha256": "a" * 64},
            "linux-libc-dev": {"version": "6.12.123-1", "sha256": "b" * 64, "deb": "linux-libc-dev_6.12.123-1_all.deb"}}
    with pytest.raises(Failure) as failed:
        sysroot._fetch("arm64", pins, str(tmp_path / "apt"), str(tmp_path), None)
    # All at once, then one at a time; a package of every architecture as such.
    assert asked[0] == ("libc6-dev:arm64=2.36-9+deb12u10", "linux-libc-dev:all=6.12.123-1")
    said = str(failed.value)
    assert said.startswith("libc6-dev_2.36-9+deb12u10_arm64.deb (libc6-dev 2.36-9+deb12u10 for arm64)")
    assert "404  Not Found" in said
    assert "`packaging/bin/sysroot.py update`" in said and "-DDIGIT_REPORT_DEBS=DIR" in said
    with pytest.raises(Failure, match=r"holds no libc6-dev_2.36-9\+deb12u10_arm64.deb"):
        sysroot._fetch("arm64", pins, str(tmp_path / "apt"), str(tmp_path), str(tmp_path / "none"))


class _Snapshot(http.server.BaseHTTPRequestHandler):
    """A snapshot archive on the loopback interface, laid out as Debian's is: under /served, the
    .deb at its time and pool path; under /stalled, half of it and then nothing; else 404."""
    DEB = b"a deb that the archive has dropped"
    PATH = "/archive/debian-security/20270102T000000Z/pool/updates/main/g/glibc/libc6_2.36-9+deb12u14_arm64.deb"

    def do_GET(self) -> None:
        kind, _, rest = self.path[1:].partition("/")
        if "/" + rest != self.PATH or kind not in ("served", "stalled"):
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Length", str(len(self.DEB)))
        self.end_headers()
        self.wfile.write(self.DEB if kind == "served" else self.DEB[:5])
        self.wfile.flush()
        if kind == "stalled":
            time.sleep(3)

    def log_message(self, *args: Any) -> None:
        pass


def test_a_deb_that_the_archive_dropped_comes_from_a_snapshot_archive_or_stops_in_one_line(
        tmp_path: Any, monkeypatch: pytest.MonkeyPatch) -> None:
    def refuse(self: apt.AptState, *arguments: str, cwd: Any = None) -> str:
        if arguments[0] == "download":
            raise Failure("apt-get download failed (exit status 100):\n  E: Failed to fetch x  404  Not Found")
        return ""
    monkeypatch.setattr(apt.AptState, "apt_get", refuse)
    monkeypatch.setattr(sysroot, "SNAPSHOT_TIMEOUT", 0.5)
    pins = {"libc6": {"version": "2.36-9+deb12u14", "sha256": hashlib.sha256(_Snapshot.DEB).hexdigest(),
                      "deb": "libc6_2.36-9+deb12u14_arm64.deb", "archive": "debian-security",
                      "filename": _Snapshot.PATH.split("/", 4)[4], "resolved": "20270102T000000Z"}}
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Snapshot)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    address = "http://127.0.0.1:%d" % server.server_address[1]
    try:
        for kind, why in [("served", ""), ("missing", ": 404 Not Found"), ("stalled", "timed out")]:
            into = tmp_path / kind
            into.mkdir()
            monkeypatch.setenv("DIGIT_REPORT_SNAPSHOT", "%s/%s/" % (address, kind))
            started = time.monotonic()
            if not why:
                sysroot._fetch("arm64", pins, str(tmp_path / "apt"), str(into), None)
                assert (into / "libc6_2.36-9+deb12u14_arm64.deb").read_bytes() == _Snapshot.DEB
                continue
            with pytest.raises(Failure) as failed:
                sysroot._fetch("arm64", pins, str(tmp_path / "apt"), str(into), None)
            said = str(failed.value).split("\n")[0]
            assert said.startswith("libc6_2.36-9+deb12u14_arm64.deb (libc6 2.36-9+deb12u14 for arm64)")
            assert "the archive: E: Failed to fetch x  404  Not Found; the snapshot archive: %s/%s/archive/" % (
                address, kind) in said and why in said, said
            assert os.listdir(into) == [], "a .deb half fetched was left"
            assert time.monotonic() - started < 2.5, "the stall was waited out"
    finally:
        server.shutdown()
        server.server_close()
    monkeypatch.delenv("DIGIT_REPORT_SNAPSHOT")
    with pytest.raises(Failure, match="no snapshot archive was given"):
        sysroot._fetch("arm64", pins, str(tmp_path / "apt"), str(tmp_path), None)


class _Index:
    """An archive's index of one package at two versions, whose .debs the snapshot server has or
    has not: 2 is listed and not served (404), 1 is served."""
    def __init__(self, address: str) -> None:
        self.address = address

    def entry(self, name: str, version: str) -> dict[str, str]:
        path = _Snapshot.PATH if version == "1" else "/missing.deb"
        return {"version": version, "deb": "libc6_%s_arm64.deb" % version, "uri": self.address + "/served" + path,
                "sha256": hashlib.sha256(_Snapshot.DEB).hexdigest()}


def test_an_update_locks_only_what_can_be_fetched_with_its_digest(capsys: Any) -> None:
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Snapshot)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    index: Any = _Index("http://127.0.0.1:%d" % server.server_address[1])
    try:
        # The newest is listed but not served: passed over, and said; the one before is taken.
        assert sysroot._fetchable_entry(index, "libc6", ["2", "1"], "arm64")["version"] == "1"
        assert "sysroot: arm64: libc6 2 is passed over: libc6_2_arm64.deb: 404 Not Found" in capsys.readouterr().err
        with pytest.raises(Failure, match="no version of libc6 for arm64 can be fetched: libc6_2_arm64.deb: 404"):
            sysroot._fetchable_entry(index, "libc6", ["2"], "arm64")
        # Served with other bytes than the index names: not locked.
        entry = dict(index.entry("libc6", "1"), sha256="0" * 64)
        assert sysroot.fetch_fault(entry) == (
            "libc6_1_arm64.deb: its SHA-256 is %s, and the archive's index names %s"
            % (hashlib.sha256(_Snapshot.DEB).hexdigest(), "0" * 64))
    finally:
        server.shutdown()
        server.server_close()


def test_the_sysroots_archive_is_the_same_bytes_for_the_same_debs_and_unpacks_only_debs(tmp_path: Any) -> None:
    SOURCES = {"libc6": "glibc", "gcc-12-base": "gcc-12"}
    def entry(package: str, arch: str) -> dict[str, str]:
        return {"deb": "%s_1_%s.deb" % (package, arch), "package": package, "version": "1", "architecture": arch,
                "sha256": hashlib.sha256(arch.encode()).hexdigest(), "source": SOURCES[package], "source_version": "1s"}
    for arch in ("arm64", "armhf"):
        os.makedirs(tmp_path / arch / "debs")
        packages = {package: entry(package, arch) for package in ("libc6", "gcc-12-base")}
        (tmp_path / arch / "record.json").write_text(json.dumps({"architecture": arch, "packages": packages}))
        for facts in packages.values():
            (tmp_path / arch / "debs" / facts["deb"]).write_bytes(facts["deb"].encode())
    folders = [str(tmp_path / "arm64"), str(tmp_path / "armhf")]
    first, second = str(tmp_path / "a" / "digit-report-1.2.0-sysroots.tar"), str(tmp_path / "digit-report-1.2.0-sysroots.tar")
    os.makedirs(tmp_path / "a")
    # What it holds, as each sysroot's record names it, for the tar's manifest.
    held = sysroot.archive(first, folders, 1700000000)
    gcc, glibc = "GPL-3.0-or-later WITH GCC-exception-3.1", "LGPL-2.1-or-later"
    assert [(h["file"], h["source"], h["purl"], h["spdx"]) for h in held] == [
        ("gcc-12-base_1_arm64.deb", "gcc-12", "pkg:deb/debian/gcc-12-base@1?arch=arm64&distro=debian-13", gcc),
        ("gcc-12-base_1_armhf.deb", "gcc-12", "pkg:deb/debian/gcc-12-base@1?arch=armhf&distro=debian-13", gcc),
        ("libc6_1_arm64.deb", "glibc", "pkg:deb/debian/libc6@1?arch=arm64&distro=debian-13", glibc),
        ("libc6_1_armhf.deb", "glibc", "pkg:deb/debian/libc6@1?arch=armhf&distro=debian-13", glibc)]
    archives.write_manifest(str(tmp_path / "m.json"), first, "sysroots", "1.2.0", list(held))
    manifest = json.loads((tmp_path / "m.json").read_text())
    data = (tmp_path / "a" / "digit-report-1.2.0-sysroots.tar").read_bytes()
    assert manifest["artifact"] == {"name": "digit-report-1.2.0-sysroots.tar", "sha256": hashlib.sha256(data).hexdigest(),
                                    "sha512": hashlib.sha512(data).hexdigest()}
    assert (manifest["schema"], manifest["kind"], manifest["version"], len(manifest["packages"])) == (2, "sysroots", "1.2.0", 4)
    os.utime(tmp_path / "arm64" / "debs" / "libc6_1_arm64.deb", (1, 1))
    sysroot.archive(second, folders[::-1], 1700000000)
    assert (tmp_path / "a" / "digit-report-1.2.0-sysroots.tar").read_bytes() == (tmp_path / "digit-report-1.2.0-sysroots.tar").read_bytes()
    unpacked = sysroot.extract_archive(second, str(tmp_path / "unpacked"))
    assert sorted(os.listdir(unpacked)) == sorted(os.listdir(tmp_path / "arm64" / "debs") + os.listdir(tmp_path / "armhf" / "debs"))
    # A .deb that its sysroot's record does not name is no locked one.
    (tmp_path / "armhf" / "debs" / "stray_1_armhf.deb").write_bytes(b"")
    with pytest.raises(Failure, match=r"armhf/debs holds stray_1_armhf.deb, which its record does not name"):
        sysroot.archive(second, folders, 1700000000)
    # A .deb of a source whose licence is not known is not archived under a guess.
    os.remove(tmp_path / "armhf" / "debs" / "stray_1_armhf.deb")
    recorded = json.loads((tmp_path / "armhf" / "record.json").read_text())
    recorded["packages"]["libc6"]["source"] = "musl"
    (tmp_path / "armhf" / "record.json").write_text(json.dumps(recorded))
    with pytest.raises(Failure, match="^libc6 is built from the Debian source musl, whose licence is not known here$"):
        sysroot.archive(second, folders, 1700000000)


def test_the_archive_is_asked_for_the_sysroots_release_whatever_this_machine_runs(tmp_path: Any,
                                                                                 monkeypatch: Any) -> None:
    monkeypatch.setattr(apt, "host_mirrors", lambda: ("http://mirror.example/debian",
                                                      "http://mirror.example/debian-security"))
    state = apt.AptState.of_release(str(tmp_path), platforms.sysroot_release("arm64"), "arm64")
    assert (tmp_path / "sources.list.d" / "debian.list").read_text() == (
        "deb http://mirror.example/debian trixie main\n"
        "deb http://mirror.example/debian trixie-updates main\n"
        "deb http://mirror.example/debian-security trixie-security main\n")
    options = state.options()
    assert options[options.index("Dir::Etc::SourceList=/dev/null") - 1:][:4] == [
        "-o", "Dir::Etc::SourceList=/dev/null", "-o", "Dir::Etc::SourceParts=" + str(tmp_path / "sources.list.d")]


class _Apt:
    """An apt state that answers nothing: the update's archive is `newest`, faked below."""
    def __init__(self, *args: Any, **kwargs: Any) -> None:
        pass

    @classmethod
    def of_release(cls, folder: str, release: str, architecture: str) -> Any:
        return cls(folder)

    def prepare(self) -> None:
        pass

    def apt_get(self, *args: str) -> str:
        return ""


def _entries(glibc: str, gcc: str = "12.2.0-14") -> dict[str, dict[str, str]]:
    return {"libc6-dev": {"version": glibc, "source": "glibc", "source_version": glibc, "sha256": "a" * 64,
                          "deb": "libc6-dev_%s_amd64.deb" % glibc,
                          "filename": "pool/main/g/glibc/libc6-dev_%s_amd64.deb" % glibc, "archive": "debian"},
            "libgcc-s1": {"version": gcc, "source": "gcc-12", "source_version": gcc, "sha256": "b" * 64,
                          "deb": "libgcc-s1_%s_amd64.deb" % gcc,
                          "filename": "pool/main/g/gcc-12/libgcc-s1_%s_amd64.deb" % gcc, "archive": "debian"}}


def _dsc(glibc: str) -> dict[str, str]:
    return {"version": glibc, "dsc": "glibc_%s.dsc" % glibc, "sha256": "d" * 64}


def test_an_update_of_one_architecture_keeps_the_others_and_their_glibc(tmp_path: Any, monkeypatch: Any) -> None:
    path = str(tmp_path / "lock.json")
    dsc = {"version": "2.36-9+deb12u14", "dsc": "glibc_2.36-9+deb12u14.dsc", "sha256": "d" * 64}
    thirteen = {"amd64": _entries("2.41-12+deb13u6"), "sources": {"glibc=2.41-12+deb13u6": _dsc("2.41-12+deb13u6")}}
    lock.write({"12": {"amd64": _entries("2.36-9+deb12u14"), "sources": {"glibc=2.36-9+deb12u14": dsc}},
                "13": thirteen}, path)
    asked: list[Any] = []

    def newest(apt: Any, arch: str, glibc: Any = None) -> tuple[dict[str, dict[str, str]], str]:
        asked.append((arch, glibc))
        return _entries(glibc or "2.36-9+deb12u15", "12.2.0-14+deb12u1"), served[glibc or "2.36-9+deb12u15"]

    served = {"2.36-9+deb12u14": "d" * 64, "2.36-9+deb12u15": "e" * 64}
    monkeypatch.setattr(sysroot, "AptState", _Apt)
    monkeypatch.setattr(sysroot, "installed_candidates", lambda release, names: {name: "1" for name in names})
    monkeypatch.setattr(sysroot, "newest", newest)
    monkeypatch.setattr(sysroot, "wanted_architectures", lambda rows: {"12": ["amd64", "s390x"], "13": ["amd64"]})
    # The new port takes the glibc that amd64 locks in its release, and amd64 is left as it
    # was, in either release.
    assert [line for line in sysroot.update(path, ["s390x"]) if " installed: " not in line] == [
        "12 s390x: libc6-dev 2.36-9+deb12u14 (new)", "12 s390x: libgcc-s1 12.2.0-14+deb12u1 (new)"]
    assert asked == [("s390x", "2.36-9+deb12u14")]
    written = lock.read_releases(path)
    assert written["12"]["amd64"] == _entries("2.36-9+deb12u14")
    assert written["12"]["sources"] == {"glibc=2.36-9+deb12u14": dsc}
    assert written["13"]["amd64"] == thirteen["amd64"]
    # A .dsc that the archive now serves with other bytes than the lock names stops the update.
    served["2.36-9+deb12u14"] = "f" * 64
    with pytest.raises(Failure, match="serves a glibc_2.36-9\\+deb12u14.dsc whose SHA-256 is f+, and the lock names d+"):
        sysroot.update(path, ["s390x"])
    # All at once, each takes the newest, with its .dsc: each release's amd64 on its own.
    asked.clear()
    sysroot.update(path)
    assert sorted(asked) == [("amd64", None), ("amd64", None), ("s390x", None)]
    assert lock.read_releases(path)["12"]["sources"] == {"glibc=2.36-9+deb12u15": dict(dsc, version="2.36-9+deb12u15",
                                                                        dsc="glibc_2.36-9+deb12u15.dsc",
                                                                        sha256="e" * 64)}
    with pytest.raises(Failure, match="no platform builds a sysroot for sparc64"):
        sysroot.update(path, ["sparc64"])


SECURITY_INRELEASE = """\
-----BEGIN PGP SIGNED MESSAGE-----
Hash: SHA256

Origin: Debian
Codename: bookworm-security
Architectures: amd64 arm64
-----BEGIN PGP SIGNATURE-----

c2lnbmF0dXJl
-----END PGP SIGNATURE-----
"""


class _Lists(_Apt):
    """An apt state whose lists are a security suite's InRelease and its amd64 index."""
    def __init__(self, folder: str, **kwargs: Any) -> None:
        self.lists = os.path.join(folder, "lists")

    def prepare(self) -> None:
        os.makedirs(self.lists, exist_ok=True)
        with open(os.path.join(self.lists, "deb.example_debian-security_dists_bookworm-security_InRelease"), "w",
                  encoding="utf-8") as file:
            file.write(SECURITY_INRELEASE)
        with open(os.path.join(self.lists, "deb.example_debian-security_dists_bookworm-security_main_binary-amd64"
                               "_Packages"), "w", encoding="utf-8") as file:
            file.write("Package: libc6-dev\nVersion: 2.36-9+deb12u15\n\nPackage: libc6\nVersion: 2.36-9+deb12u15\n")


def test_the_check_names_what_the_archive_serves_newer_and_what_no_security_suite_patches(
        tmp_path: Any, monkeypatch: Any) -> None:
    pytest.importorskip("apt_pkg", reason="python3-apt reads the archive's indexes")
    path = str(tmp_path / "lock.json")
    lock.write({"12": {"amd64": _entries("2.36-9+deb12u14"), "armel": _entries("2.36-9+deb12u14"), "sources": {},
                       "installed": {"wasi-libc": {"version": "1"}, "mingw-w64-x86-64-dev": {"version": "12"}}}},
               path)
    # The runtimes that the release's environment installs, as its archive serves them.
    runtimes = {"wasi-libc": "2", "mingw-w64-x86-64-dev": "12"}
    monkeypatch.setattr(sysroot, "_candidates", lambda apt, names: {name: runtimes[name] for name in names})
    served = {"amd64": _entries("2.36-9+deb12u15", "12.2.0-14+deb12u1"), "armel": _entries("2.36-9+deb12u14")}
    monkeypatch.setattr(sysroot, "AptState", _Lists)
    def newest(apt: Any, arch: str, glibc: Any = None) -> tuple[dict[str, dict[str, str]], str]:
        if arch not in served:
            raise Failure("no version of %s can be fetched" % arch)
        return served[arch], ""
    monkeypatch.setattr(sysroot, "_newest", newest)
    lines, found = sysroot.check(path)
    # The platforms that a newer release patches (the table's armel and s390x, on Debian 13):
    # whether that release's archive can be locked for them now.
    moving = lines[-2:]
    lines = lines[:-2]
    assert moving == [
        "sysroot: linux-s390x stays on Debian 12: Debian 13's archive serves nothing for s390x that can be locked yet",
        "sysroot: linux-armel can move to Debian 13, whose archive now serves glibc 2.36-9+deb12u14 for armel "
        "complete: set its debian to 13, drop patched_on and held_back, then run packaging/bin/platforms.py write and "
        "packaging/bin/sysroot.py update"]
    assert lines == [
        "sysroot: Debian 12 amd64: libc6-dev 2.36-9+deb12u15 is served, a security update, and the lock names "
        "2.36-9+deb12u14",
        "sysroot: Debian 12 amd64: libgcc-s1 12.2.0-14+deb12u1 is served, and the lock names 12.2.0-14",
        "sysroot: Debian 12 installed: wasi-libc 2 is served, and the lock names 1",
        "sysroot: armel (linux-armel): Debian 12's security suite carries no armel any more: its glibc stays at "
        "2.36-9+deb12u14, and no security update reaches it"]
    assert sysroot.next_step(found) == (
        "sysroot: to take the security updates above: run /usr/bin/python3 packaging/bin/sysroot.py update, commit the "
        "lock in a commit of its own with a line in CHANGELOG.md, and release that commit")
    assert sysroot.refusal(found) == (
        "a security update has overtaken the lock (libc6-dev 2.36-9+deb12u15 for Debian 12 amd64): run "
        "packaging/bin/sysroot.py "
        "update, commit the lock, and release that commit")
    # A table of platforms that says otherwise than the security suite is named.
    rows = platforms.read()
    monkeypatch.setattr(platforms, "read", lambda *path: [dict(row, security_updates=True) for row in rows])
    lines, _ = sysroot.check(path)
    assert lines[-3] == ("sysroot: packaging/data/platforms.json says that linux-armel gets security updates, and Debian "
                         "12's security suite carries no armel: set its security_updates, then run "
                         "packaging/bin/platforms.py write")
    monkeypatch.setattr(platforms, "read", lambda *path: rows)
    # A lock as new as the archive: said, and nothing refused.
    served["amd64"] = _entries("2.36-9+deb12u14")
    runtimes["wasi-libc"] = "1"
    lines, found = sysroot.check(path)
    assert lines[0] == "sysroot: every locked package is the newest that `update` would take"
    assert sysroot.refusal(found) is None

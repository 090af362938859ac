"""The table of platforms: what it makes (the Linux presets, the compilers that needs.txt
lists), the rows it refuses, and the drift it catches in the other presets and in the
documents' tables: a row left out, a processor model or a link that is not the platform's."""

import hashlib
import json
import os
import shutil
import subprocess
import sys
from typing import Any, cast

import pytest

from release_tools import platform_files, platforms
from release_tools.errors import Failure
from release_tools.identity import ROOT


def _row(name: str, **facts: Any) -> dict[str, Any]:
    row = {"name": name, "kind": "linux", "title": name, "system": name, "baseline": "ARMv8.0-A", "debian_arch": "arm64", "triple": "aarch64-linux-gnu",
           "compiler": "g++-aarch64-linux-gnu", "processor": "aarch64", "emulator": "qemu-aarch64", "cpu": "cortex-a53",
           "elf_machine": "AArch64|ELF64|little", "link": "static-pie", "differential_runs": 2000, "released": True,
           "reproducible": False, "uname": ["aarch64"], "sysroot": True, "debian": "12", "security_updates": True}
    row.update(facts)
    return row


NATIVE = _row("linux-x86_64", debian_arch="amd64", triple="x86_64-linux-gnu", compiler="g++", processor="x86_64",
              emulator="qemu-x86_64", cpu="qemu64", differential_runs=4000, reproducible=True)
ARM = _row("linux-aarch64")
RISCV = _row("linux-riscv64", debian_arch="riscv64", triple="riscv64-linux-gnu", compiler="g++-riscv64-linux-gnu", processor="riscv64",
             link="static", released=False, sysroot=False, cpu="sifive-u54", emulator="qemu-riscv64")


def _rows(tmp_path: Any, *rows: dict[str, Any], schema: int = 2) -> Any:
    path = str(tmp_path / "platforms.json")
    with open(path, "w", encoding="utf-8") as file:
        json.dump({"schema": schema, "platforms": list(rows)}, file)
    return platforms.read(path)


def test_the_linux_presets_and_the_compilers_come_from_the_rows(tmp_path: Any) -> None:
    rows = _rows(tmp_path, NATIVE, ARM, RISCV)
    made = json.loads(platforms.linux_presets(rows))
    configure = {p["name"]: p for p in made["configurePresets"]}
    assert configure["linux-aarch64"]["toolchainFile"] == "${sourceDir}/cmake/linux-cross.cmake"
    assert configure["linux-aarch64"]["cacheVariables"] == {
        "DIGIT_REPORT_PACKAGE": "TGZ", "DIGIT_REPORT_RELEASE_LINK": "static-pie", "DIGIT_REPORT_DIFFERENTIAL_RUNS": "2000",
        "DIGIT_REPORT_TRIPLE": "aarch64-linux-gnu"}
    assert configure["linux-x86_64"]["cacheVariables"]["DIGIT_REPORT_BASELINE_EMULATOR"] == "qemu-x86_64;-cpu;qemu64"
    assert "toolchainFile" not in configure["linux-x86_64"]
    packages = {p["name"]: p.get("vendor") for p in made["packagePresets"]}
    assert packages == {"linux-x86_64": {"digit-report": {"reproducible": True}}, "linux-aarch64": None,
                        "linux-riscv64": {"digit-report": {"released": False}}}
    assert [p["name"] for p in made["workflowPresets"]] == ["linux-x86_64", "linux-aarch64", "linux-riscv64"]
    needs = "cmake\n%s\nold-compiler\n%s\ngit\n" % (platforms.NEEDS_BEGIN, platforms.NEEDS_END)
    # Each compiler is a need of its platform's release's build environment alone.
    assert platforms.needs(needs, [*rows[:-1], cast(platforms.LinuxPlatform, dict(rows[-1], debian="13"))]) == (
        "cmake\n%s\ng++-aarch64-linux-gnu debian:12\ng++-riscv64-linux-gnu debian:13\n%s\ngit\n" % (
            platforms.NEEDS_BEGIN, platforms.NEEDS_END))
    with pytest.raises(Failure, match="packaging/data/needs.txt has no lines"):
        platforms.needs("cmake\n", rows)


@pytest.mark.parametrize("rows, schema, said", [
    ([{k: v for k, v in ARM.items() if k != "cpu"}], 2, r"platforms.json has no platforms\[linux-aarch64\].cpu$"),
    ([dict(ARM, differential_runs="2000")], 2,
     r"platforms.json: platforms\[linux-aarch64\].differential_runs: '2000' is not of type 'integer'$"),
    ([dict(ARM, kind="beos")], 2, r"platforms\[linux-aarch64\].kind: 'beos' is not one of \['deb', 'linux'"),
    ([ARM], 1, "is of schema 1, and this tree reads schema 2"),
    ([dict(ARM, debian="14")], 2, r"platforms\[linux-aarch64\].debian: '14' is not one of \['12', '13'\]$"),
], ids=["a field missing", "a field of another type", "another kind", "another schema", "an unknown Debian"])
def test_a_table_that_is_not_whole_is_refused_naming_the_field(tmp_path: Any, rows: list[Any], schema: int,
                                                               said: str) -> None:
    with pytest.raises(Failure, match=said):
        _rows(tmp_path, *rows, schema=schema)


def test_the_tables_of_platforms_are_written_from_the_rows(tmp_path: Any) -> None:
    rows = _rows(tmp_path, dict(NATIVE, name="deb", kind="deb", title="the Debian package", system="Debian 12",
                                link="dynamic"),
                 NATIVE, dict(ARM, security_updates=False), RISCV)
    def glibc(row: platforms.LinuxPlatform) -> str:
        return {"amd64": "2.36-9+deb12u15", "arm64": "2.36-9+deb12u14"}[row["debian_arch"]]
    assert platform_files.table(rows, glibc).split("\n")[2:] == [
        "| the Debian package | `deb` | `g++` | the machine itself | ARMv8.0-A | dynamic PIE | Debian 12 | "
        "2.36-9+deb12u15 | yes |",
        "| linux-x86_64 | `linux-x86_64` | `g++` | the machine itself, and `qemu-x86_64 -cpu qemu64` | ARMv8.0-A | "
        "static PIE | Debian 12 | 2.36-9+deb12u15 | yes |",
        "| linux-aarch64 | `linux-aarch64` | `g++-aarch64-linux-gnu` | `qemu-aarch64 -cpu cortex-a53` | ARMv8.0-A | "
        "static PIE | Debian 12 | 2.36-9+deb12u14 | **no** |",
        "| linux-riscv64 | `linux-riscv64` (not released) | `g++-riscv64-linux-gnu` | `qemu-riscv64 -cpu sifive-u54` | "
        "ARMv8.0-A | static | Debian 12 | the cross compiler's | yes |"]
    assert platform_files.readme_table(rows, glibc, "1.2.0").split("\n")[2:] == [
        "| Debian 12 | `digit-report_1.2.0_amd64.deb` | yes, Debian 12's |",
        "| linux-x86_64 | `digit-report-1.2.0-linux-x86_64.tar.gz` | yes, Debian 12's |",
        "| linux-aarch64 | `digit-report-1.2.0-linux-aarch64.tar.gz` | **none**: glibc 2.36-9+deb12u14, for good |",
        "| linux-riscv64 | built from source: `cmake --workflow --preset linux-riscv64` | yes, Debian 12's |"]
    # An unreleased row that no security update reaches says why, in words true of any port.
    unpatched = cast(platforms.LinuxPlatform, dict(RISCV, security_updates=False))
    assert platform_files.readme_table([unpatched], glibc, "1.2.0").split("\n")[2:] == [
        "| linux-riscv64 | built from source: `cmake --workflow --preset linux-riscv64` | none: Debian 12's security "
        "suite does not carry riscv64 |"]
    windows = dict(NATIVE, name="windows", kind="windows")
    assert platform_files.archive(cast(platforms.LinuxPlatform, windows), "1.2.0") == "digit-report-1.2.0-windows-x86_64.zip"


@pytest.mark.parametrize("rows, said", [
    ([ARM, dict(ARM, title="another")], ["the platforms linux-aarch64 and linux-aarch64 have one name, linux-aarch64: "
                                         "each row is a platform of its own",
                                         "the platforms linux-aarch64 and linux-aarch64 have one triple, "
                                         "aarch64-linux-gnu: each row is a platform of its own",
                                         "the platforms linux-aarch64 and linux-aarch64 have one processor, aarch64: "
                                         "each row is a platform of its own"]),
    # A copy of a row renamed, which the toolchain file would build as the first by its triple.
    ([ARM, dict(ARM, name="linux-trialport", processor="trialport")],
     ["the platforms linux-aarch64 and linux-trialport have one triple, aarch64-linux-gnu: each row is a platform "
      "of its own"]),
    ([ARM, dict(RISCV, processor="aarch64")], ["the platforms linux-aarch64 and linux-riscv64 have one processor, "
                                               "aarch64: each row is a platform of its own",
                                               "the Linux platform linux-riscv64 is not named linux-aarch64, after its "
                                               "processor"]),
    ([NATIVE, ARM, RISCV], []),
], ids=["a row twice", "a row's triple again", "a name that is not its processor's", "rows of their own"])
def test_each_row_is_a_platform_of_its_own(tmp_path: Any, rows: list[Any], said: list[str]) -> None:
    assert platforms.row_faults(_rows(tmp_path, *rows)) == said


def test_the_other_presets_are_held_to_the_table(tmp_path: Any) -> None:
    rows = _rows(tmp_path, ARM, dict(ARM, name="windows", kind="windows", link="static", differential_runs=1000))
    presets: Any = {
        "configurePresets": [
            {"name": "linux-aarch64", "cacheVariables": {"DIGIT_REPORT_RELEASE_LINK": "static-pie"}},
            {"name": "windows", "cacheVariables": {"DIGIT_REPORT_RELEASE_LINK": "static-pie",
                                                   "DIGIT_REPORT_DIFFERENTIAL_RUNS": "1000"}},
            {"name": "source", "cacheVariables": {"DIGIT_REPORT_PACKAGE": "SOURCE"}},
            {"name": "solaris", "cacheVariables": {}}],
        "packagePresets": [{"name": "linux-aarch64", "configurePreset": "linux-aarch64",
                            "vendor": {"digit-report": {"released": False}}},
                           {"name": "windows"}, {"name": "source"}, {"name": "solaris"}],
    }
    assert platforms.preset_faults(rows, presets, "2000") == [
        "the package preset solaris is no platform of packaging/data/platforms.json",
        "the preset linux-aarch64 has released False, and packaging/data/platforms.json True",
        "the preset windows has link static-pie, and packaging/data/platforms.json static"]


def test_the_archives_that_no_security_update_reaches_are_named_with_their_glibc(tmp_path: Any) -> None:
    rows = _rows(tmp_path, NATIVE, dict(ARM, security_updates=False), dict(RISCV, security_updates=False))
    said = platform_files.unpatched(rows, lambda row: {"arm64": "2.36-9+deb12u14"}[row["debian_arch"]])
    # The released archive alone, with the glibc it stays at; the unreleased one is no archive.
    assert said.splitlines()[0].startswith("**No security update reaches these archives.** Debian 12's security suite")
    assert said.splitlines()[-1] == "- `linux-aarch64`, linux-aarch64: glibc 2.36-9+deb12u14, for good"
    assert "riscv64" not in said
    # One that a newer release patches stays so until it moves there, and says why it has not.
    held = _rows(tmp_path, NATIVE, dict(ARM, security_updates=False, patched_on="13", held_back="no .deb is served"))
    assert platform_files.unpatched(held, lambda row: "2.36-9+deb12u14").splitlines()[-1] == (
        "- `linux-aarch64`, linux-aarch64: glibc 2.36-9+deb12u14, until it moves to Debian 13, which patches arm64 "
        "(no .deb is served)")
    assert platform_files.readme_table(held, lambda row: "2.36-9+deb12u14", "1.2.0").splitlines()[-1] == (
        "| linux-aarch64 | `digit-report-1.2.0-linux-aarch64.tar.gz` | **none**: glibc 2.36-9+deb12u14, until it moves "
        "to Debian 13 |")
    document = "# Platforms\n%s\nstale\n%s\nafter\n%s\n" % (platform_files.UNPATCHED_BEGIN, platform_files.END, platform_files.END)
    assert platform_files.between(document, platform_files.UNPATCHED_BEGIN, said, "SECURITY.md") == \
        "# Platforms\n%s\n%s\n%s\nafter\n%s\n" % (platform_files.UNPATCHED_BEGIN, said, platform_files.END, platform_files.END)
    for broken in ("# Platforms\n", "# Platforms\n%s\n%s\n" % (platform_files.END, platform_files.UNPATCHED_BEGIN)):
        with pytest.raises(Failure, match="SECURITY.md has no lines"):
            platform_files.between(broken, platform_files.UNPATCHED_BEGIN, said, "SECURITY.md")
    assert platform_files.unpatched(_rows(tmp_path, NATIVE), lambda row: "") == (
        "Every archive links the security updates of its Debian release, as the release's lock names them.")


def test_each_artifacts_glibc_is_its_releases_the_debian_packages_its_build_environments() -> None:
    releases: Any = {"12": {"amd64": {"libc6-dev": {"version": "2.36-9+deb12u15"}}},
                     "13": {"amd64": {"libc6-dev": {"version": "2.41-12+deb13u6"}}}}
    deb = cast(platforms.LinuxPlatform, dict(NATIVE, name="deb", kind="deb", debian="12"))
    assert platform_files.locked_glibc(deb, releases) == "2.36-9+deb12u15"
    assert platform_files.locked_glibc(cast(platforms.LinuxPlatform, dict(NATIVE, debian="13")), releases) == \
        "2.41-12+deb13u6"
    assert platform_files.locked_glibc(cast(platforms.LinuxPlatform, dict(ARM, debian="13")), releases) == "not locked"


def test_each_platform_is_built_on_its_rows_release_and_the_others_on_the_oldest(tmp_path: Any) -> None:
    rows = _rows(tmp_path, NATIVE, dict(ARM, debian="13"), RISCV)
    assert platforms.releases(rows) == ["12", "13"]
    assert [platforms.preset_release(rows, name) for name in ("linux-aarch64", "linux-x86_64", "dev")] == \
        ["13", "12", "12"]
    assert [row["name"] for row in platforms.sysroot_rows(rows, "13")] == ["linux-aarch64"]
    # A table from before the rows named their release is built on Debian 12.
    assert platforms.releases([cast(platforms.LinuxPlatform, {"name": "deb"})]) == ["12"]


def _digests(tree: str) -> dict[str, str]:
    found = {}
    for folder, folders, files in os.walk(tree):
        folders[:] = [name for name in folders if name != "__pycache__"]  # what python writes as it runs
        for name in files:
            with open(os.path.join(folder, name), "rb") as file:
                found[os.path.relpath(os.path.join(folder, name), tree)] = hashlib.sha256(file.read()).hexdigest()
    return found


def test_a_port_is_its_row_and_what_write_makes_of_it(tmp_path: Any) -> None:
    # A trial port, in a copy of the tree: a row of a processor and triple of its own. What it
    # takes beside the row is only what `write` makes (its lock entries and a CHANGELOG line
    # come from `sysroot.py update` and by hand); then `check` and the unit tests pass as they are.
    tree = str(tmp_path / "tree")
    shutil.copytree(ROOT, tree, ignore=shutil.ignore_patterns(".git", "build", "node_modules", "__pycache__",
                                                               ".pytest_cache", ".mypy_cache"))
    table = os.path.join(tree, "packaging", "data", "platforms.json")
    with open(table, encoding="utf-8") as file:
        document = json.load(file)
    model = next(row for row in document["platforms"] if row["name"] == "linux-s390x")
    document["platforms"].append(dict(model, name="linux-trialport", title="a trial port", processor="trialport",
                                      triple="trialport-linux-gnu", debian_arch="trialport", uname=["trialport"],
                                      compiler="g++-trialport-linux-gnu", emulator="qemu-trialport"))
    with open(table, "w", encoding="utf-8") as file:
        json.dump(document, file, indent=2)
    before = _digests(tree)
    tool = os.path.join(tree, "packaging", "bin", "platforms.py")
    subprocess.run([sys.executable, tool, "write"], check=True, timeout=60, capture_output=True)
    after = _digests(tree)
    assert sorted(name for name in after if before.get(name) != after[name]) == [
        "README.md", "SECURITY.md", os.path.join("cmake", "presets", "linux.json"),
        os.path.join("docs", "platforms.md"), os.path.join("packaging", "data", "needs.txt")]
    with open(os.path.join(tree, "README.md"), encoding="utf-8") as file:
        assert "-linux-trialport.tar.gz` |" in file.read()
    assert subprocess.run([sys.executable, tool, "check"], timeout=60, capture_output=True).returncode == 0
    done = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "-k",
                           "not test_a_port_is_its_row_and_what_write_makes_of_it"],
                          cwd=os.path.join(tree, "packaging"), timeout=600, capture_output=True)
    assert done.returncode == 0, done.stdout.decode()[-2000:]


@pytest.mark.parametrize("preset, host, more, status, said", [
    ("linux-x86_64", "12", [], 1, " the preset linux-x86_64 is built on Debian 13, and this machine runs Debian 12: "
     "packaging/bin/build linux-x86_64 builds it in a Debian 13 build environment (or -DDIGIT_REPORT_ANY_RELEASE=ON "
     "builds it here, for development)"),
    ("linux-s390x", "13", [], 1, " the preset linux-s390x is built on Debian 12, and this machine runs Debian 13: "),
    ("web", "", [], 1, "this machine runs a system of no release number: packaging/bin/build web "),
    ("windows", "ubuntu 24.04", [], 1, "and this machine runs ubuntu 24.04: "),
    ("web", "12", ["-DDIGIT_REPORT_ANY_RELEASE=ON"], 0, "for development only: no release takes what it makes"),
    ("linux-x86_64", "13", [], 0, ""),
    ("dev", "12", [], 0, ""),
], ids=["a preset of Debian 13 on 12", "one of 12 on 13", "no release number", "not Debian", "the override",
        "its own release", "a preset of no row"])
def test_a_preset_on_another_release_stops_its_configure_in_one_line(preset: str, host: str, more: list[str],
                                                                     status: int, said: str) -> None:
    # As the top of CMakeLists.txt includes it, with this machine's release given as a test may.
    done = subprocess.run(["cmake", "-DDIGIT_REPORT_PRESET=" + preset, "-DDIGIT_REPORT_HOST_RELEASE=" + host, *more,
                           "-P", os.path.join(ROOT, "cmake", "debian_release.cmake")],
                          capture_output=True, timeout=60, check=False)
    assert done.returncode == status
    lines = done.stderr.decode().splitlines()
    assert any(said in line for line in lines) if said else lines == []

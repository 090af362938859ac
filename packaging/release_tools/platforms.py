"""packaging/data/platforms.json: the platform of every artifact, in one table, and what is made
from it or held to it.

Each row is one artifact's platform: its preset's name, its kind (deb, linux, windows, wasm,
web), a title, who runs it (system), the Debian architecture, the GNU triple and the compiler's
Debian package, the emulator that the tests run it under and the processor model (cpu), the
oldest processor of its port (baseline), the link that its program must have, how many
differential runs its tests make, whether it is released (and rebuilt in CI to compare), the
`uname -m` names of the machines it is for, for Linux whether it links a sysroot made from the
lock, and the Debian release it is built on, with whether that release still patches it.

From the table come cmake/presets/linux.json (`linux_presets`) and the compiler lines of
packaging/data/needs.txt (`needs`), which platform_files writes with the documents' tables; the facts
of each Linux machine that cmake/linux-cross.cmake, the toolchain file of them all, reads by the
machine's row; and the architectures of packaging/data/sysroot.lock.json. The other presets are held
to it (`preset_faults`), and each row to the others (`row_faults`). This module reads nothing
but the table and the presets: the lock and the documents are above it.
"""

import json
import os
import re
from typing import TypedDict

from . import schemas
from .errors import Failure
from .identity import ROOT
from .presets import Preset, Presets, resolve

PATH = os.path.join(ROOT, "packaging", "data", "platforms.json")
LINUX_PRESETS = os.path.join(ROOT, "cmake", "presets", "linux.json")
NEEDS = os.path.join(ROOT, "packaging", "data", "needs.txt")
# The release that a table of rows without one (made before the rows named theirs) is built on.
OLDEST_RELEASE = "12"
NEEDS_BEGIN = "# The Linux machines' compilers, from packaging/data/platforms.json (packaging/bin/platforms.py write)"
NEEDS_END = "# (end of the Linux machines' compilers)"


class Platform(TypedDict):
    name: str
    kind: str
    title: str
    system: str  # who runs it, as README.md's table says
    debian_arch: str
    compiler: str
    emulator: str
    link: str
    differential_runs: int
    released: bool
    uname: list[str]
    debian: str  # the Debian release that the platform is built on, and whose packages it carries
    security_updates: bool  # whether that release's security suite still patches its architecture


class LinuxPlatform(Platform, total=False):
    baseline: str  # the oldest processor that its Debian port promises to run on
    triple: str
    processor: str
    cpu: str
    elf_machine: str
    reproducible: bool
    sysroot: bool
    patched_on: str  # a newer Debian release that patches the architecture, where its own does not
    held_back: str  # why it is not built there yet




def read(path: str = PATH, checked: bool = True) -> list[LinuxPlatform]:
    """The table's rows, held to their schema (packaging/data/schemas/platforms.schema.json), which
    names the fields of each kind of platform and the Debian releases that the tools know; or,
    not CHECKED, as the commit holds them, which CI holds to the schema."""
    document = schemas.read(schemas.PLATFORMS, path, "%s is missing" % path, checked=checked)
    rows: list[LinuxPlatform] = document["platforms"]
    return rows


def releases(rows: list[LinuxPlatform]) -> list[str]:
    """The Debian releases that the platforms are built on, oldest first: a build environment
    of each is made by CI, the release and a rebuild."""
    return sorted({row.get("debian", OLDEST_RELEASE) for row in rows}, key=int)


def built_on(rows: list[LinuxPlatform], release: str) -> list[LinuxPlatform]:
    """The platforms built on one Debian release."""
    return [row for row in rows if row.get("debian", OLDEST_RELEASE) == release]


def preset_release(rows: list[LinuxPlatform], preset: str) -> str:
    """The Debian release that a preset is built on: its platform's, and for a preset of no
    platform (the developer's builds, the source archive), the oldest release's."""
    for row in rows:
        if row["name"] == preset:
            return row.get("debian", OLDEST_RELEASE)
    return releases(rows)[0]


def sysroot_rows(rows: list[LinuxPlatform], release: str) -> list[LinuxPlatform]:
    """The Linux platforms built on a Debian release that link a sysroot."""
    return [row for row in built_on(linux(rows), release) if row["sysroot"]]


def distro(release: str) -> str:
    """A Debian release as package URLs name it: debian-12."""
    return "debian-" + release


def sysroot_release(arch: str) -> str:
    """The Debian release whose packages the sysroot of the architecture is made from: its
    platform's."""
    for row in linux(read()):
        if row["debian_arch"] == arch and row["sysroot"]:
            return row["debian"]
    raise Failure("packaging/data/platforms.json has no Linux platform of %s that links a sysroot" % arch)


def sysroot_distro(arch: str) -> str:
    """sysroot_release(), as package URLs name it."""
    return distro(sysroot_release(arch))


def linux(rows: list[LinuxPlatform]) -> list[LinuxPlatform]:
    return [row for row in rows if row["kind"] == "linux"]


def is_native(row: LinuxPlatform) -> bool:
    return row["triple"] == "x86_64-linux-gnu"


def linux_presets(rows: list[LinuxPlatform]) -> str:
    """cmake/presets/linux.json, as the table makes it."""
    configure: list[Preset] = [{
        "name": "cross-linux", "hidden": True, "inherits": "gtest-from-source",
        "cacheVariables": {"DIGIT_REPORT_PACKAGE": "TGZ"}}]
    for row in linux(rows):
        variables = {"DIGIT_REPORT_PACKAGE": "TGZ", "DIGIT_REPORT_RELEASE_LINK": row["link"],
                     "DIGIT_REPORT_DIFFERENTIAL_RUNS": str(row["differential_runs"])}
        if is_native(row):
            variables["DIGIT_REPORT_BASELINE_EMULATOR"] = ";".join([row["emulator"], "-cpu", row["cpu"]])
            variables["DIGIT_REPORT_NATIVE_SYSROOT"] = "ON"
            configure.append({"name": row["name"], "displayName": "The static %s release archive, built against a "
                              "sysroot of its own" % row["title"], "inherits": ["gtest-from-source", "tested"],
                              "cacheVariables": variables})
        else:
            configure.append({"name": row["name"], "displayName": "%s, cross-built and tested under qemu-user"
                              % row["title"], "inherits": ["cross-linux", "tested"],
                              "toolchainFile": "${sourceDir}/cmake/linux-cross.cmake",
                              "cacheVariables": dict(variables, DIGIT_REPORT_TRIPLE=row["triple"])})
    names = [row["name"] for row in linux(rows)]

    def package(row: LinuxPlatform) -> Preset:
        preset: Preset = {"name": row["name"], "configurePreset": row["name"]}
        vendor = {**({} if row["released"] else {"released": False}),
                  **({"reproducible": True} if row["reproducible"] else {})}
        if vendor:
            preset["vendor"] = {"digit-report": vendor}
        return preset

    def workflow(row: LinuxPlatform) -> Preset:
        how = "Build, test and package" if is_native(row) else "Build, test under qemu-user, and package"
        return {"name": row["name"], "displayName": "%s the %s archive" % (how, row["title"]),
                "steps": [{"type": step, "name": row["name"]} for step in ("configure", "build", "test", "package")]}

    document = {
        "version": 6,
        "include": ["base.json"],
        "vendor": {"digit-report": {"generated": "by packaging/bin/platforms.py write, from packaging/data/platforms.json"}},
        "configurePresets": configure,
        "buildPresets": [{"name": name, "configurePreset": name} for name in names],
        "testPresets": [{"name": name, "inherits": "test-base", "configurePreset": name} for name in names],
        "packagePresets": [package(row) for row in linux(rows)],
        "workflowPresets": [workflow(row) for row in linux(rows)],
    }
    return json.dumps(document, indent=2) + "\n"


def needs(text: str, rows: list[LinuxPlatform]) -> str:
    """packaging/data/needs.txt with its Linux compilers written from the table, each a need of the
    build environment of its platform's Debian release."""
    lines = text.split("\n")
    if NEEDS_BEGIN not in lines or NEEDS_END not in lines:
        raise Failure("packaging/data/needs.txt has no lines \"%s\" and \"%s\" to write between" % (NEEDS_BEGIN, NEEDS_END))
    begin, end = lines.index(NEEDS_BEGIN), lines.index(NEEDS_END)
    compilers = sorted({"%s debian:%s" % (row["compiler"], row.get("debian", OLDEST_RELEASE))
                        for row in linux(rows) if not is_native(row)})
    return "\n".join(lines[: begin + 1] + compilers + lines[end:])


def read_text(path: str) -> str:
    with open(path, encoding="utf-8") as file:
        return file.read()


def default_runs() -> str:
    found = re.search(r"^set\(DIGIT_REPORT_DIFFERENTIAL_RUNS (\d+) CACHE", read_text(os.path.join(ROOT, "tests", "CMakeLists.txt")), re.M)
    return found[1] if found else ""


def preset_faults(rows: list[LinuxPlatform], presets: Presets, default_runs: str) -> list[str]:
    """Where the presets differ from the table: a platform with no package preset, a preset of
    no platform, or a link, a count of runs or a release that is not the table's."""
    configured = resolve(presets["configurePresets"])
    packages = {p["name"]: p for p in presets["packagePresets"] if not p.get("hidden")}
    faults = []
    for name in sorted(set(packages) - {row["name"] for row in rows}):
        if configured.get(name, {}).get("cacheVariables", {}).get("DIGIT_REPORT_PACKAGE") == "SOURCE":
            continue  # the source archive has no platform
        faults.append("the package preset %s is no platform of packaging/data/platforms.json" % name)
    for row in rows:
        if row["name"] not in packages or row["name"] not in configured:
            faults.append("the platform %s has no package preset" % row["name"])
            continue
        variables = configured[row["name"]].get("cacheVariables", {})
        vendor = packages[row["name"]].get("vendor", {}).get("digit-report", {})
        have = {"link": variables.get("DIGIT_REPORT_RELEASE_LINK"),
                "differential_runs": variables.get("DIGIT_REPORT_DIFFERENTIAL_RUNS", default_runs),
                "released": vendor.get("released", True)}
        want = {"link": row["link"], "differential_runs": str(row["differential_runs"]), "released": row["released"]}
        for field in sorted(want):
            if have[field] != want[field]:
                faults.append("the preset %s has %s %s, and packaging/data/platforms.json %s"
                              % (row["name"], field, have[field], want[field]))
    return faults


def row_faults(rows: list[LinuxPlatform]) -> list[str]:
    """Where a row is not a platform of its own: a name, a triple or a processor that another
    row has, or a Linux row not named linux-PROCESSOR, which its archive is named after."""
    faults = []
    for field in ("name", "triple", "processor"):
        seen: dict[str, str] = {}
        for row in rows:
            value = str(row.get(field, ""))
            if not value:
                continue
            if value in seen:
                faults.append("the platforms %s and %s have one %s, %s: each row is a platform of its own"
                              % (seen[value], row["name"], field, value))
            seen.setdefault(value, row["name"])
    for row in linux(rows):
        if row["name"] != "linux-" + row.get("processor", ""):
            faults.append("the Linux platform %s is not named linux-%s, after its processor" % (row["name"],
                                                                                            row.get("processor", "")))
    return faults

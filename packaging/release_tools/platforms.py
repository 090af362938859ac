"""packaging/platforms.json: the platform of every artifact, in one table, and what is made
from it or held to it.

Each row is one artifact's platform: its preset's name, its kind (deb, linux, windows, wasm,
web), a title, who runs it (system), the Debian architecture, the GNU triple and the compiler's
Debian package, the emulator that the tests run it under and the processor model (cpu), the
oldest processor of its port (baseline), the link that its program must have, how many
differential runs its tests make, whether it is released (and rebuilt in CI to compare), the
`uname -m` names of the machines it is for, for Linux whether it links a sysroot made from the
lock, and the Debian release it is built on, with whether that release still patches it.

From the table come:
- cmake/presets/linux.json, written whole (`write`), as the Linux presets only repeat it;
- the compiler lines of packaging/needs.txt, between its platform markers;
- the table of platforms in docs/platforms.md and README.md's, and what SECURITY.md says of the
  archives that no security update reaches, each between its markers;
- the facts of each Linux machine that cmake/linux-cross.cmake, the toolchain file of them all,
  reads by the triple that the machine's preset names;
- the architectures of packaging/sysroot.lock.json.
The other presets are held to it (`check`). No prose is: what a document says in its own words
of a platform is its own.
"""

import functools
import json
import os
import re
from typing import TYPE_CHECKING, Callable, Optional, TypedDict

from . import schemas
from .errors import Failure
from .identity import ROOT
from .presets import Preset, Presets, load, resolve

if TYPE_CHECKING:  # the lock reads this table
    from . import lock

PATH = os.path.join(ROOT, "packaging", "platforms.json")
LINUX_PRESETS = os.path.join(ROOT, "cmake", "presets", "linux.json")
NEEDS = os.path.join(ROOT, "packaging", "needs.txt")
# The release that a table of rows without one (made before the rows named theirs) is built on.
OLDEST_RELEASE = "12"
# What the documents hold of the table, each between its marker and the end marker.
README = os.path.join(ROOT, "README.md")
PLATFORMS_DOC = os.path.join(ROOT, "docs", "platforms.md")
SECURITY = os.path.join(ROOT, "SECURITY.md")
VERSION_CMAKE = os.path.join(ROOT, "cmake", "version.cmake")
TABLE_BEGIN = "<!-- the table of platforms: packaging/platforms.py write -->"
UNPATCHED_BEGIN = "<!-- the archives that no security update reaches: packaging/platforms.py write -->"
END = "<!-- end of what packaging/platforms.py writes -->"
NEEDS_BEGIN = "# The Linux machines' compilers, from packaging/platforms.json (packaging/platforms.py write)"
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
    """The table's rows, held to their schema (packaging/schemas/platforms.schema.json), which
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
    raise Failure("packaging/platforms.json has no Linux platform of %s that links a sysroot" % arch)


def sysroot_distro(arch: str) -> str:
    """sysroot_release(), as package URLs name it."""
    return distro(sysroot_release(arch))


def linux(rows: list[LinuxPlatform]) -> list[LinuxPlatform]:
    return [row for row in rows if row["kind"] == "linux"]


def _native(row: LinuxPlatform) -> bool:
    return row["triple"] == "x86_64-linux-gnu"


def linux_presets(rows: list[LinuxPlatform]) -> str:
    """cmake/presets/linux.json, as the table makes it."""
    configure: list[Preset] = [{
        "name": "cross-linux", "hidden": True, "inherits": "gtest-from-source",
        "cacheVariables": {"DIGIT_REPORT_PACKAGE": "TGZ"}}]
    for row in linux(rows):
        variables = {"DIGIT_REPORT_PACKAGE": "TGZ", "DIGIT_REPORT_RELEASE_LINK": row["link"],
                     "DIGIT_REPORT_DIFFERENTIAL_RUNS": str(row["differential_runs"])}
        if _native(row):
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
        how = "Build, test and package" if _native(row) else "Build, test under qemu-user, and package"
        return {"name": row["name"], "displayName": "%s the %s archive" % (how, row["title"]),
                "steps": [{"type": step, "name": row["name"]} for step in ("configure", "build", "test", "package")]}

    document = {
        "version": 6,
        "include": ["base.json"],
        "vendor": {"digit-report": {"generated": "by packaging/platforms.py write, from packaging/platforms.json"}},
        "configurePresets": configure,
        "buildPresets": [{"name": name, "configurePreset": name} for name in names],
        "testPresets": [{"name": name, "inherits": "test-base", "configurePreset": name} for name in names],
        "packagePresets": [package(row) for row in linux(rows)],
        "workflowPresets": [workflow(row) for row in linux(rows)],
    }
    return json.dumps(document, indent=2) + "\n"


def needs(text: str, rows: list[LinuxPlatform]) -> str:
    """packaging/needs.txt with its Linux compilers written from the table, each a need of the
    build environment of its platform's Debian release."""
    lines = text.split("\n")
    if NEEDS_BEGIN not in lines or NEEDS_END not in lines:
        raise Failure("packaging/needs.txt has no lines \"%s\" and \"%s\" to write between" % (NEEDS_BEGIN, NEEDS_END))
    begin, end = lines.index(NEEDS_BEGIN), lines.index(NEEDS_END)
    compilers = sorted({"%s debian:%s" % (row["compiler"], row.get("debian", OLDEST_RELEASE))
                        for row in linux(rows) if not _native(row)})
    return "\n".join(lines[: begin + 1] + compilers + lines[end:])


def unpatched(rows: list[LinuxPlatform], glibc: Callable[[LinuxPlatform], str]) -> str:
    """What a document says of the released archives whose Debian release no longer patches
    their architecture, each with the C library it stays at (glibc(ROW), from the lock)."""
    frozen = [row for row in rows if row["released"] and not row["security_updates"]]
    if not frozen:
        return "Every archive links the security updates of its Debian release, as the release's lock names them."
    releases = " and ".join(sorted({"Debian " + row["debian"] for row in frozen}))
    return "\n".join([
        "**No security update reaches these archives.** %s's security suite no longer carries their" % releases,
        "architectures, so the C library that each carries stays at the version below: for good where no",
        "supported Debian release patches the architecture, and until the platform moves to the release",
        "that does, where one does. Every other archive links the security updates of its Debian release,",
        "as the release's lock names them.",
        "", *("- `%s`, %s: glibc %s, %s" % (row["name"], row["title"], glibc(row), _until(row))
              for row in frozen)])


def _until(row: LinuxPlatform) -> str:
    """How long an unpatched archive stays so: for good, or until it moves to the release that
    patches its architecture."""
    if "patched_on" not in row:
        return "for good"
    return "until it moves to Debian %s, which patches %s (%s)" % (row["patched_on"], row["debian_arch"],
                                                                 row.get("held_back", "not yet done"))


# How the tables write each link.
LINKS = {"static-pie": "static PIE", "static": "static", "dynamic": "dynamic PIE", "module": "a WASI module"}
# What the tests of each kind but Linux run the program under.
TESTED_UNDER = {"deb": "the machine itself", "windows": "`wine`", "wasm": "node's WASI (`node`)",
                "web": "`node`, Chromium and Firefox"}


def archive(row: LinuxPlatform, version: str) -> str:
    """The file that the release of VERSION holds for the platform, as CPack names it."""
    if row["kind"] == "deb":
        return "digit-report_%s_%s.deb" % (version, row["debian_arch"])
    if row["kind"] == "windows":
        return "digit-report-%s-%s-x86_64.zip" % (version, row["name"])
    return "digit-report-%s-%s.tar.gz" % (version, row["name"])


def _glibc(row: LinuxPlatform, glibc: Callable[[LinuxPlatform], str]) -> str:
    if row["kind"] == "deb" or row.get("sysroot"):
        return glibc(row)
    return "the cross compiler's" if row["kind"] == "linux" else "none"


def _tested_under(row: LinuxPlatform) -> str:
    if row["kind"] != "linux":
        return TESTED_UNDER[row["kind"]]
    emulator = "`%s%s`" % (row["emulator"], " -cpu " + row["cpu"] if row["cpu"] else "")
    return "the machine itself, and " + emulator if _native(row) else emulator


def table(rows: list[LinuxPlatform], glibc: Callable[[LinuxPlatform], str]) -> str:
    """The table of platforms, with every fact of each row that a reader chooses by."""
    lines = ["| platform | preset | compiler (Debian package) | tested under | oldest processor | link | "
             "built on | glibc | security updates |", "|---|---|---|---|---|---|---|---|---|"]
    for row in rows:
        lines.append("| %s | `%s`%s | `%s` | %s | %s | %s | Debian %s | %s | %s |" % (
            row["title"], row["name"], "" if row["released"] else " (not released)", row["compiler"],
            _tested_under(row), row.get("baseline", "—"), LINKS[row["link"]], row["debian"], _glibc(row, glibc),
            "yes" if row["security_updates"] else "**no**"))
    return "\n".join(lines)


def readme_table(rows: list[LinuxPlatform], glibc: Callable[[LinuxPlatform], str], version: str) -> str:
    """README.md's table: who runs each platform, the file to download, and whether security
    updates reach it."""
    lines = ["| system | archive | security updates |", "|---|---|---|"]
    for row in rows:
        got = "`%s`" % archive(row, version) if row["released"] else \
            "built from source: `cmake --workflow --preset %s`" % row["name"]
        if row["security_updates"]:
            security = "yes, Debian %s's" % row["debian"]
        elif row["released"]:
            security = "**none**: glibc %s, %s" % (glibc(row), "for good" if "patched_on" not in row
                                                    else "until it moves to Debian %s" % row["patched_on"])
        else:
            security = "none: Debian %s has no port" % row["debian"]
        lines.append("| %s | %s | %s |" % (row["system"], got, security))
    return "\n".join(lines)


def between(text: str, begin: str, said: str, path: str) -> str:
    """A document with SAID between its BEGIN marker and the end marker after it."""
    lines = text.split("\n")
    if begin not in lines or END not in lines[lines.index(begin):]:
        raise Failure("%s has no lines \"%s\" and \"%s\" to write between" % (path, begin, END))
    first = lines.index(begin)
    last = lines.index(END, first)
    return "\n".join(lines[: first + 1] + said.split("\n") + lines[last:])


def locked_glibc(row: LinuxPlatform, locked: "Optional[lock.Releases]" = None) -> str:
    """The C library that the row's artifact links, as the lock (LOCKED, or the one committed)
    names it in the section of the row's Debian release: its sysroot's, or for the Debian
    package its build environment's, which is the machine's own architecture's."""
    from . import lock  # the lock reads this table: imported where it is needed

    section = (locked or lock.read_releases()).get(row.get("debian", OLDEST_RELEASE), {})
    return section.get(row["debian_arch"], {}).get("libc6-dev", {}).get("version", "not locked")


def released_version() -> str:
    """The newest release, whose files the README's table names."""
    from .bump_version import released

    return released(_read(VERSION_CMAKE))


def _made(rows: list[LinuxPlatform]) -> list[tuple[str, str]]:
    """Each file that the table makes, with what it must hold."""
    from . import lock

    glibc = functools.partial(locked_glibc, locked=lock.read_releases())
    frozen = unpatched(rows, glibc)
    documents = [
        (README, [(TABLE_BEGIN, readme_table(rows, glibc, released_version()))]),
        (PLATFORMS_DOC, [(TABLE_BEGIN, table(rows, glibc)), (UNPATCHED_BEGIN, frozen)]),
        (SECURITY, [(UNPATCHED_BEGIN, frozen)])]
    made = [(LINUX_PRESETS, linux_presets(rows)), (NEEDS, needs(_read(NEEDS), rows))]
    for path, parts in documents:
        text = _read(path)
        for begin, said in parts:
            text = between(text, begin, said, os.path.relpath(path, ROOT))
        made.append((path, text))
    return made


def write(rows: list[LinuxPlatform]) -> list[str]:
    """Writes what the table makes; returns the files that changed."""
    changed = []
    for path, text in _made(rows):
        if _read(path) != text:
            with open(path + ".new", "w", encoding="utf-8") as file:
                file.write(text)
            os.replace(path + ".new", path)
            changed.append(os.path.relpath(path, ROOT))
    return changed


def _read(path: str) -> str:
    with open(path, encoding="utf-8") as file:
        return file.read()


def _default_runs() -> str:
    found = re.search(r"^set\(DIGIT_REPORT_DIFFERENTIAL_RUNS (\d+) CACHE", _read(os.path.join(ROOT, "tests", "CMakeLists.txt")), re.M)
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
        faults.append("the package preset %s is no platform of packaging/platforms.json" % name)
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
                faults.append("the preset %s has %s %s, and packaging/platforms.json %s"
                              % (row["name"], field, have[field], want[field]))
    return faults


def check(rows: list[LinuxPlatform]) -> list[str]:
    """Every fault of what is made from the table or held to it."""
    faults = []
    for path, text in _made(rows):
        if _read(path) != text:
            faults.append("%s is not what packaging/platforms.json makes of it: run packaging/platforms.py write"
                          % os.path.relpath(path, ROOT))
    faults += preset_faults(rows, load(), _default_runs())
    return faults

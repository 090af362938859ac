"""packaging/platforms.json: the platform of every artifact, in one table, and what is made
from it or held to it.

Each row is one artifact's platform: its preset's name, its kind (deb, linux, windows, wasm,
web), a title, the Debian architecture, the GNU triple and the compiler's Debian package, the
emulator that the tests run it under and the processor model (cpu), the link that its program
must have, how many differential runs its tests make, whether it is released (and rebuilt in
CI to compare), the `uname -m` names of the machines it is for, and for Linux whether it links
a sysroot made from the lock.

From the table come:
- cmake/presets/linux.json, written whole (`write`), as the Linux presets only repeat it;
- the compiler lines of packaging/needs.txt, between its platform markers;
- the facts of each Linux toolchain file, which cmake/linux-cross.cmake reads by the file's
  name, the triple;
- the architectures of packaging/sysroot.lock.json.
The other presets, and the tables of platforms in README.md, docs/platforms.md and
docs/releasing.md, are held to it (`check`): each names every platform it should, and no other,
with its facts.
"""

import json
import os
import re
from typing import Callable, Optional, TypedDict

from . import schemas
from .errors import Failure
from .identity import ROOT
from .presets import Preset, Presets, load, resolve

PATH = os.path.join(ROOT, "packaging", "platforms.json")
LINUX_PRESETS = os.path.join(ROOT, "cmake", "presets", "linux.json")
NEEDS = os.path.join(ROOT, "packaging", "needs.txt")
# The documents that say which released archives get no security update, between these lines.
UNPATCHED_DOCUMENTS = [os.path.join(ROOT, name) for name in ("README.md", "docs/platforms.md", "SECURITY.md")]
UNPATCHED_BEGIN = "<!-- the archives that no security update reaches: packaging/platforms.py write -->"
UNPATCHED_END = "<!-- end of what packaging/platforms.py writes -->"
NEEDS_BEGIN = "# The Linux machines' compilers, from packaging/platforms.json (packaging/platforms.py write)"
NEEDS_END = "# (end of the Linux machines' compilers)"


class Platform(TypedDict):
    name: str
    kind: str
    title: str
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
    triple: str
    processor: str
    cpu: str
    elf_machine: str
    reproducible: bool
    sysroot: bool




def read(path: str = PATH) -> list[LinuxPlatform]:
    """The table's rows, held to their schema (packaging/schemas/platforms.schema.json), which
    names the fields of each kind of platform and the Debian releases that the tools know."""
    document = schemas.read(schemas.PLATFORMS, path, "%s is missing" % path)
    rows: list[LinuxPlatform] = document["platforms"]
    return rows


def linux(rows: list[LinuxPlatform]) -> list[LinuxPlatform]:
    return [row for row in rows if row["kind"] == "linux"]


def sysroot_architectures(rows: list[LinuxPlatform]) -> list[str]:
    """The Debian architectures whose sysroots the lock holds."""
    return sorted({row["debian_arch"] for row in linux(rows) if row["sysroot"]})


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
                              "toolchainFile": "${sourceDir}/cmake/%s.cmake" % row["triple"],
                              "cacheVariables": variables})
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
    """packaging/needs.txt with its Linux compilers written from the table."""
    lines = text.split("\n")
    if NEEDS_BEGIN not in lines or NEEDS_END not in lines:
        raise Failure("packaging/needs.txt has no lines \"%s\" and \"%s\" to write between" % (NEEDS_BEGIN, NEEDS_END))
    begin, end = lines.index(NEEDS_BEGIN), lines.index(NEEDS_END)
    compilers = sorted({row["compiler"] for row in linux(rows) if not _native(row)})
    return "\n".join(lines[: begin + 1] + compilers + lines[end:])


def unpatched(rows: list[LinuxPlatform], glibc: Callable[[str], str]) -> str:
    """What a document says of the released archives whose Debian release no longer patches
    their architecture, each with the C library it stays at (glibc(ARCH), from the lock)."""
    frozen = [row for row in rows if row["released"] and not row["security_updates"]]
    if not frozen:
        return "Every archive links the security updates of its Debian release, as the release's lock names them."
    releases = " and ".join(sorted({"Debian " + row["debian"] for row in frozen}))
    return "\n".join([
        "**No security update reaches these archives.** %s's security suite no longer carries their" % releases,
        "architectures, so the C library that each carries stays at the version below, for good. Every",
        "other archive links the security updates of its Debian release, as the release's lock names them.",
        "", *("- `%s`, %s: glibc %s" % (row["name"], row["title"], glibc(row["debian_arch"])) for row in frozen)])


def with_unpatched(text: str, said: str, path: str) -> str:
    """A document with what `unpatched` says between its two marker lines."""
    lines = text.split("\n")
    if UNPATCHED_BEGIN not in lines or UNPATCHED_END not in lines:
        raise Failure("%s has no lines \"%s\" and \"%s\" to write between" % (path, UNPATCHED_BEGIN, UNPATCHED_END))
    begin, end = lines.index(UNPATCHED_BEGIN), lines.index(UNPATCHED_END)
    return "\n".join(lines[: begin + 1] + said.split("\n") + lines[end:])


def locked_glibc(arch: str) -> str:
    """The C library that the lock names for the architecture."""
    from . import lock  # the lock reads this table: imported where it is needed

    return lock.read().get(arch, {}).get("libc6-dev", {}).get("version", "not locked")


def _made(rows: list[LinuxPlatform]) -> list[tuple[str, str]]:
    """Each file that the table makes, with what it must hold."""
    said = unpatched(rows, locked_glibc)
    return [(LINUX_PRESETS, linux_presets(rows)), (NEEDS, needs(_read(NEEDS), rows))] + [
        (path, with_unpatched(_read(path), said, os.path.relpath(path, ROOT))) for path in UNPATCHED_DOCUMENTS]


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


# The tables of platforms in the documents: the file, a line that begins the table, and which
# platforms its rows name. A row names a platform by its preset (`linux-s390x`, `windows`), its
# archive (`…-linux-s390x.tar.gz`) or, for the Debian package, `.deb`.
def _every(row: LinuxPlatform) -> bool:
    return True


def _linux(row: LinuxPlatform) -> bool:
    return row["kind"] == "linux"


def _programs(row: LinuxPlatform) -> bool:
    return row["kind"] != "web"  # the page carries the wasm32-wasi module, and has no program of its own


TABLES: list[tuple[str, str, Callable[[LinuxPlatform], bool]]] = [
    ("README.md", "| system | archive | tested under |", _every),
    ("docs/platforms.md", "| platform | preset and archive | toolchain (Debian packages) | tested under | link |", _every),
    ("docs/platforms.md", "| `uname -m` prints | archive | well-known machines | oldest Linux |", _linux),
    ("docs/platforms.md", "| archive | the port's baseline | qemu model that tests it |", _linux),
    ("docs/releasing.md", "| artifact | linked as | ASLR of the program | RELRO | BIND_NOW | stack | stack protector |",
     _programs),
]


def table_rows(text: str, header: str) -> Optional[list[str]]:
    """The rows of the table that begins with the header line, or None where there is none."""
    lines = text.split("\n")
    if header not in lines:
        return None
    rows = []
    for line in lines[lines.index(header) + 2:]:
        if not line.startswith("|"):
            break
        rows.append(line)
    return rows


def _names(line: str, rows: list[LinuxPlatform]) -> set[str]:
    """The platforms that a line of a table names."""
    named = set()
    for row in rows:
        if row["kind"] == "deb":
            found = ".deb" in line or re.search(r"(?<![A-Za-z-])deb(?![A-Za-z-])", line)
        else:
            found = re.search(r"(?<![A-Za-z0-9])%s(?![A-Za-z0-9_])" % re.escape(row["name"]), line)
        if found:
            named.add(row["name"])
    return named


# How a table of links writes each link.
LINKS = {"static-pie": "static PIE", "static": "static", "dynamic": "dynamic PIE", "module": "module"}


def _cells(line: str) -> list[str]:
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def table_faults(documents: dict[str, str], rows: list[LinuxPlatform]) -> list[str]:
    """Where a document's table of platforms names other platforms than the table does; where a
    Linux row leaves out the platform's compiler, emulator or processor model, in a table that
    shows them; and where a row's link is not the platform's."""
    faults = []
    for name, header, selects in TABLES:
        lines = table_rows(documents[name], header)
        if lines is None:
            faults.append("%s has no table that begins %s" % (name, header))
            continue
        wanted = {row["name"] for row in rows if selects(row)}
        named: set[str] = set().union(*[_names(line, rows) for line in lines])
        for missing in sorted(wanted - named):
            faults.append("%s: the table \"%s\" names no %s" % (name, header, missing))
        for extra in sorted(named - wanted):
            faults.append("%s: the table \"%s\" names %s, which it should not" % (name, header, extra))
        columns = _cells(header)
        link_column = next((i for i, cell in enumerate(columns) if cell in ("link", "linked as")), None)
        for line in lines:
            here = _names(line, rows)
            for row in rows:
                if row["name"] not in here or row["name"] not in wanted:
                    continue
                if link_column is not None and len(here) == len({r["name"] for r in rows if r["name"] in here
                                                                  and r["link"] == row["link"]}):
                    cell = _cells(line)[link_column]
                    link = LINKS[row["link"]]
                    if not (cell.startswith(link) or cell.startswith("a WASI command " + link) or
                            cell.startswith("the wasm32-wasi " + link)) or \
                            (row["link"] == "static" and cell.startswith("static PIE")):
                        faults.append("%s: the row of %s says it is linked \"%s\", and it is %s"
                                      % (name, row["name"], cell, row["link"]))
                if row["kind"] != "linux" or len(here) != 1:
                    continue
                shown = {"toolchain (Debian packages)": row["compiler"], "qemu model that tests it": row["cpu"],
                         "tested under": row["emulator"] if name != "README.md" else ""}
                for column, fact in shown.items():
                    if column in columns and fact and "`%s`" % fact not in line:
                        faults.append("%s: the row of %s does not name `%s`" % (name, row["name"], fact))
    return faults


def check(rows: list[LinuxPlatform]) -> list[str]:
    """Every fault of what is made from the table or held to it."""
    faults = []
    for path, text in _made(rows):
        if _read(path) != text:
            faults.append("%s is not what packaging/platforms.json makes of it: run packaging/platforms.py write"
                          % os.path.relpath(path, ROOT))
    faults += preset_faults(rows, load(), _default_runs())
    documents = {name: _read(os.path.join(ROOT, name)) for name, _, _ in TABLES}
    faults += table_faults(documents, rows)
    return faults

"""What packaging/data/platforms.json makes, written or checked together (packaging/bin/platforms.py
write and check): cmake/presets/linux.json and packaging/data/needs.txt's compilers, from the table
alone; the table of platforms in docs/platforms.md and README.md's, and what SECURITY.md says of
the archives that no security update reaches, each between its markers, from the table and the
C library that the lock names for each row. No prose is made: what a document says in its own
words of a platform is its own. It stands above both the table and the lock, which read nothing
of it."""

import functools
import os
from typing import Callable, Optional

from . import lock
from .bump_version import released
from .errors import Failure
from .identity import ROOT
from .platforms import (LINUX_PRESETS, NEEDS, OLDEST_RELEASE, LinuxPlatform, default_runs, is_native, read_text, linux_presets,
                        needs, preset_faults, row_faults)
from .presets import load

# What the documents hold of the table, each between its marker and the end marker.
README = os.path.join(ROOT, "README.md")
PLATFORMS_DOC = os.path.join(ROOT, "docs", "platforms.md")
SECURITY = os.path.join(ROOT, "SECURITY.md")
VERSION_CMAKE = os.path.join(ROOT, "cmake", "version.cmake")
TABLE_BEGIN = "<!-- the table of platforms: packaging/bin/platforms.py write -->"
UNPATCHED_BEGIN = "<!-- the archives that no security update reaches: packaging/bin/platforms.py write -->"
END = "<!-- end of what packaging/bin/platforms.py writes -->"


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
    return "the machine itself, and " + emulator if is_native(row) else emulator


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
            security = "none: Debian %s's security suite does not carry %s" % (row["debian"], row["debian_arch"])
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


def locked_glibc(row: LinuxPlatform, locked: Optional[lock.Releases] = None) -> str:
    """The C library that the row's artifact links, as the lock (LOCKED, or the one committed)
    names it in the section of the row's Debian release: its sysroot's, or for the Debian
    package its build environment's, which is the machine's own architecture's."""
    section = (locked or lock.read_releases()).get(row.get("debian", OLDEST_RELEASE), {})
    return section.get(row["debian_arch"], {}).get("libc6-dev", {}).get("version", "not locked")


def released_version() -> str:
    """The newest release, whose files the README's table names."""
    return released(read_text(VERSION_CMAKE))


def _made(rows: list[LinuxPlatform]) -> list[tuple[str, str]]:
    """Each file that the table makes, with what it must hold."""
    glibc = functools.partial(locked_glibc, locked=lock.read_releases())
    frozen = unpatched(rows, glibc)
    documents = [
        (README, [(TABLE_BEGIN, readme_table(rows, glibc, released_version()))]),
        (PLATFORMS_DOC, [(TABLE_BEGIN, table(rows, glibc)), (UNPATCHED_BEGIN, frozen)]),
        (SECURITY, [(UNPATCHED_BEGIN, frozen)])]
    made = [(LINUX_PRESETS, linux_presets(rows)), (NEEDS, needs(read_text(NEEDS), rows))]
    for path, parts in documents:
        text = read_text(path)
        for begin, said in parts:
            text = between(text, begin, said, os.path.relpath(path, ROOT))
        made.append((path, text))
    return made


def write(rows: list[LinuxPlatform]) -> list[str]:
    """Writes what the table makes; returns the files that changed."""
    changed = []
    for path, text in _made(rows):
        if read_text(path) != text:
            with open(path + ".new", "w", encoding="utf-8") as file:
                file.write(text)
            os.replace(path + ".new", path)
            changed.append(os.path.relpath(path, ROOT))
    return changed



def check(rows: list[LinuxPlatform]) -> list[str]:
    """Every fault of what is made from the table or held to it."""
    faults = []
    for path, text in _made(rows):
        if read_text(path) != text:
            faults.append("%s is not what packaging/data/platforms.json makes of it: run packaging/bin/platforms.py write"
                          % os.path.relpath(path, ROOT))
    faults += row_faults(rows) + preset_faults(rows, load(), default_runs())
    return faults

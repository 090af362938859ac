"""The README of a binary archive, from packaging/data/archive-README.md, for one family of
platforms: linux, windows, wasm or web.

The source is shared by all families. A block between "<!-- only FAMILY... -->" and
"<!-- end -->" is kept only for the families it names; @VERSION@ and @ARCHIVE@ become the
release's version and the archive's name, and @SECURITY@ what the archive's platform says of its
security updates: nothing where its Debian release still patches it, else that none reach it.
"""

import os
import re
import textwrap

from . import platform_files, platforms
from .identity import ROOT

FAMILIES = ("linux", "windows", "wasm", "web")
SOURCE = os.path.join(ROOT, "packaging", "data", "archive-README.md")

def security_note(preset: str) -> str:
    """What an archive's README says where no security update reaches the platform of the
    preset (packaging/data/platforms.json), with the C library it stays at (the lock); else ""."""
    # Every build writes its archive's README, the Quick start's too, where only the README's
    # packages are installed and python3-jsonschema is not: the table is read as committed.
    row = next((row for row in platforms.read(checked=False) if row["name"] == preset), None)
    if row is None or row["security_updates"]:
        return ""
    glibc = platform_files.locked_glibc(row)
    # For good, or until the platform moves to the newer release that patches it.
    later = ("no later release of digit-report can bring one to this archive" if "patched_on" not in row else
             "a later release of digit-report brings one to this archive only once it is built on Debian %s, which "
             "patches %s" % (row["patched_on"], row["debian_arch"]))
    return textwrap.fill("**No security update reaches this archive.** Debian %s's security suite no longer carries %s, so "
            "the C library inside the program, glibc %s, gets no fix from Debian any more, and %s. Where that "
            "matters, relink the program against a C library that is still patched (THIRD-PARTY-NOTICES.txt says "
            "how), or build it from the source archive for a system that is." % (
                row["debian"], row["debian_arch"], glibc, later), width=96)


def render(text: str, family: str, version: str, archive: str, security: str = "") -> str:
    """The README for one family, from the shared source text."""
    if family not in FAMILIES:
        raise ValueError("no such family: %r" % family)
    kept: list[str] = []
    only: list[str] | None = None  # the families of the block being read; None outside any block
    for number, line in enumerate(text.splitlines(keepends=True), 1):
        opening = re.fullmatch(r"<!-- only ((?:\w+ ?)+) -->\n?", line)
        if opening:
            if only is not None:
                raise ValueError("line %d: a block opens inside another" % number)
            only = opening[1].split()
            unknown = set(only) - set(FAMILIES)
            if unknown:
                raise ValueError("line %d: no such family: %s" % (number, " ".join(sorted(unknown))))
            continue
        if re.fullmatch(r"<!-- end -->\n?", line):
            if only is None:
                raise ValueError("line %d: an end with no block" % number)
            only = None
            continue
        if only is None or family in only:
            kept.append(line)
    if only is not None:
        raise ValueError("a block is not ended")
    text = "".join(kept).replace("@VERSION@", version).replace("@ARCHIVE@", archive).replace("@SECURITY@", security)
    return re.sub(r"\n{3,}", "\n\n", text)  # no run of blank lines where a block was left out

"""The third-party facts of a release archive's program, and THIRD-PARTY-NOTICES.txt made from
them.

`facts`, run once the program has linked, reads its link map, which names every file of the
toolchain that went into the program: the C library, the C++ runtime, the start files. Each is
traced to the Debian package it came from: for a file of the build's sysroot, by the sysroot's
record of which package holds it (packaging/bin/sysroot.py), with the package's facts as the build
record names them; and by dpkg for a file that the machine has installed, which only the link
knows it takes. With the package come its version, its architecture and the Debian source package
that built the file: the package's Source, or for a cross package, which only repackages files
built elsewhere, the matching entry of its Built-Using; and the component's licence, in prose
and as an SPDX expression. The facts go into one JSON file, which the notices and the SBOM of
the archive are both made from, so that they cannot disagree. A file that neither the record
nor dpkg accounts for, or that belongs to no known component, stops the build.

`render` writes the notices from the facts when the archive is packed: each component with its
packages, its licence, its source, the packages' own copyright files and the texts in
/usr/share/common-licenses that those licences name.

The web archive's facts also hold the JavaScript packages that its page carries, at the
versions and under the licences that its package-lock.json states, with their own licence
files (--npm-lock, --npm-root: the folder npm installed them into).
"""

import json
import os
import re
from typing import Any, Callable, NotRequired, Optional, TypedDict, Union, cast

from . import debian, lock, npm, purl, record, schemas
from .digests import sha256_file
from .errors import Failure
from .identity import NPM_SUPPLIER, SUPPLIER

# Files of the toolchain, as a link map names them. A GNU ld map lists an archive member as
# "/path/libc.a(printf.o)" and each loaded object as "LOAD /path/crt1.o"; an lld map lists
# "/path/libc.a(printf.o):(symbol)" and "/path/crt1.o:(symbol)". An archive that appears
# without a member contributed nothing.
MEMBER = re.compile(r"(?<!\S)(/[^\s():]+\.a)\(([^()\s]+)\)")
OBJECT = re.compile(r"(?<!\S)(/[^\s():]+\.o)(?=[\s:]|$)")

# The components a program here may link, matched by Debian package name and file name, in
# order. Each names its licence and the texts in /usr/share/common-licenses that go with it;
# the package's copyright file, given in full, holds every other notice.
GCC_RUNTIME = ("GPL-3.0-or-later WITH GCC-exception-3.1 (the GCC Runtime Library Exception, in "
               "its copyright file)", "GPL-3.0-or-later WITH GCC-exception-3.1", ["GPL-3"])
LLVM = ("Apache-2.0 WITH LLVM-exception", "Apache-2.0 WITH LLVM-exception", ["Apache-2.0"])
GLIBC = "GNU C Library (glibc)"
COMPONENTS: list[tuple[str, str, str, str, str, list[str]]] = [
    # (package pattern, file pattern, component, licence, its SPDX expression, common licence
    # texts)
    (r"libc6-dev(-.+-cross)?", r".*", GLIBC,
     "LGPL-2.1-or-later; some files under the other terms in its copyright file",
     "LGPL-2.1-or-later", ["LGPL-2.1"]),
    (r"lib(stdc\+\+|gcc)-[0-9]+-dev(-.+-cross)?", r".*", "GCC runtime (libstdc++, libgcc, libgcc_eh, crt files)",
     *GCC_RUNTIME),
    (r"g(cc|\+\+)-mingw-w64-.*", r"libssp.*", "GCC stack protector runtime (libssp)",
     *GCC_RUNTIME),
    (r"g(cc|\+\+)-mingw-w64-.*", r".*", "GCC runtime for mingw-w64 (libstdc++, libgcc, libgcc_eh, crt files)",
     *GCC_RUNTIME),
    (r"mingw-w64-.*-dev", r"lib(win)?pthread\..*", "winpthreads (mingw-w64)",
     "MIT (Expat); pthread.h and pthread_compat.h BSD-3-Clause, Lockless Inc., in its "
     "copyright file", "MIT AND BSD-3-Clause", []),
    (r"mingw-w64-.*-dev", r".*", "mingw-w64 C runtime and import libraries",
     "ZPL-2.1; gdtoa under the Lucent notice, and the other notices in its copyright file",
     "ZPL-2.1 AND LicenseRef-Lucent-gdtoa", []),
    (r"wasi-libc", r".*", "wasi-libc",
     "MIT (the musl-derived top half), Apache-2.0 WITH LLVM-exception, CC0-1.0 and BSD-2-Clause "
     "parts, as its copyright file says",
     "MIT AND Apache-2.0 WITH LLVM-exception AND CC0-1.0 AND BSD-2-Clause", ["Apache-2.0", "CC0-1.0"]),
    (r"libc\+\+-[0-9]+-dev-.*", r".*", "LLVM libc++", *LLVM),
    (r"libc\+\+abi-[0-9]+-dev-.*", r".*", "LLVM libc++abi", *LLVM),
    (r"libclang-rt-[0-9]+-dev-.*", r".*", "LLVM compiler-rt builtins", *LLVM),
]
COMMON_LICENSES = "/usr/share/common-licenses"


class Facts(TypedDict):
    """One package's facts, as the sysroot's record or dpkg gives them."""
    package: str
    version: str
    architecture: str
    source: str
    source_version: str
    built_using: str
    copyright: str  # its copyright file
    origin: str  # sysroot or dpkg
    sha256: NotRequired[str]  # of its .deb, where it is known


class Entry(TypedDict):
    """One entry of the facts file: a package in one component."""
    component: str
    licence: str  # in prose, as the notices give it
    spdx: str
    common_licences: list[str]  # texts of /usr/share/common-licenses
    package: str
    version: str
    architecture: str
    source: str
    source_version: str
    supplier: str
    origin: str  # sysroot, dpkg or npm
    copyright: Union[str, list[str]]  # the copyright file; an npm package's licence files
    files: list[str]  # the files linked, or an npm package's licence files
    purl: str
    deb_sha256: NotRequired[str]
    integrity: NotRequired[str]  # an npm package's, from its lock


class FactsFile(TypedDict):
    """third-party.json: what the link recorded."""
    schema: int
    packages: list[Entry]
    texts: dict[str, str]  # every text that the notices give, by path, with its SHA-256


def read_facts(path: str) -> FactsFile:
    """The facts that the link recorded, held to their schema."""
    found: FactsFile = schemas.read(schemas.FACTS, path, "%s is missing: link the program again" % path,
                                    "link the program again")
    return found


def linked_files(map_text: str, build_dir: str, tree: Optional[str] = None) -> dict[str, set[str]]:
    """The toolchain's files that the link map shows went into the program, with the archive
    members taken from each: every file outside the build folder, and those of its sysroot."""
    files: dict[str, set[str]] = {}
    for path, member in MEMBER.findall(map_text):
        files.setdefault(os.path.normpath(path), set()).add(member)
    for path in OBJECT.findall(map_text):  # a member's name is never an absolute path
        files.setdefault(os.path.normpath(path), set())
    build = os.path.realpath(build_dir)
    root = os.path.realpath(tree) if tree else None

    def within(path: str, folder: str) -> bool:
        return os.path.realpath(path).startswith(folder + os.sep)

    return {path: members for path, members in files.items()
            if not within(path, build) or (root is not None and within(path, root))}


def installed_facts(package: str) -> Facts:
    """An installed package's facts, as dpkg has them."""
    fields = ["Package", "Version", "Architecture", "source:Package", "source:Version", "Built-Using"]
    values = debian.installed(package, fields)
    facts: Facts = {
        "package": values["Package"], "version": values["Version"],
        "architecture": values["Architecture"], "source": values["source:Package"],
        "source_version": values["source:Version"], "built_using": values["Built-Using"],
        "copyright": "/usr/share/doc/%s/copyright" % values["Package"], "origin": "dpkg",
    }
    # The .deb's digest, where apt's lists still have the version: recorded now, with the link.
    digest = record.apt_sha256(values["Package"], values["Architecture"], values["Version"])
    if digest:
        facts["sha256"] = digest
    return facts


class Packages:
    """Where each linked file came from: the sysroot's record for a file of its tree, dpkg for a
    file that the machine has installed (or the functions given in their place)."""

    def __init__(self, sysroot: Optional[str] = None, locked: Optional[dict[str, lock.LockedDeb]] = None,
                 owner: Callable[[str], Optional[str]] = debian.owner,
                 facts: Callable[[str], Facts] = installed_facts):
        """The sysroot's record gives which package holds each file of its tree; LOCKED, the
        sysroot's packages as the build record names them, gives each package's facts, so
        that they are read from one place (the sysroot's own record where none is given)."""
        self.tree: Optional[str] = None
        self.record: dict[str, Any] = {"packages": {}, "files": {}}
        self.owner = owner
        self.facts = facts
        if sysroot:
            self.tree = os.path.realpath(os.path.join(sysroot, "tree"))
            with open(os.path.join(sysroot, "record.json"), encoding="utf-8") as file:
                self.record = json.load(file)
            if locked is not None:
                self.record["packages"] = locked

    def of(self, path: str) -> tuple[str, Facts]:
        """The package of the file, as (name, facts)."""
        real = os.path.realpath(path)
        if self.tree and real.startswith(self.tree + os.sep):
            for candidate in (os.path.normpath(path), real):
                relative = os.path.relpath(candidate, self.tree)
                if relative in self.record["files"]:
                    name: str = self.record["files"][relative]
                    locked = self.record["packages"][name]
                    facts: Facts = {
                        "package": locked["package"], "version": locked["version"],
                        "architecture": locked["architecture"], "source": locked["source"],
                        "source_version": locked["source_version"], "sha256": locked["sha256"],
                        "copyright": os.path.join(self.tree, "usr/share/doc", name, "copyright"),
                        "built_using": "", "origin": "sysroot"}
                    return name, facts
            raise Failure("the sysroot's record names no package for %s, which the program is linked "
                          "with" % path)
        package = self.owner(path)
        if package is None:
            raise Failure("no Debian package owns %s, which the program is linked with" % path)
        return package, self.facts(package)


def real_source(component: str, facts: Facts) -> tuple[str, str]:
    """The Debian source package and version that built the component's files, from the
    package's Built-Using where it names one for the component, else its Source. A cross
    package's own source only repackages, and is never the answer."""
    # A cross package, or a mingw-w64 compiler, carries files built from glibc or gcc-N.
    pattern = r"glibc" if component == GLIBC else r"gcc-[0-9]+" if component.startswith("GCC") else None
    if pattern:
        for used in filter(None, (e.strip() for e in str(facts["built_using"]).split(","))):
            match = re.fullmatch(r"(\S+) \(= (\S+)\)", used)
            if match and re.fullmatch(pattern, match[1]):
                return match[1], match[2]
    if facts["package"].endswith("-cross") or re.fullmatch(
            r"cross-toolchain-base.*|gcc-[0-9]+-cross.*|gcc-mingw-w64", facts["source"]):
        raise Failure("%s repackages files built from another source, and its Built-Using names none "
                      "for %s" % (facts["package"], component))
    return facts["source"], facts["source_version"]


def component_of(package: str, path: str) -> tuple[str, str, str, list[str]]:
    """The component of a linked file: (name, licence, SPDX expression, common licence texts)."""
    name = os.path.basename(path)
    for package_pattern, file_pattern, component, licence, spdx, common in COMPONENTS:
        if re.fullmatch(package_pattern, package) and re.fullmatch(file_pattern, name):
            return component, licence, spdx, common
    raise Failure("%s, from the Debian package %s, belongs to no component whose licence is known"
                  % (path, package))


def _read(path: str) -> str:
    with open(path, encoding="utf-8", errors="replace") as file:
        return file.read()


def facts_of(files: dict[str, set[str]], packages: Packages, distro: Callable[[str], str]) -> list[Entry]:
    """One entry for each package that the program was linked from, in each component that it
    gave files to; distro(ORIGIN) is the Debian release that a package of the sysroot or of the
    machine (dpkg) came from."""
    entries: dict[tuple[str, str], Entry] = {}
    for path in sorted(files):
        name, facts = packages.of(path)
        component, licence, spdx, common = component_of(facts["package"], path)
        source, version = real_source(component, facts)
        entry = entries.setdefault((component, name), {
            "component": component, "licence": licence, "spdx": spdx,
            "common_licences": common, "package": facts["package"],
            "version": facts["version"], "architecture": facts["architecture"],
            "source": source, "source_version": version, "supplier": SUPPLIER,
            "origin": facts["origin"], "copyright": facts["copyright"], "files": [],
            "purl": purl.deb(facts["package"], facts["version"], facts["architecture"], distro(facts["origin"]))})
        if facts.get("sha256"):
            entry["deb_sha256"] = facts["sha256"]
        entry["files"].append(os.path.basename(path))
    for entry in entries.values():
        entry["files"].sort()
    return [entries[key] for key in sorted(entries)]


def npm_facts(lock_path: str, root: str) -> list[Entry]:
    """The JavaScript packages that the lock file installs, each with its licence files."""
    entries: list[Entry] = []
    for package in npm.read_lock(lock_path):
        if package.dev or package.optional:
            continue
        folder = os.path.join(root, package.path)
        with open(os.path.join(folder, "package.json"), encoding="utf-8") as file:
            declared = json.load(file)
        if declared.get("version") != package.version or declared.get("license") != package.license:
            raise Failure("%s: the installed package.json says %s under %s, the lock file %s under %s"
                          % (package.name, declared.get("version"), declared.get("license"),
                             package.version, package.license))
        texts = sorted(f for f in os.listdir(folder) if re.match(r"(LICEN[CS]E|COPYING)", f, re.I))
        if not texts:
            raise Failure("%s ships no licence file" % package.name)
        entries.append({
            "component": "JavaScript package %s" % package.name, "licence": package.license,
            "spdx": package.license, "common_licences": [], "package": package.name,
            "version": package.version, "architecture": "", "source": package.name,
            "source_version": package.version, "supplier": NPM_SUPPLIER, "origin": "npm",
            "integrity": package.integrity, "purl": purl.npm(package.name, package.version),
            "copyright": [os.path.join(folder, text) for text in texts], "files": texts})
    return entries


def texts_of(entries: list[Entry]) -> dict[str, str]:
    """Every text that the notices give in full, by path, with its SHA-256 as it is now: each
    copyright and licence file, and the common licences that they name."""
    paths = set()
    for entry in entries:
        paths.update([entry["copyright"]] if isinstance(entry["copyright"], str) else entry["copyright"])
        paths.update(os.path.join(COMMON_LICENSES, text) for text in entry["common_licences"])
    return {path: sha256_file(path) for path in sorted(paths)}


def changed_texts(recorded: dict[str, str]) -> list[str]:
    """The texts that are no longer the ones recorded when the program was linked."""
    return [path for path, digest in sorted(recorded.items())
            if not os.path.exists(path) or sha256_file(path) != digest]


def render(facts: FactsFile, source_archive: str, preset: str, sysroots_tar: str, release: str = "",
           read: Callable[[str], str] = _read) -> str:
    """THIRD-PARTY-NOTICES.txt from the facts; `read` reads the copyright and licence texts.
    RELEASE is the Debian release that the preset's platform is built on, on which the relink's
    commands run as written: the notices say so, and how they run from any other."""
    components: dict[tuple[str, str], list[Entry]] = {}
    texts: dict[str, str] = {}
    for entry in facts["packages"]:
        components.setdefault((entry["component"], entry["licence"]), []).append(entry)
        for text in entry["common_licences"]:
            texts.setdefault(text, os.path.join(COMMON_LICENSES, text))
    rule = "=" * 78
    out = [
        "Third-party software in this release of digit-report",
        rule,
        "",
        "The program in this archive is linked statically, so it carries the code of the",
        "components below. Each is named with the Debian packages it was linked from, at the",
        "versions that the build used, and with the Debian source package that built the",
        "files linked, which holds their corresponding source code. digit-report itself is",
        "under the MIT license, in LICENSE.",
        "",
    ]
    glibc_sources: set[tuple[str, str]] = set()
    native = {key: value for key, value in components.items()
              if value[0]["origin"] != "npm"}
    scripts = [entry for entry in facts["packages"] if entry["origin"] == "npm"]
    if scripts:
        out += ["The page of this archive carries these JavaScript packages, from the npm",
                "registry, at the versions and under the licences that its lock file states:", ""]
        for entry in sorted(scripts, key=lambda e: str(e["package"])):
            out += ["* JavaScript package %s %s" % (entry["package"], entry["version"]),
                    "  Licence: " + entry["licence"],
                    "  Source: the npm package %s@%s (%s)" % (entry["package"], entry["version"],
                                                             entry["integrity"]),
                    "  Licence files: %s, in full below" % ", ".join(entry["files"]), ""]
        out += ["The WebAssembly module that the page runs carries:", ""]
    for (component, licence), entries in sorted(native.items()):
        out += ["* " + component, "  Licence: " + licence]
        for entry in sorted(entries, key=lambda e: str(e["package"])):
            source, version = entry["source"], entry["source_version"]
            if component == GLIBC:
                glibc_sources.add((source, version))
            out += [
                "  Debian package: %s %s (%s)" % (entry["package"], entry["version"],
                                                  entry["architecture"]),
                "  Linked files: " + ", ".join(entry["files"]),
                "  Source: the Debian source package %s, version %s:" % (source, version),
                "    `apt-get source %s=%s`, or" % (source, version),
                "    https://snapshot.debian.org/package/%s/%s/" % (source, version),
                "  Copyright and licence: /usr/share/doc/%s/copyright, in full below"
                % entry["package"],
            ]
        out.append("")
    if glibc_sources:
        out += [
            "The source of the GNU C Library",
            "-" * 78,
            "",
            "The complete source of the GNU C Library that this program carries is in the",
            "folder sources/ of this release, beside this archive: the Debian source package",
            *("%s %s, as its .dsc file, its orig tarball and its debian tarball;" % pair
              for pair in sorted(glibc_sources)),
            "`dpkg-source -x` on the .dsc unpacks it, and SHA256SUMS lists each file.",
            "",
            "Relinking against a changed GNU C Library",
            "-" * 78,
            "",
            "The LGPL lets you change the GNU C Library and link this program with your",
            "version, and asks for the rest of the program in a form that can be relinked",
            "(section 6). The whole source of digit-report, under the MIT license, is",
            "%s, released beside this archive. It rebuilds and tests" % source_archive,
            "the program, and writes this archive again, with:",
            "",
            "    tar -xzf %s" % source_archive,
            "    cd %s" % source_archive[: -len(".tar.gz")],
        ]
        on_sysroot = any(entry["origin"] == "sysroot" for entry in facts["packages"])
        if on_sysroot:
            # Taken through the environment, so that the workflow, which takes no -D, and
            # every configure after it find them.
            sysroots = sysroots_tar[: -len(".tar")]  # the folder that the tar holds
            out += [
                "    tar -xf ../%s.tar" % sysroots,
                "    export DIGIT_REPORT_DEBS=$PWD/%s" % sysroots,
            ]
        out += [
            "    cmake --workflow --preset %s" % preset,
            "",
        ]
        if on_sysroot:
            out += [
                "The build's sysroot is made from the Debian packages that",
                "packaging/data/sysroot.lock.json names, each checked by its SHA-256. The two lines",
                "before the workflow take them from the release's own copy of them,",
                "%s.tar, beside this archive, so that nothing is fetched;" % sysroots,
                "without those lines they are fetched from the Debian archive, for as long as",
                "it serves them.",
                "",
            ]
        out += [
            "To link it against your own build of the library, installed under a prefix (its",
            "lib/ holding libc.a, the crt*.o start files and the rest that glibc's `make",
            "install` puts there), configure and build it with the prefix named, in the same",
            "folder:",
            "",
            "    cmake --preset %s -DDIGIT_REPORT_RELINK_PREFIX=PREFIX" % preset,
            "    cmake --build --preset %s" % preset,
            "",
            "The link takes the prefix's files before any other, and keeps the rest of the",
            "build's own; the configure says that it relinks, and stops if the prefix's lib/",
            "lacks libc.a or a start file, or if the program would be linked without a",
            "protection that the released one has (its static link, the stack protector, a",
            "stack that holds no code): it names what would be lost, and the likely cause.",
            "The relinked program is",
            "build/%s/digit-report, and its link map, which names every file" % preset,
            "that the link took, is build/%s/digit-report.map." % preset,
            "A configure with -DDIGIT_REPORT_RELINK_PREFIX= (nothing after the =) links the",
            "build's own library again.",
        ]
        if release:
            then = (["made for them, with the same packages: in the unpacked source, with the",
                     "sysroots' packages unpacked and DIGIT_REPORT_DEBS exported as above,"] if on_sysroot else
                    ["made for them, with the same packages: in the unpacked source,"])
            out += [
                "",
                "Where these commands run",
                "-" * 78,
                "",
                "They run as written on Debian %s, the release this program is built on, with" % release,
                "the packages that packaging/data/needs.txt of the source lists for it:",
                "packaging/bin/needs, in the unpacked source, names what a machine lacks, and",
                "packaging/bin/needs --install installs it. On another release their compilers",
                "and libraries are not the ones this program was built with, and the configure",
                "stops, saying so.",
                "",
                "From any other Debian, packaging/bin/build runs the same builds in a Debian %s" % release,
                *then,
                "",
                "    packaging/bin/build %s" % preset,
                "    packaging/bin/build %s --build-only -- -DDIGIT_REPORT_RELINK_PREFIX=PREFIX" % preset,
                "",
                "It makes that Debian %s with mmdebstrap (apt-get install mmdebstrap), as root" % release,
                "or through user namespaces, in build/env-debian-%s: about 5 GB of disk, and" % release,
                "the network. The prefix is bound into it at its own path, and the relinked",
                "program is build/%s/digit-report, as above." % preset,
            ]
        out.append("")
    # Packages built from one source often share one copyright text: it is given once.
    by_text: dict[str, set[str]] = {}
    for entry in facts["packages"]:
        if entry["origin"] == "npm":
            for path in entry["copyright"]:
                shown = "%s: %s" % (entry["package"], os.path.basename(path))
                by_text.setdefault(read(path).rstrip("\n"), set()).add(shown)
            continue
        shown = "/usr/share/doc/%s/copyright" % entry["package"]
        by_text.setdefault(read(cast(str, entry["copyright"])).rstrip("\n"), set()).add(shown)
    for text, paths in by_text.items():
        out += [rule, *sorted(paths), rule, "", text, ""]
    for name, path in sorted(texts.items()):
        out += [rule, path, rule, "", read(path).rstrip("\n"), ""]
    return "\n".join(out)

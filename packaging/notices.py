#!/usr/bin/env python3
"""Writes THIRD-PARTY-NOTICES.txt for a release archive, from the link map of its program.

The map names every file of the toolchain that went into the program: the C library, the C++
runtime, the start files. Each is traced to the Debian package that installed it (dpkg -S)
and that package's version and source (dpkg-query), so the notices follow the machine that
built the release: a new point release of a library changes them by itself. The licence
texts are the packages' own copyright files and the texts in /usr/share/common-licenses that
those licences name. A file that no known component accounts for stops the packing.

usage: notices.py --map MAP --build-dir DIR --source-archive NAME --preset PRESET --output FILE
"""

import argparse
import os
import re
import subprocess
import sys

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
               "its copyright file)", ["GPL-3"])
LLVM = ("Apache-2.0 WITH LLVM-exception", ["Apache-2.0"])
COMPONENTS = [
    # (package pattern, file pattern, component, licence, common licence texts)
    (r"libc6-dev(-.+-cross)?", r".*", "GNU C Library (glibc)",
     "LGPL-2.1-or-later; some files under the other terms in its copyright file", ["LGPL-2.1"]),
    (r"lib(stdc\+\+|gcc)-[0-9]+-dev(-.+-cross)?", r".*", "GCC runtime (libstdc++, libgcc, libgcc_eh, crt files)",
     *GCC_RUNTIME),
    (r"g(cc|\+\+)-mingw-w64-.*", r"libssp.*", "GCC stack protector runtime (libssp)",
     *GCC_RUNTIME),
    (r"g(cc|\+\+)-mingw-w64-.*", r".*", "GCC runtime for mingw-w64 (libstdc++, libgcc, libgcc_eh, crt files)",
     *GCC_RUNTIME),
    (r"mingw-w64-.*-dev", r"lib(win)?pthread\..*", "winpthreads (mingw-w64)",
     "MIT (Expat); pthread.h and pthread_compat.h BSD-3-Clause, Lockless Inc., in its "
     "copyright file", []),
    (r"mingw-w64-.*-dev", r".*", "mingw-w64 C runtime and import libraries",
     "ZPL-2.1; gdtoa under the Lucent and David M. Gay notices, and the other notices in its "
     "copyright file", []),
    (r"wasi-libc", r".*", "wasi-libc",
     "MIT (the musl-derived top half), Apache-2.0 WITH LLVM-exception, CC0-1.0 and BSD-2-Clause "
     "parts, as its copyright file says", ["Apache-2.0", "CC0-1.0"]),
    (r"libc\+\+-[0-9]+-dev-.*", r".*", "LLVM libc++", *LLVM),
    (r"libc\+\+abi-[0-9]+-dev-.*", r".*", "LLVM libc++abi", *LLVM),
    (r"libclang-rt-[0-9]+-dev-.*", r".*", "LLVM compiler-rt builtins", *LLVM),
]
COMMON_LICENSES = "/usr/share/common-licenses"


def fail(message):
    sys.exit("notices: " + message)


def linked_files(map_path, build_dir):
    """The toolchain's files that the link map shows went into the program, with the archive
    members taken from each."""
    with open(map_path, encoding="utf-8", errors="replace") as file:
        text = file.read()
    files = {}
    for path, member in MEMBER.findall(text):
        files.setdefault(os.path.normpath(path), set()).add(member)
    for path in OBJECT.findall(text):  # a member's name is never an absolute path
        files.setdefault(os.path.normpath(path), set())
    build_dir = os.path.realpath(build_dir)
    return {path: members for path, members in files.items()
            if not os.path.realpath(path).startswith(build_dir + os.sep)}


def owning_package(path):
    """The Debian package that installed the file, tried under each name the file has."""
    candidates = [path, os.path.realpath(path)]
    candidates += [c[len("/usr"):] for c in candidates if c.startswith("/usr/")]
    for candidate in candidates:
        done = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True, text=True,
                              check=False)
        for line in done.stdout.splitlines():
            packages, _, owned = line.rpartition(": ")
            if owned == candidate and "diversion" not in packages:
                return packages.split(", ")[0].split(":")[0]
    fail("no Debian package owns %s, which the program is linked with" % path)
    return None


def package_facts(package):
    fields = ["Package", "Version", "Architecture", "source:Package", "source:Version"]
    done = subprocess.run(["dpkg-query", "-W", "-f=" + "\t".join("${%s}" % f for f in fields),
                           package], capture_output=True, text=True, check=True)
    return dict(zip(fields, done.stdout.split("\t")))


def component_of(package, path):
    name = os.path.basename(path)
    for package_pattern, file_pattern, *component in COMPONENTS:
        if re.fullmatch(package_pattern, package) and re.fullmatch(file_pattern, name):
            return tuple(component[:2]), component[2]
    fail("%s, from the Debian package %s, belongs to no component whose licence is known"
         % (path, package))
    return None


def read(path):
    with open(path, encoding="utf-8", errors="replace") as file:
        return file.read()


def notices(files, source_archive, preset):
    components = {}  # (component, licence) -> {package: [file names]}
    texts = {}
    for path in sorted(files):
        package = owning_package(path)
        component, common = component_of(package, path)
        components.setdefault(component, {}).setdefault(package, []).append(
            os.path.basename(path))
        for name in common:
            texts.setdefault(name, os.path.join(COMMON_LICENSES, name))
    rule = "=" * 78
    out = [
        "Third-party software in this release of digit-report",
        rule,
        "",
        "The program in this archive is linked statically, so it carries the code of the",
        "components below. Each is named with the Debian packages it was linked from, at the",
        "versions installed when this archive was made, and with the Debian source package",
        "that holds its corresponding source code. digit-report itself is under the MIT",
        "license, in LICENSE.",
        "",
    ]
    copyright_files = []
    for (component, licence), packages in sorted(components.items()):
        out += ["* " + component, "  Licence: " + licence]
        for package in sorted(packages):
            facts = package_facts(package)
            out += [
                "  Debian package: %s %s (%s)" % (package, facts["Version"], facts["Architecture"]),
                "  Linked files: " + ", ".join(sorted(packages[package])),
                "  Source: the Debian source package %s, version %s:"
                % (facts["source:Package"], facts["source:Version"]),
                "    `apt-get source %s=%s`, or" % (facts["source:Package"], facts["source:Version"]),
                "    https://snapshot.debian.org/package/%s/%s/"
                % (facts["source:Package"], facts["source:Version"]),
                "  Copyright and licence: /usr/share/doc/%s/copyright, in full below" % package,
            ]
            copyright_files.append(package)
        out.append("")
    if any(component.startswith("GNU C Library") for component, _ in components):
        out += [
            "Relinking against a changed GNU C Library",
            "-" * 78,
            "",
            "The LGPL lets you change the GNU C Library and link this program with your",
            "version. The whole source of digit-report is %s, released" % source_archive,
            "beside this archive. It rebuilds and tests the program, and writes this archive",
            "again, with:",
            "",
            "    tar -xzf %s" % source_archive,
            "    cd %s" % source_archive[: -len(".tar.gz")],
            "    cmake --workflow --preset %s" % preset,
            "",
            "To link it against your own build of the library, installed under a prefix, add",
            "to the configure step:",
            "",
            "    cmake --preset %s -DCMAKE_EXE_LINKER_FLAGS='-B PREFIX/lib -L PREFIX/lib'" % preset,
            "    cmake --build --preset %s" % preset,
            "",
        ]
    # Packages built from one source often share one copyright text: it is given once.
    by_text = {}
    for package in sorted(set(copyright_files)):
        path = "/usr/share/doc/%s/copyright" % package
        by_text.setdefault(read(path).rstrip("\n"), []).append(path)
    for text, paths in by_text.items():
        out += [rule, *paths, rule, "", text, ""]
    for name, path in sorted(texts.items()):
        out += [rule, path, rule, "", read(path).rstrip("\n"), ""]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--map", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-archive", required=True)
    parser.add_argument("--preset", required=True)
    parser.add_argument("--output", required=True)
    args = parser.parse_args()
    files = linked_files(args.map, args.build_dir)
    if not files:
        fail("the link map %s names no file of the toolchain" % args.map)
    text = notices(files, args.source_archive, args.preset)
    with open(args.output, "w", encoding="utf-8") as file:
        file.write(text)


if __name__ == "__main__":
    main()

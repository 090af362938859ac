#!/usr/bin/python3
"""Makes the sysroot that a cross build compiles and links against, from the .debs that
packaging/data/sysroot.lock.json names; or writes that lock afresh (release_tools.sysroot).

usage: packaging/bin/sysroot.py ARCH FOLDER [--debs DIR]
       packaging/bin/sysroot.py update [ARCH...]
       packaging/bin/sysroot.py installed [--warn] [FAMILY...]
       packaging/bin/sysroot.py archive DIR MANIFESTS VERSION FOLDER...
       packaging/bin/sysroot.py glibc RELEASE
       packaging/bin/sysroot.py check [--refuse]
  ARCH     the Debian architecture: arm64, armhf, i386, s390x, ppc64el, ...
  FOLDER   where the tree goes: FOLDER/tree, with FOLDER/record.json and FOLDER/debs beside it
  --debs DIR   take the locked .debs from DIR instead of the archive
A FOLDER whose record is of exactly the locked .debs is left as it is. Each .deb must have the
lock's SHA-256. For a rebuild of a release made before the lock, DIGIT_REPORT_SYSROOT_PINS names
a JSON file of {ARCH: {PACKAGE: {"version": ..., "sha256": ...}}}, as its provenance records
them, which is read instead of the lock.
`update` takes, for each architecture of each Debian release that platforms are built on (those
whose sysroots its platforms link, and the machine's own), the newest version of each package that the archive
serves (for glibc, the newest whose complete source it serves, with its .dsc's SHA-256), and the
versions of the runtimes installed here that the Windows program and the WebAssembly module
carry; it prints what changed. Given ARCHs, it resolves only those again, keeps the others, and
takes the glibc that they lock.
`installed` checks that those runtimes are installed at the versions that the lock's section of
this machine's Debian release names, or those of a FAMILY (windows, wasm, web) at the versions
of the section of the Debian release that the family's platform is built on, whatever this
machine runs, and names what to install where they are not; with --warn it says so and passes.
`archive` writes the .debs of the sysroots in FOLDER/debs into one tar in DIR, for the release
of VERSION, and MANIFESTS/TAR.json, what the tar holds, from which its SBOM is written; it
prints the tar's name.
`glibc` prints the version of the C library that the lock names for the machine's own
architecture in the section of the Debian RELEASE, which that release's build environment is
made with.
`check` names each locked package of which the archive now serves a newer version that
`update` would take, marking those that a security suite serves, and each architecture whose
Debian release's security suite no longer carries it; it passes. With --refuse it fails where a
security update has overtaken the lock, as a signed release must not be made then. Where the
archive cannot be reached, it says so in one line, checks nothing, and passes.
"""

import os
import sys

# The release tools' package lies beside this folder of entry points.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from release_tools import archives, debian, identity, lock, platforms, sysroot
from release_tools.errors import Failure, entry_point


def main(argv: list[str]) -> int:
    usage = __doc__.split("usage: ", 1)[1].strip()
    if argv[1:2] == ["update"] and not any(arch.startswith("-") for arch in argv[2:]):
        changed = sysroot.update(only=argv[2:])
        print("\n".join(changed) if changed else "sysroot: the lock is as the archive serves it now")
        return 0
    if argv[1:2] == ["installed"]:
        warn = argv[2:3] == ["--warn"]
        families = argv[3:] if warn else argv[2:]
        runtimes = lock.family_runtimes()
        if any(family not in runtimes for family in families):
            sys.exit(__doc__.split("usage: ", 1)[1].strip())
        releases = lock.read_releases()
        if families:
            # Each family's runtimes as the section of its platform's Debian release locks them,
            # whatever this machine runs: a toolchain of another release is named.
            rows = platforms.read(checked=False)
            faults = []
            for family in families:
                release = next((row["debian"] for row in rows if row["kind"] == family), "")
                installed = releases.get(release, {}).get(lock.INSTALLED, {})
                faults += lock.runtime_mismatches({lock.INSTALLED: {name: entry for name, entry in installed.items()
                                                                    if name in runtimes[family]}},
                                                  debian.installed_version)
        else:
            # The runtimes that this machine's Debian release builds with, as its section locks them.
            faults = lock.runtime_mismatches(releases.get(debian.os_distro().split("-", 1)[1], {}),
                                             debian.installed_version)
        for fault in faults:
            print("sysroot: %s%s" % ("warning: " if warn else "", fault), file=sys.stderr)
        return 1 if faults and not warn else 0
    if argv[1:2] == ["check"] and argv[2:] in ([], ["--refuse"]):
        unreachable = sysroot.reachable()
        if unreachable:
            print("sysroot: the lock is not checked against the archive, which cannot be reached: %s" % unreachable)
            return 0
        lines, found = sysroot.check()
        print("\n".join(lines))
        refused = sysroot.refusal(found)
        if refused and argv[2:] == ["--refuse"]:
            raise Failure(refused)
        if found:
            print(sysroot.next_step(found))
        return 0
    if argv[1:2] == ["glibc"] and len(argv) == 3:
        print(lock.native_glibc(argv[2]))
        return 0
    if argv[1:2] == ["archive"] and len(argv) > 5:
        name = identity.carried_tar("sysroots", argv[4])
        held = sysroot.archive(os.path.join(argv[2], name), argv[5:], identity.source_date_epoch())
        archives.write_manifest(os.path.join(argv[3], name + ".json"), os.path.join(argv[2], name), "sysroots",
                                argv[4], list(held))
        print(name)
        return 0
    if len(argv) not in (3, 5) or argv[1].startswith("-") or (len(argv) == 5 and argv[3] != "--debs"):
        sys.exit(usage)
    arch, folder = argv[1], os.path.abspath(argv[2])
    debs = os.path.abspath(argv[4]) if len(argv) == 5 else None
    pins, source = sysroot.pins_of(arch)
    sysroot.make(arch, folder, pins, source, debs)
    return 0


if __name__ == "__main__":
    entry_point("sysroot", main)

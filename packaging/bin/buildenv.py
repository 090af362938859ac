#!/usr/bin/python3
"""Makes a Debian chroot from a list of packages, runs commands in it, and removes it
(release_tools/buildenv.py says how each is done, and what is kept of the host); `check host`
says in one line what this machine lacks to make and enter one, before anything is made.
`enter` is the one way in that CI, the release and a rebuild take: it makes the release's chroot
from what needs.txt lists for that release, with the C library of the lock's section of that
release, or reuses it by its stamp, and runs the command in it (--offline: reused unasked, and
run with no network). `make` with a list takes what it lists for the release.

usage: packaging/bin/buildenv.py enter RELEASE FOLDER [--needs FILE] [--lock FILE] [--mirror URL] [--offline] [--bind HOST:INSIDE]... [--env NAME=VALUE]... [--cwd INSIDE] -- COMMAND...
       packaging/bin/buildenv.py make RELEASE FOLDER [--packages FILE] [--pin PACKAGE=VERSION]... [--mirror URL] [--keep-stale]
       packaging/bin/buildenv.py run FOLDER [--bind HOST:INSIDE]... [--env NAME=VALUE]... [--cwd INSIDE] -- COMMAND...
       packaging/bin/buildenv.py remove FOLDER
       packaging/bin/buildenv.py check host
  RELEASE  12 (bookworm) or 13 (trixie)
  --packages FILE  the packages to include, one a line as packaging/data/needs.txt lists them
  --pin PACKAGE=VERSION  apt takes the package (or each of src:SOURCE) at that version alone
  --mirror URL     the Debian mirror, where the host's apt sources name none
  --keep-stale     reuse a chroot made from another list or an older archive, and say so (never
                   one of another release)
"""

import os
import sys

# The release tools' package lies beside this folder of entry points.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from release_tools import buildenv
from release_tools.errors import Failure, entry_point


def usage() -> int:
    sys.exit(__doc__.split("usage: ", 1)[1].split("\n  RELEASE")[0])


def main(argv: list[str]) -> int:
    if len(argv) < 3:
        return usage()
    verb, folder, rest = argv[1], argv[2], argv[3:]
    if verb == "make" and len(rest) >= 1:
        release, options = folder, rest
        folder, options = options[0], options[1:]
        packages: list[str] = []
        pins: dict[str, str] = {}
        mirror = None
        keep = False
        while options:
            option = options.pop(0)
            if option == "--packages" and options:
                packages = buildenv.package_list(options.pop(0), release)
            elif option == "--pin" and options and "=" in options[0]:
                name, _, version = options.pop(0).partition("=")
                pins[name] = version
            elif option == "--mirror" and options:
                mirror = options.pop(0)
            elif option == "--keep-stale":
                keep = True
            else:
                return usage()
        print(buildenv.make(release, packages, folder, mirror, keep, pins), flush=True)
        return 0
    if verb in ("run", "enter"):
        if "--" not in rest or (verb == "enter" and rest[:1] in ([], ["--"])):
            return usage()
        release = ""
        if verb == "enter":
            release, folder, rest = folder, rest[0], rest[1:]
        options, command = rest[: rest.index("--")], rest[rest.index("--") + 1:]
        bind = []
        given: dict[str, str] = {}
        cwd = "/"
        needs = lock_path = ""
        mirror = None
        offline = False
        while options:
            option = options.pop(0)
            if verb == "enter" and option in ("--needs", "--lock", "--mirror") and options:
                value = options.pop(0)
                if option == "--needs":
                    needs = value
                elif option == "--lock":
                    lock_path = value
                else:
                    mirror = value
            elif verb == "enter" and option == "--offline":
                offline = True
            elif option == "--bind" and options and ":" in options[0]:
                source, _, target = options.pop(0).partition(":")
                bind.append((source, target))
            elif option == "--env" and options and "=" in options[0]:
                name, _, value = options.pop(0).partition("=")
                given[name] = value
            elif option == "--cwd" and options:
                cwd = options.pop(0)
            else:
                return usage()
        if not command:
            return usage()
        if verb == "enter":
            return buildenv.enter(release, folder, command, bind, cwd, given, needs, lock_path, mirror, offline)
        return buildenv.run(folder, command, bind, cwd, given)
    if verb == "check" and folder == "host" and not rest:
        buildenv.check_host()
        return 0
    if verb == "remove" and not rest:
        buildenv.remove(folder)
        return 0
    raise Failure("no such verb: %s" % verb)


if __name__ == "__main__":
    entry_point("buildenv", main)

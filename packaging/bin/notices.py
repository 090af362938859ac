#!/usr/bin/python3
"""The third-party facts of a release archive's program, and THIRD-PARTY-NOTICES.txt made from
them (release_tools.notices).

usage: notices.py facts --map MAP --build-dir DIR [--sysroot FOLDER]
                        [--npm-lock LOCK --npm-root FOLDER] --output FACTS
       notices.py render --facts FACTS --source-archive NAME --preset PRESET --version VERSION --output FILE
"""

import argparse
import json
import os
import sys

# The release tools' package lies beside this folder of entry points.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from release_tools import identity, notices, platforms, record, schemas
from release_tools.errors import Failure, entry_point


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(prog="notices.py", description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    facts = commands.add_parser("facts", help="the facts of a linked program, as JSON")
    facts.add_argument("--map", required=True)
    facts.add_argument("--build-dir", required=True)
    facts.add_argument("--sysroot", default="")
    facts.add_argument("--npm-lock", default="")
    facts.add_argument("--npm-root", default="")
    facts.add_argument("--output", required=True)
    render = commands.add_parser("render", help="THIRD-PARTY-NOTICES.txt from the facts")
    render.add_argument("--facts", required=True)
    render.add_argument("--source-archive", required=True)
    render.add_argument("--preset", required=True)
    render.add_argument("--version", required=True, help="the version, which names the sysroots tar")
    render.add_argument("--output", required=True)
    args = parser.parse_args(argv[1:])
    if args.command == "facts":
        built = record.read(args.build_dir)
        packages = notices.Packages(args.sysroot or None, built["sysroot"]["packages"] if built["sysroot"] else None)
        with open(args.map, encoding="utf-8", errors="replace") as file:
            files = notices.linked_files(file.read(), args.build_dir, packages.tree)
        if not files:
            raise Failure("the link map %s names no file of the toolchain" % args.map)
        sysroot_arch = built["sysroot"]["architecture"] if built["sysroot"] else ""

        def distro(origin: str) -> str:
            return platforms.sysroot_distro(sysroot_arch) if origin == "sysroot" else built["distro"]
        entries = notices.facts_of(files, packages, distro)
        if args.npm_lock:
            entries += notices.npm_facts(args.npm_lock, args.npm_root)
        # The texts that the notices will give, by SHA-256, so that the pack gives these ones.
        document = {"schema": schemas.version(schemas.FACTS), "packages": entries, "texts": notices.texts_of(entries)}
        schemas.check(schemas.FACTS, args.output, document)
        text = json.dumps(document, indent=1, sort_keys=True)
        with open(args.output + ".new", "w", encoding="utf-8") as file:
            file.write(text + "\n")
        os.replace(args.output + ".new", args.output)
    else:
        recorded = notices.read_facts(args.facts)
        changed = notices.changed_texts(recorded["texts"])
        if changed:
            raise Failure("%s changed between the link and the pack: build the program again" % ", ".join(changed))
        # The Debian release that the preset's platform is built on, as the committed table says.
        row = next((row for row in platforms.read(checked=False) if row["name"] == args.preset), None)
        text = notices.render(recorded, args.source_archive, args.preset, identity.carried_tar("sysroots", args.version),
                              row["debian"] if row else "")
        with open(args.output, "w", encoding="utf-8") as file:
            file.write(text)
    return 0


if __name__ == "__main__":
    entry_point("notices", main)

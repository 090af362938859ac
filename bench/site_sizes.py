#!/usr/bin/python3
"""The weight of the web page: each file of the unpacked web archive that a load of the page
fetches, compressed as a server would send it (gzip, at level 9), the archive's documents
(README, licences, notices, changelog), which no load fetches, on a line of their own, and the
whole. docs/performance.md holds the table between its markers; `write` writes it there from a
site, `check` says where it differs, as the web lane checks it, so that what a load fetches
cannot go stale (the documents' line, which every changelog entry changes, is as last written).

usage: bench/site_sizes.py print|write|check SITE
"""

import gzip
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOCUMENT = os.path.join(ROOT, "docs", "performance.md")
BEGIN = "<!-- the site's weight: bench/site_sizes.py write -->"
END = "<!-- end of what bench/site_sizes.py writes -->"
# The archive's documents: linked from the page, fetched only when they are opened.
DOCUMENTS = ("README.md", "CHANGELOG.md", "LICENSE", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt")


def sizes(site: str) -> dict[str, int]:
    """Each file of the site, by its path there, with its size compressed at level 9."""
    found = {}
    for folder, _, files in os.walk(site):
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as file:
                found[os.path.relpath(path, site)] = len(gzip.compress(file.read(), 9, mtime=0))
    return found


def table(found: dict[str, int]) -> str:
    """The table: what a load fetches, largest first, then the documents and the whole."""
    fetched = {name: size for name, size in found.items() if name not in DOCUMENTS}
    documents = sum(size for name, size in found.items() if name in DOCUMENTS)
    lines = ["| file, gzip'd (level 9) | bytes |", "|---|---:|"]
    lines += ["| `%s` | %s |" % (name, format(size, ",")) for name, size in
              sorted(fetched.items(), key=lambda item: (-item[1], item[0]))]
    total = sum(fetched.values())
    lines += ["| what a load fetches: %d files | %s (%d KiB) |" % (len(fetched), format(total, ","), total // 1024),
              "| the archive's documents (%s), fetched only when opened | %s |"
              % (", ".join(name for name in DOCUMENTS if name in found), format(documents, ","))]
    return "\n".join(lines)


def written(text: str, said: str) -> str:
    """The document with SAID between its markers."""
    lines = text.split("\n")
    if BEGIN not in lines or END not in lines:
        raise SystemExit("site_sizes: docs/performance.md has no lines %r and %r to write between" % (BEGIN, END))
    first, last = lines.index(BEGIN), lines.index(END)
    return "\n".join(lines[: first + 1] + said.split("\n") + lines[last:])


def main(argv: list[str]) -> int:
    if len(argv) != 3 or argv[1] not in ("print", "write", "check") or not os.path.isdir(argv[2]):
        sys.exit(__doc__.split("usage: ", 1)[1].strip())
    said = table(sizes(argv[2]))
    if argv[1] == "print":
        print(said)
        return 0
    with open(DOCUMENT, encoding="utf-8") as file:
        text = file.read()
    made = written(text, said)
    if argv[1] == "check":
        # The documents change with every entry of the changelog: their line is held to no
        # figure, only to being there. What a load fetches is held whole.
        def fetched(document: str) -> list[str]:
            return [line for line in document.split("\n") if not line.startswith("| the archive's documents")]
        if fetched(made) != fetched(text):
            print("site_sizes: docs/performance.md's table of the site's weight is not this site's: run "
                  "bench/site_sizes.py write SITE", file=sys.stderr)
            return 1
        return 0
    with open(DOCUMENT, "w", encoding="utf-8") as file:
        file.write(made)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

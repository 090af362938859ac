"""Writes a new version everywhere that a release names it, as one step:

- cmake/version.cmake's DIGIT_REPORT_RELEASED, from which the build's version comes;
- CHANGELOG.md, whose `## [Unreleased]` section becomes `## [VERSION] - DATE`;
- packaging/deb/changelog, the Debian changelog, which gets an entry of its own for the version:
  a line for each entry of the CHANGELOG.md section (its first sentence), and the trailer of
  the entry before it, dated;
- the manual page's title line, with the version and the date;
- every other file that git tracks and names the old release: `digit-report-OLD`,
  `digit-report_OLD`, `digit-report OLD` and `today, OLD` (README.md's file names,
  SECURITY.md, docs/, the code's own examples). The tools' tests keep their fixtures' versions.

A tree that has nothing unreleased, or a version that is not newer than the last, is refused
before any file is written.
"""

import datetime
import email.utils
import os
import re
import subprocess
import textwrap

from .errors import Failure, missing_module

VERSION_CMAKE = "cmake/version.cmake"
CHANGELOG = "CHANGELOG.md"
DEBIAN_CHANGELOG = "packaging/deb/changelog"
MANUAL = "man/digit-report.1"
RELEASED = re.compile(r"^set\(DIGIT_REPORT_RELEASED ([0-9]+\.[0-9]+\.[0-9]+)\)$", re.M)
# Where a file names the release: its artifacts' names, the manual's title, SECURITY.md's line.
MENTION = r"(digit-report[-_ ]|today, )%s(?![0-9])"
# The tools' tests hold fixtures of their own, and the locks name npm packages' versions.
KEPT = re.compile(r"(_test\.(py|mjs)|package-lock\.json|package\.json)$")


def _parse(version: str) -> tuple[int, ...]:
    if not re.fullmatch(r"[0-9]+\.[0-9]+\.[0-9]+", version):
        raise Failure("%s is not a version MAJOR.MINOR.PATCH" % version)
    return tuple(int(part) for part in version.split("."))


def released(text: str) -> str:
    """The version of the newest release, as cmake/version.cmake names it."""
    found = RELEASED.search(text)
    if not found:
        raise Failure("%s sets no DIGIT_REPORT_RELEASED" % VERSION_CMAKE)
    return found[1]


def changelog(text: str, version: str, date: str) -> tuple[str, list[str]]:
    """CHANGELOG.md with its [Unreleased] section dated as the version, and the first sentence
    of each entry in it."""
    sections = re.split(r"(?m)^(?=## )", text)
    if len(sections) < 2 or sections[1].splitlines()[0] != "## [Unreleased]":
        raise Failure("%s's top section is not ## [Unreleased]: there is nothing to release" % CHANGELOG)
    body = sections[1].split("\n", 1)[1]
    entries = [re.sub(r"\s+", " ", entry).strip() for entry in re.findall(r"(?ms)^- (.*?)(?=^- |^#|\Z)", body)]
    if not entries:
        raise Failure("%s's [Unreleased] section has no entries" % CHANGELOG)
    firsts = [re.split(r"(?<=[.;])\s", entry.replace("`", ""), maxsplit=1)[0].rstrip(".;") for entry in entries]
    sections[1] = "## [%s] - %s\n%s" % (version, date, body)
    return "".join(sections), firsts


def debian_changelog(text: str, version: str, date: str, lines: list[str]) -> str:
    """The Debian changelog with an entry for the version on top, signed as the one before
    (python3-debian reads and writes it)."""
    try:
        from debian.changelog import Changelog, ChangelogParseError
    except ImportError:
        raise missing_module("debian", "python3-debian") from None
    try:
        changelog = Changelog(text, strict=True)
    except ChangelogParseError as error:
        raise Failure("%s cannot be read: %s" % (DEBIAN_CHANGELOG, error)) from None
    if not changelog.author:
        raise Failure("%s has no entry to take the maintainer from" % DEBIAN_CHANGELOG)
    when = datetime.datetime.fromisoformat(date).replace(tzinfo=datetime.timezone.utc)
    items = [item for line in lines for item in
             textwrap.fill(line + ".", width=76, initial_indent="  * ", subsequent_indent="    ").split("\n")]
    changelog.new_block(package=changelog.package, version=version, distributions="unstable", urgency="medium",
                        author=changelog.author, date=email.utils.format_datetime(when), changes=["", *items, ""])
    return str(changelog)


def manual(text: str, version: str, date: str) -> str:
    titled, count = re.subn(r'^\.TH DIGIT-REPORT 1 \S+ "digit-report [^"]+"', '.TH DIGIT-REPORT 1 %s "digit-report %s"'
                            % (date, version), text, count=1)
    if not count:
        raise Failure("%s has no title line to write the version in" % MANUAL)
    return titled


def mentions(text: str, old: str, new: str) -> str:
    """The text with every mention of the old release made one of the new."""
    return re.sub(MENTION % re.escape(old), lambda m: m[1] + new, text)


def bump(root: str, version: str, date: str) -> list[str]:
    """Writes the version and date into the tree at ROOT; returns the files written."""
    def read(name: str) -> str:
        with open(os.path.join(root, name), encoding="utf-8") as file:
            return file.read()

    old = released(read(VERSION_CMAKE))
    if _parse(version) <= _parse(old):
        raise Failure("%s is not newer than %s, the last release" % (version, old))
    datetime.date.fromisoformat(date)
    written: dict[str, str] = {}
    log, firsts = changelog(read(CHANGELOG), version, date)
    written[CHANGELOG] = log
    written[DEBIAN_CHANGELOG] = debian_changelog(read(DEBIAN_CHANGELOG), version, date, firsts)
    written[VERSION_CMAKE] = RELEASED.sub("set(DIGIT_REPORT_RELEASED %s)" % version, read(VERSION_CMAKE))
    tracked = subprocess.run(["git", "-C", root, "ls-files", "-z"], capture_output=True, check=True).stdout
    for name in sorted(tracked.decode().split("\0")):
        if not name or name in written or KEPT.search(name) or not os.path.isfile(os.path.join(root, name)):
            continue
        try:
            text = written.get(name) or read(name)
        except UnicodeDecodeError:
            continue  # not text
        changed = mentions(manual(text, version, date) if name == MANUAL else text, old, version)
        if changed != text:
            written[name] = changed
    for name, text in written.items():
        with open(os.path.join(root, name) + ".new", "w", encoding="utf-8") as file:
            file.write(text)
    for name in written:  # every file once all are written, so a failure leaves the tree as it was
        os.replace(os.path.join(root, name) + ".new", os.path.join(root, name))
    return sorted(written)

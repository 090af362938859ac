"""The checks of a downloaded release of digit-report, each fault one line that names the file
at fault, and an ok line for each check that found none:
- SHA256SUMS.asc, against the keys of packaging/release-keys.asc in the clone of the project
  that this script runs from, or of a keys file given, never a file of the download, in a
  keyring of its own: exactly one signature, by a published key that is not revoked, made
  before that key expired;
- every SHA-256 that SHA256SUMS lists;
- that every SBOM (ARTIFACT.cdx.json) names its artifact's SHA-256;
- that the provenance (digit-report-VERSION.intoto.jsonl) covers every artifact by SHA-256;
- that each ARTIFACT.sha256 names the SHA-256 that SHA256SUMS gives ARTIFACT;
- that the release's files name one version, the one asked for where one is.
Each file that SHA256SUMS lists must be a regular file inside the folder (the glibc sources in
its sources/ folder): a symbolic link, a folder, a FIFO or a device in its place is a fault and
is never opened, and a file whose SHA-256 is not the listed one is never parsed. Each file is
read once: SHA256SUMS and its signature into memory, bounded, and those bytes are what gpg
verifies, in a folder of its own; a file that is parsed (an SBOM, the provenance, a .sha256) is
parsed from the very bytes whose SHA-256 was taken. So a file swapped between two reads cannot
pass one check as one file and the next as another. A file that is mostly holes is named before
it is hashed. A file of the folder that the release does not hold is named in a note: a
downloads folder holds other things too.
Every name is printed escaped (shown()), so that no name can write over a line or forge one.
A release that is not signed, or a keys file that holds no key, fails the check unless
--unsigned is given, which checks the rest against the list alone. Without it, the checks after
a signature fault still say what they find, as lines about a list that nobody vouches for,
never as ok lines, and never as the fault of an SBOM or the provenance.

--rebuild builds the release again from the commit that the provenance names, in a fresh clone
of this repository, with the same SOURCE_DATE_EPOCH, from the sysroot packages of that commit's
lock (with which the provenance must agree; a release made before the lock, from the
provenance's pins), taken from the release's sysroots tar where it carries one, and glibc's
source from its sources/; then it compares every file of the release byte for byte, the
provenance aside, naming any that differs. It needs what a release needs: a Debian with
mmdebstrap, in which a build environment of each Debian release that the commit's platforms
name is made from the commit's packaging/data/needs.txt and lock, Debian's python3-apt, the npm
registry, and the Debian archive for a release that carries no sysroots tar. With --offline,
the build runs in a network namespace of its own with nothing but its loopback: the build
environment is made first where it is missing, which alone needs the archive, and one that is
there is reused as its stamp says it was made, unasked.
"""

import errno
import hashlib
import json
import os
import re
import shutil
import stat
import subprocess
import tempfile
import time
import urllib.parse
from typing import Any, BinaryIO, Callable, NamedTuple, Optional, TypedDict, Union

from . import archives, buildenv, lock, npm, platforms, sysroot
from .debian import installed_packages, installed_version
from .digests import sha256_file
from .identity import ARTIFACT, PROJECT, ROOT, is_release, release_folder, version_of
from .provenance import SYSROOT, SYSROOT_ROLE, TOOLCHAIN, TOOLCHAIN_ROLE

KEYS = os.path.join(ROOT, "packaging", "release-keys.asc")


def shown(name: Union[str, bytes]) -> str:
    """A name or line as verify-release prints it: a backslash, and every character that is
    not printable (control characters, escapes, format characters such as U+202E), as \\xNN
    for each byte of its UTF-8, and a byte that is no UTF-8 as \\xNN of itself. What is shown
    cannot move the cursor, end a line or turn the text round."""
    text = name.decode("utf-8", errors="surrogateescape") if isinstance(name, bytes) else name
    out = []
    for char in text:
        code = ord(char)
        if 0xDC80 <= code <= 0xDCFF:  # a byte that was not UTF-8, as os.fsdecode keeps it
            out.append("\\x%02x" % (code - 0xDC00))
        elif char == "\\" or not char.isprintable():
            out.append("".join("\\x%02x" % byte for byte in char.encode("utf-8", errors="surrogatepass")))
        else:
            out.append(char)
    return "".join(out)


def say(prefix: str, message: str) -> None:
    """One line of the report: its kind, then the message with every name in it shown()."""
    print(prefix + shown(message), flush=True)


class Checks:
    """The faults found, each printed as one line as it is found, and what passed: a check
    that found a fault says no ok line. Once the signature has failed (and --unsigned was not
    given), `signed` is False: what the later checks find is said as a line about a list that
    nobody vouches for, counted apart from the faults."""

    def __init__(self) -> None:
        self.faults: list[str] = []
        self.signed = True
        # Whether a published key's signature vouched for SHA256SUMS.
        self.vouched = False
        self.found_unsigned: list[str] = []
        # The files whose SHA-256 did not agree with SHA256SUMS, or could not be taken.
        self.unverified: set[str] = set()
        # The bytes of each listed file that is parsed, as they were read for their SHA-256.
        self.contents: dict[str, bytes] = {}
        # The versions that the release's files name.
        self.versions: set[str] = set()

    def count(self) -> int:
        """What has been found so far, for an ok line's `since`."""
        return len(self.faults) + len(self.found_unsigned)

    def fault(self, message: str) -> None:
        if self.signed:
            self.faults.append(message)
            say("FAULT  ", message)
        else:
            self.found_unsigned.append(message)
            say("unsigned list: ", message)

    def passed(self, message: str, since: int) -> None:
        """An ok line, for a check that found no fault since `since` was counted; against a
        list that nobody signed, what it held, without the ok."""
        if self.count() == since:
            say("ok     " if self.signed else "unsigned list: ", message)

    def list_unsigned(self) -> None:
        """From here on, SHA256SUMS is a list that nobody vouches for."""
        self.signed = False
        say("note   ", "nothing below is verified: SHA256SUMS is not signed by a published key, so what it "
            "lists is checked only against itself")


def clone_of(root: str = ROOT) -> str:
    """Whether these tools run from a clone of the project, whose keys and history are its
    own ("clone"), from a clone that git refuses since another user owns it ("foreign"), or
    from anything else, such as an unpacked source archive whose files came with the download
    ("")."""
    done = subprocess.run(["git", "-C", root, "rev-parse", "--show-toplevel"], capture_output=True,
                          text=True, check=False)
    if done.stdout.strip() == os.path.realpath(root):
        return "clone"
    return "foreign" if "dubious ownership" in done.stderr else ""


def in_clone(root: str = ROOT) -> bool:
    return clone_of(root) == "clone"


# Far above one signature (about 230 bytes armoured), and far below what gpg takes long on.
SIGNATURE_BOUND = 64 << 10
CLEARSIGNED = b"-----BEGIN PGP SIGNED MESSAGE-----"


def check_signature(folder: str, sums: bytes, unsigned: bool, checks: Checks, keys: Optional[str] = None) -> None:
    """SHA256SUMS.asc against the published keys: those of the clone these tools run from, or
    the file `keys`, never a file of the download itself. gpg verifies `sums`, the bytes of
    SHA256SUMS that the other checks read, and the signature as it was read once, both
    written into the keyring's own folder. A fault, unless `unsigned`, makes the list unsigned."""
    since = checks.count()
    said = _signature(folder, sums, unsigned, checks, keys)
    if checks.count() != since and not unsigned:
        checks.list_unsigned()
    elif said:
        checks.vouched = True
        checks.passed(said, since)


def _signature(folder: str, sums: bytes, unsigned: bool, checks: Checks, keys: Optional[str]) -> str:
    """The signature's check: its fault or note said, or the ok line's text returned."""
    signature = os.path.join(folder, "SHA256SUMS.asc")
    if keys is None:
        where = clone_of()
        if where != "clone":
            why = ("the clone at %s is owned by another user, who could have changed its keys: give --keys FILE, "
                   "a keys file that you trust" % ROOT if where == "foreign" else
                   "%s came with a download, not from a clone of the project: run verify-release from a clone, "
                   "or give --keys FILE" % os.path.relpath(KEYS))
            if unsigned:
                say("note   ", "%s; --unsigned: the signature is not checked" % why)
            else:
                checks.fault(why)
            return ""
        keys = KEYS
    if os.path.realpath(keys).startswith(os.path.realpath(folder) + os.sep):
        checks.fault("%s is a file of the release itself, which cannot vouch for its own signature" % keys)
        return ""
    with tempfile.TemporaryDirectory() as keyring:
        environment = dict(os.environ, GNUPGHOME=keyring)
        listed = subprocess.run(["gpg", "--batch", "--with-colons", "--import-options",
                                 "show-only", "--import", "--", keys], capture_output=True, text=True,
                                env=environment, check=False).stdout
        published = [line.split(":")[9] for line in listed.splitlines() if line.startswith("fpr:")]
        if not os.path.lexists(signature) or not published:
            why = ("the release is not signed" if not os.path.lexists(signature)
                   else "%s holds no key" % keys)
            if unsigned:
                say("note   ", "%s; --unsigned: the signature is not checked" % why)
            else:
                checks.fault("%s: give --unsigned to check the rest against the list alone" % why)
            return ""
        wrong = not_a_file(folder, "SHA256SUMS.asc")
        if wrong:
            checks.fault("SHA256SUMS.asc: " + wrong)
            return ""
        try:
            with _open(folder, "SHA256SUMS.asc") as file:
                data = file.read(SIGNATURE_BOUND + 1)
        except OSError as error:
            checks.fault("SHA256SUMS.asc: cannot be read (%s)" % (error.strerror or error))
            return ""
        if len(data) > SIGNATURE_BOUND:
            checks.fault("SHA256SUMS.asc: is larger than %d KiB, far more than one signature" % (SIGNATURE_BOUND >> 10))
            return ""
        if data.lstrip().startswith(CLEARSIGNED):
            checks.fault("SHA256SUMS.asc: is clearsigned, where a release's signature is a detached one of SHA256SUMS")
            return ""
        for name, content in (("SHA256SUMS", sums), ("SHA256SUMS.asc", data)):
            with open(os.path.join(keyring, name), "wb") as file:
                file.write(content)
        subprocess.run(["gpg", "--batch", "--quiet", "--import", "--", keys], capture_output=True,
                       env=environment, check=False)
        done = subprocess.run(["gpg", "--batch", "--status-fd", "1", "--verify", "--",
                               os.path.join(keyring, "SHA256SUMS.asc"), os.path.join(keyring, "SHA256SUMS")],
                              capture_output=True, text=True, env=environment, check=False)
        # gpg starts an agent for the keyring, which would outlive it.
        subprocess.run(["gpgconf", "--kill", "all"], capture_output=True, env=environment, check=False)
    why = signature_fault(done.returncode, done.stdout, published, keys)
    if why:
        checks.fault("SHA256SUMS.asc: " + why)
        return ""
    return "SHA256SUMS.asc: signed by the published key " + _status(done.stdout, "VALIDSIG")[-1]


def _status(said: str, keyword: str) -> list[str]:
    """The words of gpg's first status line of that keyword, or none."""
    line = re.search(r"^\[GNUPG:\] %s\b(.*)$" % keyword, said, re.M)
    return line[1].split() if line else []


def _day(seconds: int) -> str:
    return time.strftime("%Y-%m-%d", time.gmtime(seconds))


def signature_fault(status: int, said: str, published: list[str], keys: str) -> str:
    """What is wrong with a signature, from gpg --verify's exit status and status lines, or
    "" for one good signature by a key of `published` that was valid when it signed: gpg only
    warns of a revoked key, an expired signature, or a key that had expired when it signed."""
    signatures = len(re.findall(r"^\[GNUPG:\] NEWSIG\b", said, re.M))
    if signatures > 1:
        return "holds %d signatures, where a release is signed once" % signatures
    valid = _status(said, "VALIDSIG")
    if valid and valid[-1] in published:
        key = valid[-1]
        if _status(said, "REVKEYSIG") or re.search(r"^\[GNUPG:\] KEYREVOKED\b", said, re.M):
            return "signed by the key %s, which has been revoked" % key
        if _status(said, "EXPSIG"):
            return "signed by the key %s with a signature that has expired" % key
        if _status(said, "EXPKEYSIG"):
            # A key that has lapsed since still vouches for what it signed while it was valid.
            expiries = [int(seconds) for seconds in re.findall(r"^\[GNUPG:\] KEYEXPIRED (\d+)", said, re.M)]
            made = int(valid[2]) if valid[2].isdigit() else None
            if not expiries or made is None or made >= min(expiries):
                return "signed by the key %s on %s, after it expired%s" % (
                    key, _day(made) if made is not None else "a day gpg does not give",
                    " on %s" % _day(min(expiries)) if expiries else "")
        if status == 0:
            return ""
    if _status(said, "BADSIG"):
        return "does not match SHA256SUMS: the text that was signed is another"
    missing = _status(said, "NO_PUBKEY")
    if missing or valid:
        return "signed by the key %s, which %s does not publish" % (
            (missing or valid)[0] if missing else valid[-1], keys)
    if _status(said, "NODATA") or not signatures:
        return "holds no signature that gpg can read: it is empty, cut short or malformed"
    error = _status(said, "ERRSIG")
    return "gpg could not check the signature%s" % (" (ERRSIG %s)" % " ".join(error) if error else "")


# Far above any SBOM or provenance of a release, and far below what a machine's memory holds.
JSON_BOUND = 64 << 20
SUMS_BOUND = 1 << 20
KINDS = ((stat.S_ISDIR, "a folder"), (stat.S_ISLNK, "a symbolic link"), (stat.S_ISFIFO, "a FIFO"),
         (stat.S_ISCHR, "a device"), (stat.S_ISBLK, "a device"), (stat.S_ISSOCK, "a socket"))
# The listed files that are parsed after their SHA-256 is taken: from the same bytes.
PARSED = (".cdx.json", ".intoto.jsonl", ".sha256")


def _kind(mode: int) -> str:
    return next((name for test, name in KINDS if test(mode)), "no regular file")


def not_a_file(folder: str, name: str) -> str:
    """Why `name` is not a regular file of the release folder, reached through folders that
    are no symbolic links: "" where it is one."""
    path = folder
    parts = name.split("/")
    for depth, part in enumerate(parts, 1):
        path = os.path.join(path, part)
        try:
            mode = os.lstat(path).st_mode
        except FileNotFoundError:
            return "missing"
        except OSError as error:
            return "cannot be read (%s)" % error.strerror
        if depth < len(parts) and not stat.S_ISDIR(mode):
            return "its folder %s is %s, not a folder of the release" % ("/".join(parts[:depth]), _kind(mode))
        if depth == len(parts) and not stat.S_ISREG(mode):
            return "is %s, not a file" % _kind(mode)
    return ""


def _open(folder: str, name: str) -> BinaryIO:
    """A regular file of the release, opened without following a link, and held to be one once
    it is open: what lies there cannot change between the check and the read."""
    descriptor = os.open(os.path.join(folder, name), os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    mode = os.fstat(descriptor).st_mode
    if not stat.S_ISREG(mode):
        os.close(descriptor)
        raise OSError("is %s, not a file" % _kind(mode))
    return os.fdopen(descriptor, "rb")


def data_bytes(descriptor: int, size: int) -> int:
    """How many bytes of an open file hold data rather than holes, as the file system's
    SEEK_DATA and SEEK_HOLE find them, counted only as far as half the size; a file system
    that cannot say counts as all data."""
    data = offset = 0
    try:
        while offset < size and data * 2 < size:
            try:
                start = os.lseek(descriptor, offset, os.SEEK_DATA)
            except OSError as error:
                if error.errno == errno.ENXIO:  # only holes from here to the end
                    break
                raise
            offset = os.lseek(descriptor, start, os.SEEK_HOLE)
            data += offset - start
    except OSError:
        return size
    finally:
        os.lseek(descriptor, 0, os.SEEK_SET)
    return data


class MostlyHoles(Exception):
    """A file less than half of which is data: no download is, and it is not hashed."""


def _read(folder: str, name: str, keep: bool) -> tuple[str, Optional[bytes]]:
    """A file's SHA-256 from one read, with its bytes where `keep` and it is no larger than
    JSON_BOUND."""
    digest = hashlib.sha256()
    kept: Optional[bytearray] = bytearray() if keep else None
    with _open(folder, name) as file:
        size = os.fstat(file.fileno()).st_size
        data = data_bytes(file.fileno(), size)
        if data * 2 < size:
            raise MostlyHoles("is mostly holes (%d of its %d bytes are data), which no download is: it is not hashed"
                              % (data, size))
        for chunk in iter(lambda: file.read(1 << 20), b""):
            digest.update(chunk)
            if kept is not None:
                kept += chunk
                if len(kept) > JSON_BOUND:
                    kept = None
    return digest.hexdigest(), bytes(kept) if kept is not None else None


def read_sums(folder: str, checks: Checks) -> Optional[bytes]:
    """SHA256SUMS itself, read once, or None after one fault line where it is no regular file
    of the folder, cannot be read, or is larger than any list of a release."""
    wrong = not_a_file(folder, "SHA256SUMS")
    if wrong:
        checks.fault("SHA256SUMS: " + wrong)
        return None
    try:
        with _open(folder, "SHA256SUMS") as file:
            data = file.read(SUMS_BOUND + 1)
    except OSError as error:
        checks.fault("SHA256SUMS: cannot be read (%s)" % (error.strerror or error))
        return None
    if len(data) > SUMS_BOUND:
        checks.fault("SHA256SUMS: is larger than %d KiB, far more than a release lists" % (SUMS_BOUND >> 10))
        return None
    return data


def check_sums(folder: str, sums: bytes, checks: Checks) -> dict[str, str]:
    """Every file that SHA256SUMS lists, by its SHA-256; returns what it lists. Each file whose
    SHA-256 could not be held to the list goes into checks.unverified. A name that is not
    UTF-8 is kept as its bytes (os.fsdecode's escapes), so that it names the file it lists."""
    listed: dict[str, str] = {}
    since = checks.count()
    for number, line in enumerate(sums.decode("utf-8", errors="surrogateescape").splitlines(), 1):
        entry = re.fullmatch(r"([0-9a-f]{64})  ([^/\s][^\n\x00]*)", line)
        if not entry or ".." in entry[2].split("/"):
            checks.fault("SHA256SUMS: line %d is not a SHA-256 and a file name" % number)
            continue
        listed[entry[2]] = entry[1]
    for name, digest in sorted(listed.items()):
        wrong = not_a_file(folder, name)
        if wrong == "missing":
            checks.fault("%s: listed in SHA256SUMS, but missing" % name)
        elif wrong:
            checks.fault("%s: %s" % (name, wrong))
        else:
            try:
                found, content = _read(folder, name, name.endswith(PARSED))
            except MostlyHoles as holes:
                checks.fault("%s: %s" % (name, holes))
            except OSError as error:
                checks.fault("%s: cannot be read (%s)" % (name, error.strerror or error))
            else:
                if found == digest:
                    if content is not None:
                        checks.contents[name] = content
                    continue
                checks.fault("%s: its SHA-256 is not the one that SHA256SUMS lists" % name)
        checks.unverified.add(name)
    checks.passed("SHA256SUMS: the %d files it lists" % len(listed), since)
    return listed


def check_checksum_files(folder: str, listed: dict[str, str], checks: Checks) -> None:
    """Each ARTIFACT.sha256 beside an artifact names the SHA-256 that SHA256SUMS gives it, as
    `sha256sum -c ARTIFACT.sha256` reads it: the list is what the signature covers. A listed
    .sha256 is read from the bytes that were hashed."""
    since = checks.count()
    held = 0
    for name in sorted(listed):
        checksum = name + ".sha256"
        if not os.path.lexists(os.path.join(folder, checksum)) or checksum in checks.unverified:
            continue
        held += 1
        content = checks.contents.get(checksum)
        if content is None:
            wrong = not_a_file(folder, checksum)
            if wrong:
                if checksum not in listed:
                    checks.fault("%s: %s" % (checksum, wrong))
                continue
            try:
                with _open(folder, checksum) as file:
                    content = file.read(SUMS_BOUND)
            except OSError as error:
                checks.fault("%s: cannot be read (%s)" % (checksum, error.strerror or error))
                continue
        if content.decode("utf-8", errors="surrogateescape").split() != [listed[name], name]:
            checks.fault("%s: does not name the SHA-256 that SHA256SUMS lists for %s" % (checksum, name))
    if held:
        checks.passed("%d .sha256 files agree with SHA256SUMS" % held, since)


def note_unlisted(folder: str, listed: dict[str, str]) -> None:
    """A note for each file in the folder, or in its sources/ folder, that the release does not
    hold: never a fault, since a downloads folder holds other things too; nor is a folder that
    cannot be listed for them."""
    held = set(listed) | {"SHA256SUMS", "SHA256SUMS.asc"}
    folders = {name.split("/", 1)[0] for name in listed if "/" in name}
    for below in ["", *sorted(folders)]:
        where = os.path.join(folder, below)
        try:
            if below and not stat.S_ISDIR(os.lstat(where).st_mode):
                continue  # a sources/ that is no folder is the fault of the files listed in it
            entries = sorted(os.listdir(where))
        except FileNotFoundError:
            continue
        except OSError as error:
            say("note   ", "%s: cannot be listed for files that the release does not hold (%s)"
                % (below or folder, error.strerror or error))
            continue
        for entry in entries:
            name = below + "/" + entry if below else entry
            if name not in held and name not in folders:
                say("note   ", "%s: not part of the release (SHA256SUMS does not list it)" % name)


def _json(name: str, checks: Checks, first_line: bool = False) -> Optional[Any]:
    """A JSON file of the release (the first line of a JSON Lines file), parsed from the bytes
    that were read for its SHA-256, or None after one fault line where it was larger than
    JSON_BOUND or does not parse. A file whose SHA-256 was not the listed one is not parsed:
    its fault is said."""
    if name in checks.unverified:
        return None
    data = checks.contents.get(name)
    if data is None:
        checks.fault("%s: is larger than %d MiB, the most that a JSON file of a release is read to"
                     % (name, JSON_BOUND >> 20))
        return None
    if first_line:
        data = data.split(b"\n", 1)[0]
    try:
        return json.loads(data.decode("utf-8"))
    except (UnicodeDecodeError, json.JSONDecodeError, RecursionError) as error:
        checks.fault("%s: is not JSON (%s)" % (name, error))
    return None


def check_sboms_and_provenance(folder: str, listed: dict[str, str], checks: Checks) -> Optional[dict[str, Any]]:
    """Each SBOM names its artifact's SHA-256, and the provenance covers each artifact by it;
    returns the provenance's statement where it could be read. Against a list that nobody
    signed, a disagreement is the list's, not the SBOM's or the provenance's."""
    since = checks.count()
    artifacts = sorted(name[: -len(".cdx.json")] for name in listed if name.endswith(".cdx.json"))
    if not artifacts:
        checks.fault("the release holds no SBOM")
    for artifact in artifacts:
        bom = _json(artifact + ".cdx.json", checks)
        if bom is None:
            continue
        try:
            named = {h["alg"]: h["content"] for h in bom["metadata"]["component"].get("hashes", [])}
        except (KeyError, TypeError, AttributeError):
            named = {}
        if artifact not in listed or named.get("SHA-256") != listed[artifact]:
            checks.fault("%s.cdx.json: does not name the SHA-256 of %s" % (artifact, artifact) if checks.signed else
                         "%s: its SHA-256 is not the one that %s.cdx.json names" % (artifact, artifact))
    provenances = [name for name in listed if name.endswith(".intoto.jsonl")]
    if len(provenances) != 1:
        checks.fault("the release holds %d provenance files, not one" % len(provenances))
        return None
    statement = _json(provenances[0], checks, first_line=True)
    if statement is None:
        return None
    try:
        subjects = {s["name"]: s["digest"]["sha256"] for s in statement["subject"]}
    except (KeyError, TypeError):
        checks.fault("%s: has no subjects, each a name and a SHA-256" % provenances[0])
        return None
    for artifact in artifacts:
        if subjects.get(artifact) != listed.get(artifact):
            checks.fault("%s: does not cover %s by its SHA-256" % (provenances[0], artifact) if checks.signed else
                         "%s: its SHA-256 is not the one that %s names" % (artifact, provenances[0]))
    # No ok line where an SBOM could not be read for a fault of its own, said already.
    if not any(artifact + ".cdx.json" in checks.unverified for artifact in artifacts):
        checks.passed("%d SBOMs and the provenance checked against their artifacts" % len(artifacts), since)
    return dict(statement)


def check_version(folder: str, listed: dict[str, str], statement: Optional[dict[str, Any]], wanted: Optional[str],
                  checks: Checks) -> Optional[str]:
    """The one version that the release's files name: every artifact's name in SHA256SUMS, and
    the provenance's own; None after a fault where they name more than one, none, or another
    than `wanted`. A folder whose name names another version is said in a note."""
    versions = {match[1] for match in (ARTIFACT.fullmatch(name) for name in listed if "/" not in name) if match}
    provenance = next((name for name in listed if name.endswith(".intoto.jsonl")), "")
    in_name = re.fullmatch(r"%s-(.+)\.intoto\.jsonl" % re.escape(PROJECT), provenance)
    if in_name:
        versions.add(in_name[1])
    if statement is not None:
        named = Fields(provenance, checks).get(statement, "predicate.buildDefinition.externalParameters.version",
                                               OPTIONAL_TEXT)
        if named:
            versions.add(named)
    if len(versions) != 1:
        checks.fault("the release's files name %s, not one version" % (
            "versions " + ", ".join(sorted(versions)) if versions else "no version"))
        return None
    version = versions.pop()
    if wanted is not None and version != wanted:
        checks.fault("the folder holds %s %s, not %s" % (PROJECT, version, wanted))
        return None
    folder_named = re.fullmatch(r"%s-(\d+\.\d+\.\d+\S*)" % re.escape(PROJECT),
                                os.path.basename(os.path.normpath(folder)))
    if folder_named and folder_named[1] != version:
        say("note   ", "the folder's name says %s, but its files are %s %s" % (folder_named[1], PROJECT, version))
    return version


def verdict(folder: str, version: Optional[str], checks: Checks) -> str:
    """The last line: what was verified, and how it ended."""
    count = len(checks.faults)
    if count:
        return "verify-release: %d fault%s%s" % (
            count, "" if count == 1 else "s",
            "; nothing was verified, since SHA256SUMS is not signed by a published key" if not checks.signed else "")
    what = "%s %s (%s)" % (PROJECT, version, "a release" if is_release(version or "") else
                            "a snapshot, not a release") if version else folder
    return "verify-release: %s in %s passed every check%s" % (
        what, folder, "" if checks.vouched else ", but its signature was not checked: its files agree with a list "
        "that nothing vouches for")


# What diffoscope may print of one difference: enough to see where two files part, no more.
REPORT_BOUND = 64 << 10


def differences(first: str, second: str) -> list[str]:
    """What differs between two files, as diffoscope's text report shows it, bounded; or a line
    that says how to see it where diffoscope is not installed."""
    if shutil.which("diffoscope") is None:
        return ["diffoscope is not installed (Debian: apt-get install diffoscope-minimal): it would show what differs"]
    done = subprocess.run(["diffoscope", "--text", "-", "--max-text-report-size", str(REPORT_BOUND),
                           "--no-progress", first, second], capture_output=True, timeout=900, check=False)
    return done.stdout.decode(errors="replace").splitlines() or ["diffoscope finds no difference"]


def _differing(toolchain: list[tuple[str, str, str, str]], have: Callable[[str, str], Optional[str]]) -> list[str]:
    """The toolchain packages whose versions where the rebuild runs differ from the release's:
    each against the build environment of its own Debian release (have(NAME, RELEASE))."""
    differing = []
    for name, arch, version, release in toolchain:
        found = have("%s:%s" % (name, arch), release)
        if found != version:
            differing.append("%s %s (the release's build on Debian %s had %s)" % (name, found or "not installed",
                                                                                 release, version))
    return differing


_MISSING = object()


def _text(value: Any) -> bool:
    return isinstance(value, str) and value != ""


def _digest(value: Any) -> bool:
    return isinstance(value, str) and re.fullmatch(r"[0-9a-f]{64}", value) is not None


# What --rebuild reads of each field, with what the field must be.
COMMIT = (lambda value: isinstance(value, str) and re.fullmatch(r"[0-9a-f]{40}", value) is not None,
          "a commit's 40 hexadecimal digits")
EPOCH = (lambda value: isinstance(value, int) and not isinstance(value, bool) and value >= 0, "a whole number of seconds")
TEXT = (_text, "a text")
DIGEST = (_digest, "a SHA-256 in hexadecimal")
LIST = (lambda value: isinstance(value, list), "a list")
OPTIONAL_TEXT = (lambda value: value is _MISSING or isinstance(value, str), "a text")


class Fields:
    """The fields of one JSON document, each read by a dotted path and held to what it must
    be; every field that is missing or wrong is a fault line of its own."""

    def __init__(self, name: str, checks: Checks) -> None:
        self.name, self.checks = name, checks
        self.wrong = 0

    def get(self, value: Any, path: str, want: tuple[Callable[[Any], bool], str], where: str = "") -> Any:
        for key in path.split("."):
            value = value.get(key, _MISSING) if isinstance(value, dict) else _MISSING
            if value is _MISSING:
                break
        if value is _MISSING and want is not OPTIONAL_TEXT:
            self.checks.fault("%s: has no %s%s, %s" % (self.name, where, path, want[1]))
            self.wrong += 1
        elif not want[0](value):
            self.checks.fault("%s: %s%s is not %s" % (self.name, where, path, want[1]))
            self.wrong += 1
        return None if value is _MISSING else value


class Inputs(TypedDict):
    """What a rebuild takes from the provenance."""
    commit: str
    epoch: str
    repository: str
    version: str
    pins: dict[str, dict[str, dict[str, str]]]
    toolchain: list[tuple[str, str, str, str]]  # the package, its architecture and version, its Debian release


def rebuild_inputs(statement: Any, name: str, checks: Checks) -> Optional[Inputs]:
    """What the provenance says the release was built from, every field checked before any is
    used; None after a fault line for each field that is missing or wrong."""
    fields = Fields(name, checks)
    definition = "predicate.buildDefinition."
    commit = fields.get(statement, definition + "externalParameters.commit", COMMIT)
    epoch = fields.get(statement, definition + "externalParameters.sourceDateEpoch", EPOCH)
    repository = fields.get(statement, definition + "externalParameters.repository", OPTIONAL_TEXT)
    version = fields.get(statement, definition + "externalParameters.version", OPTIONAL_TEXT)
    dependencies = fields.get(statement, definition + "resolvedDependencies", LIST) or []
    pins: dict[str, dict[str, dict[str, str]]] = {}
    toolchain: list[tuple[str, str, str, str]] = []
    for number, dependency in enumerate(dependencies):
        where = "%sresolvedDependencies[%d]." % (definition, number)
        # The commit, for one, has no annotations: only a dependency of a kind below is read.
        annotations = dependency.get("annotations", {}) if isinstance(dependency, dict) else None
        if not isinstance(annotations, dict):
            fields.get(dependency, "annotations", (lambda value: isinstance(value, dict), "an object"), where)
            continue
        # By its kind; a release made before the provenance named kinds, by its role's words.
        role = str(annotations.get("role") or "")
        kind = annotations.get("kind") or (SYSROOT if role.startswith(SYSROOT_ROLE) else
                                           TOOLCHAIN if role == TOOLCHAIN_ROLE else "")
        if kind not in (SYSROOT, TOOLCHAIN):
            continue
        architecture = fields.get(dependency, "annotations.architecture", TEXT, where)
        package_version = fields.get(dependency, "annotations.version", TEXT, where)
        if kind == TOOLCHAIN:
            package = fields.get(dependency, "name", TEXT, where)
            # The Debian release it was installed on, as its package URL names it; a release
            # made before the URLs named one was built on Debian 12.
            distro = re.search(r"[?&]distro=debian-([0-9]+)", str(dependency.get("uri") or ""))
            toolchain.append((package, architecture, package_version,
                              distro[1] if distro else platforms.OLDEST_RELEASE))
            continue
        uri = fields.get(dependency, "uri", TEXT, where)
        sha256 = fields.get(dependency, "digest.sha256", DIGEST, where)
        named = re.match(r"pkg:deb/debian/([^@]+)@", uri or "")
        if uri and not named:
            checks.fault("%s: %suri is no Debian package URL" % (name, where))
            fields.wrong += 1
        if not fields.wrong and named:
            package = urllib.parse.unquote(named[1])  # libstdc%2B%2B6 is libstdc++6
            # By the sysroot's architecture, which a .deb of every architecture ("all") names
            # apart; a release made before it did names only the .deb's.
            sysroot_arch = annotations.get("sysroot", architecture)
            if not isinstance(sysroot_arch, str) or not sysroot_arch:
                fields.get(dependency, "annotations.sysroot", TEXT, where)
                continue
            pins.setdefault(sysroot_arch, {})[package] = {"version": package_version, "sha256": sha256}
    if fields.wrong:
        return None
    return {"commit": commit, "epoch": str(epoch), "repository": repository or "", "version": version or "",
            "pins": pins, "toolchain": toolchain}


class Layout(NamedTuple):
    """Where a commit keeps what its rebuild runs and reads."""
    release: str  # packaging/bin/release
    build: str  # the command that builds one Debian release's artifacts, "" before there was one
    gather: str  # the command that gathers the release, "" before there was one
    needs: str
    lock: str
    table: str


def layout_of(tree: str) -> Layout:
    """The layout of the commit checked out at TREE: each commit is rebuilt with its own tools,
    at its own paths."""
    packaging = os.path.join(tree, "packaging")
    commands, data = os.path.join(packaging, "bin"), os.path.join(packaging, "data")
    if os.path.exists(os.path.join(commands, "release")):
        return Layout(*(os.path.join(commands, name) for name in ("release", "build-artifacts", "gather-release")),
                      *(os.path.join(data, name) for name in ("needs.txt", "sysroot.lock.json", "platforms.json")))
    # Made before the entry points and the data had folders of their own, or the commands.
    return Layout(os.path.join(packaging, "release"), "", "",
                  *(os.path.join(packaging, name) for name in ("needs.txt", "sysroot.lock.json", "platforms.json")))


def rebuild_steps(files: Layout, releases: list[str], snapshot: bool, given: dict[str, str],
                  here: bool) -> tuple[dict[str, str], list[tuple[str, list[str]]]]:
    """What a rebuild of a commit runs: the variables that its commands read, and each command
    with the Debian release whose build environment it runs in (HERE: all where the rebuild
    runs). GIVEN holds the folders of the release's own files (debs, sources, npm) and, for a
    release made before the lock, its pins. A commit with the commands of its own builds each
    release's artifacts and gathers the release, told by arguments; one made before them runs
    its packaging/bin/release as it expects: told by DIGIT_REPORT_REBUILD that it is a rebuild,
    given the folders by their variables, and in each environment with --build-only, then
    --no-build, where its platforms are built on more than one release."""
    if files.build and files.gather:
        folders = [("--debs", "debs"), ("--npm", "npm")]
        steps = [(release, [files.build, "--debian", release,
                            *[word for option, key in folders if key in given for word in (option, given[key])]])
                 for release in releases]
        gather = [files.gather, *[word for option, key in (("--sources", "sources"), ("--npm", "npm")) if key in given
                                  for word in (option, given[key])], *(["--snapshot"] if snapshot else [])]
        return {}, [*steps, (releases[0], gather)]
    names = {"debs": "DIGIT_REPORT_DEBS", "sources": "DIGIT_REPORT_SOURCES", "npm": "DIGIT_REPORT_NPM",
             "pins": "DIGIT_REPORT_SYSROOT_PINS"}
    # A rebuild is held to the release, not to what the archive serves today.
    variables = {"DIGIT_REPORT_REBUILD": "1", **{names[key]: value for key, value in given.items()}}
    command = [files.release, *(["--snapshot"] if snapshot else [])]
    if here or len(releases) == 1:
        return variables, [(releases[0], command)]
    return variables, [*[(release, [*command, "--build-only"]) for release in releases],
                       (releases[0], [*command, "--no-build"])]


def rebuild(folder: str, listed: dict[str, str], statement: dict[str, Any], checks: Checks,
            on_host: bool = False, offline: bool = False) -> None:
    provenance = next(name for name in listed if name.endswith(".intoto.jsonl"))
    inputs = rebuild_inputs(statement, provenance, checks)
    if inputs is None:
        return
    commit, epoch, pins, toolchain = inputs["commit"], inputs["epoch"], inputs["pins"], inputs["toolchain"]
    if not in_clone():
        checks.fault("--rebuild runs from a clone of the project that holds the commit %s%s, "
                     "not from %s" % (commit, " (%s)" % inputs["repository"] if inputs["repository"] else "", ROOT))
        return
    os.makedirs(os.path.join(ROOT, "build"), exist_ok=True)
    work = tempfile.mkdtemp(prefix="rebuild-", dir=os.path.join(ROOT, "build"))
    try:
        tree = os.path.join(work, "digit-report")
        for command in (["git", "clone", "--quiet", "--no-checkout", ROOT, tree],
                        ["git", "-C", tree, "checkout", "--quiet", "--detach", commit]):
            if subprocess.run(command, check=False).returncode != 0:
                checks.fault("the commit %s is not in the clone at %s" % (commit, ROOT))
                return
        files = layout_of(tree)
        given: dict[str, str] = {}
        if os.path.exists(files.lock):
            # A release made with the lock is rebuilt from its commit's lock, which its
            # provenance must agree with.
            locked = lock.read(files.lock, files.table)
            for arch, packages in sorted(pins.items()):
                for name, pin in sorted(packages.items()):
                    entry = locked.get(arch, {}).get(name, {})
                    if (entry.get("version"), entry.get("sha256")) != (pin["version"], pin["sha256"]):
                        checks.fault("the provenance names %s %s for %s, and the commit's lock %s"
                                     % (name, pin["version"], arch, entry.get("version", "nothing")))
            if checks.faults:
                return
        else:  # made before the lock: the provenance's pins
            pins_file = os.path.join(work, "sysroot-pins.json")
            with open(pins_file, "w", encoding="utf-8") as file:
                json.dump(pins, file)
            given["pins"] = pins_file
        # The release's own .debs, where it carries them: then no .deb is fetched at all.
        carried = sorted(name for name in listed if name.endswith("-sysroots.tar"))
        if carried:
            given["debs"] = sysroot.extract_archive(os.path.join(folder, carried[0]), os.path.join(work, "debs"))
        npm_tar = sorted(name for name in listed if name.endswith("-npm.tar"))
        if npm_tar:
            given["npm"] = archives.extract(os.path.join(folder, npm_tar[0]), os.path.join(work, "npm"),
                                            npm.is_tarball_name, "npm package's tarball")
        if os.path.isdir(os.path.join(folder, "sources")):
            given["sources"] = os.path.abspath(os.path.join(folder, "sources"))
        say("", "rebuilding %s with SOURCE_DATE_EPOCH=%s in %s" % (commit, epoch, tree))
        version = inputs["version"] or version_of(statement["subject"][0]["name"])
        releases = platforms.releases(platforms.read(files.table, checked=False)) \
            if os.path.exists(files.table) else [platforms.OLDEST_RELEASE]
        here_only = on_host or bool(os.environ.get(buildenv.MARKER)) or not os.path.exists(files.needs) \
            or not os.path.exists(files.lock)
        variables, steps = rebuild_steps(files, releases, not is_release(version), given, here_only)
        environment = {"SOURCE_DATE_EPOCH": epoch, **variables}
        done = 0
        if here_only:
            # Here: asked for, inside a build environment already, or a commit that names none.
            def have(name: str, release: str) -> Optional[str]:
                return installed_version(name)
            for _, step in steps:
                done = subprocess.run(buildenv.offline(step) if offline else step, cwd=tree,
                                      env=dict(os.environ, **environment), check=False).returncode
                if done != 0:
                    break
        else:
            # In a Debian made from the commit's own list and lock, of each release that its
            # platforms are built on, as its release was made, from an archived mirror where
            # DIGIT_REPORT_MIRROR names one that still serves the release's versions: each
            # release's artifacts built in its own, and the release gathered in the oldest's.
            chroots = {release: os.path.join(ROOT, "build", "release-debian-" + release) for release in releases}
            for release, step in steps:
                done = buildenv.enter(release, chroots[release], step, [(work, work), (folder, os.path.abspath(folder))],
                                      tree, environment, files.needs, files.lock, os.environ.get("DIGIT_REPORT_MIRROR"),
                                      offline)
                if done != 0:
                    break
            environments = {release: installed_packages(chroot) for release, chroot in chroots.items()
                            if os.path.isdir(chroot)}

            def have(name: str, release: str) -> Optional[str]:
                return environments.get(release, {}).get(name)
        differing = _differing(toolchain, have)
        for line in differing:
            say("note   ", "%s where it was rebuilt" % line)
        if done != 0:
            checks.fault("the rebuild failed")
            return
        rebuilt = os.path.join(tree, "build", release_folder(version))
        if not os.path.isdir(rebuilt):
            checks.fault("the rebuild wrote no %s" % rebuilt)
            return
        for name in sorted(listed):
            if name.endswith(".intoto.jsonl"):
                continue  # it holds the times of its own build
            again = os.path.join(rebuilt, name)
            if not os.path.exists(again) or sha256_file(again) != listed[name]:
                checks.fault("%s: the rebuild differs%s" % (name, "; the build environment's packages that differ from "
                                                            "the release's: " + ", ".join(differing) if differing else ""))
                if os.path.exists(again):
                    for line in differences(os.path.join(folder, name), again):
                        say("       ", line)
        checks.passed("the rebuild is the same to the byte, file for file", 0)
    finally:
        shutil.rmtree(work, ignore_errors=True)

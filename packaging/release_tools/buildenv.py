"""A Debian made fresh for a build or a test: a chroot of a named Debian release, made with
mmdebstrap from a list of packages, and commands run in it.

- The mirror is the one that the host's Debian apt sources name, or the one given; the suites
  are the release's own, its updates and its security updates, all of main.
- A chroot is reused only while it was made from the same package list and the archive is as
  it was then: the SHA-256 of each suite's InRelease, written last, in stamp.json. One made
  from another list or an older archive is made again, unless a developer asks to keep it,
  which is said. An interrupted make leaves only a .partial folder, which nothing trusts.
- Each run has a mount namespace of its own, with /proc, /sys and /dev (/dev/pts and /dev/shm
  with it), the host's trust store read-only at /etc/ssl/host-certs (SSL_CERT_FILE and
  NODE_EXTRA_CA_CERTS name it), and a folder of the host bound where it asks;
  its environment is clean but for CI, SOURCE_DATE_EPOCH, the proxy settings,
  DIGIT_REPORT_SNAPSHOT, what the run
  names (--env), and DIGIT_REPORT_BUILDENV, which tells the tools that they run inside one.
- A chroot is removed only while nothing is mounted below it, and never across a file system.
- mmdebstrap's temporary files go into the folder beside the chroot, never /tmp.
"""

import hashlib
import importlib.util
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import urllib.request
from typing import Callable, Optional, Sequence, TypedDict

from . import identity, lock
from .apt import codename, host_mirrors, security_of, suites
from .errors import Failure

# What a chroot is made with: apt, and what a release's sources need besides.
VARIANT = "apt"
# Room that must be free on the disk: the release's build environment, packaging/data/needs.txt
# whole, took 5.3 GB as measured.
ROOM = 6 << 30
# What a run keeps of the host's environment: the snapshot archive among them, which serves the
# locked .debs that the archive has dropped to every build, in an environment or not.
PASSED = ("CI", "SOURCE_DATE_EPOCH", "http_proxy", "https_proxy", "no_proxy", "HTTP_PROXY",
          "HTTPS_PROXY", "NO_PROXY", "TERM", "DIGIT_REPORT_SNAPSHOT")
MARKER = "DIGIT_REPORT_BUILDENV"


class Stamp(TypedDict):
    """What a chroot was made from."""
    release: str
    packages: list[str]
    pins: dict[str, str]  # what apt takes at one version only: a package, or src:SOURCE
    suites: dict[str, str]  # suite: the SHA-256 of its InRelease


def archive_state(release: str, mirror: str, security: str) -> dict[str, str]:
    """The SHA-256 of each suite's InRelease: the archive's state, which a chroot was made of."""
    state = {}
    for suite, archive in suites(release, mirror, security).items():
        url = "%s/dists/%s/InRelease" % (archive, suite)
        try:
            with urllib.request.urlopen(url, timeout=60) as response:
                state[suite] = hashlib.sha256(response.read()).hexdigest()
        except OSError as error:
            raise Failure("Debian %s: the archive could not be reached at %s (%s)" % (release, url, error)) from None
    return state


# What this machine needs to make a build environment and to enter one: each program, with the
# Debian package that has it.
HOST_NEEDS = {"mmdebstrap": "mmdebstrap", "unshare": "util-linux", "mount": "mount", "chroot": "coreutils"}
# And the modules of Debian's python3 that the tools use there: python3-debian reads the host's
# apt sources, python3-jsonschema holds the lock to its schema.
HOST_MODULES = {"debian": "python3-debian", "jsonschema": "python3-jsonschema"}


def can_unshare() -> bool:
    """Whether this machine can do what entering a build environment does first: a mount
    namespace of its own, whose mounts are private. Tried, not reasoned about: in a chroot
    whose / is no mount point, unshare cannot change the propagation of /."""
    unshare = ["unshare", "--mount", "--propagation", "private", "true"]
    if os.geteuid() != 0:
        unshare[1:1] = ["--map-root-user"]
    try:
        return subprocess.run(unshare, capture_output=True, timeout=60, check=False).returncode == 0
    except (OSError, subprocess.SubprocessError):
        return False


def host_faults(which: Callable[[str], Optional[str]] = shutil.which,
                unshares: Callable[[], bool] = can_unshare,
                find_module: Callable[[str], object] = importlib.util.find_spec, making: bool = True) -> list[str]:
    """What this machine lacks to make (MAKING) and enter a build environment, each in a line
    that says what to do: checked before anything is made, so that nothing made is lost to it.
    Entering one that is made needs no mmdebstrap, as a build environment entered from another
    has none."""
    needs = {program: package for program, package in HOST_NEEDS.items() if making or program != "mmdebstrap"}
    missing = sorted(package for program, package in needs.items() if which(program) is None)
    lacking = [program for program, package in sorted(needs.items()) if package in missing]
    for module, package in sorted(HOST_MODULES.items()):
        if find_module(module) is None:
            missing.append(package)
            lacking.append("Debian's " + package)
    faults = ["this machine lacks %s: apt-get install %s" % (", ".join(lacking), " ".join(missing))] \
        if missing else []
    if "util-linux" not in missing and not unshares():
        # unshare --propagation private changes the propagation of /, which must be a mount:
        # in a chroot, its folder bound onto itself, as a build environment is entered.
        faults.append("`unshare --mount --propagation private` fails here, and entering a build environment "
                      "needs it: in a chroot, whose / is no mount point, bind the chroot's folder onto itself "
                      "before entering it (mount --bind DIR DIR), as packaging/bin/buildenv.py enters its own")
    return faults


def check_host(making: bool = True) -> None:
    """Stops, in one line, where this machine cannot make (MAKING) or enter a build environment."""
    faults = host_faults(making=making)
    if faults:
        raise Failure("; ".join(faults))


def package_list(path: str, release: Optional[str] = None) -> list[str]:
    """The packages of a list: the first word of each line that is not a comment (needs.txt);
    of a RELEASE, those that name no other release's environment (debian:RELEASE)."""
    with open(path, encoding="utf-8") as file:
        lines = [line.split() for line in file if line.strip() and not line.startswith("#")]
    return sorted({words[0] for words in lines
                   if release is None or all(word == "debian:" + release for word in words[1:]
                                             if word.startswith("debian:"))})


def mounts_below(folder: str) -> list[str]:
    """What is mounted at or below the folder."""
    done = subprocess.run(["findmnt", "-rn", "-o", "TARGET"], capture_output=True, text=True, check=False)
    top = os.path.realpath(folder)
    # findmnt writes a blank in a mount point as \x20.
    targets = [line.replace("\\x20", " ") for line in done.stdout.splitlines()]
    return [target for target in targets if target == top or target.startswith(top + os.sep)]


def remove(folder: str) -> None:
    """Removes a chroot, never while anything is mounted below it, and never across a file
    system."""
    if not os.path.lexists(folder):
        return
    mounted = mounts_below(folder)
    if mounted:
        raise Failure("%s is not removed: %s is mounted below it" % (folder, mounted[0]))
    subprocess.run(["rm", "-rf", "--one-file-system", "--", folder], check=True)


def read_stamp(folder: str) -> Optional[Stamp]:
    path = os.path.join(folder, "stamp.json")
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as file:
        stamp: Stamp = json.load(file)
    return stamp


def make(release: str, packages: Sequence[str], folder: str, mirror: Optional[str] = None,
         keep_stale: bool = False, pins: Optional[dict[str, str]] = None, offline: bool = False) -> str:
    """Makes the chroot of a release with the packages, those that `pins` names at its
    versions, or reuses the one at `folder` made of the same; returns what it did, in a line.
    Offline, a chroot that is there is reused as its stamp says it was made, without asking
    the archive; only one that is missing is made, which needs the archive."""
    had = read_stamp(folder)
    if offline and had is not None:
        made = {"release": codename(release), "packages": sorted(packages), "pins": dict(sorted((pins or {}).items()))}
        if {key: had.get(key) for key in made} != made:
            raise Failure("%s was made of another Debian, package list or pin than this build needs: "
                          "make it again where the archive can be reached" % folder)
        return ("reusing %s: Debian %s, as its stamp says it was made; offline, its archive state "
                "was not checked" % (folder, release))
    main, security = (mirror.rstrip("/"), security_of(mirror)) if mirror else host_mirrors()
    wanted: Stamp = {"release": codename(release), "packages": sorted(packages), "pins": dict(sorted((pins or {}).items())),
                     "suites": archive_state(release, main, security)}
    if had == wanted:
        return "reusing %s: Debian %s, as it was made" % (folder, release)
    # A chroot of another release is never reused, stale or not: its packages are that release's.
    if had is not None and keep_stale and had.get("release") == wanted["release"]:
        why = ("another package list" if (had["packages"], had.get("pins")) != (wanted["packages"], wanted["pins"])
               else "the archive as it was then")
        return "reusing %s, which is stale: it was made from %s" % (folder, why)
    if shutil.which("mmdebstrap") is None:
        raise Failure("mmdebstrap is not installed (Debian: apt-get install mmdebstrap)")
    check_host()
    parent = os.path.dirname(os.path.abspath(folder))
    os.makedirs(parent, exist_ok=True)
    if shutil.disk_usage(parent).free < ROOM:
        raise Failure("%s has %d MiB free, and a chroot needs %d MiB" % (
            parent, shutil.disk_usage(parent).free >> 20, ROOM >> 20))
    partial = folder.rstrip("/") + ".partial"
    remove(partial)
    remove(folder)
    temporary = os.path.join(parent, "tmp")
    os.makedirs(temporary, exist_ok=True)
    sources = ["deb %s %s main" % (archive, suite)
               for suite, archive in suites(release, main, security).items()]
    mode = "root" if os.geteuid() == 0 else "unshare"
    command = ["mmdebstrap", "--quiet", "--variant=" + VARIANT, "--mode=" + mode,
               "--aptopt=Acquire::Retries \"3\"", "--skip=cleanup/apt/lists"]
    if packages:
        command.append("--include=" + ",".join(sorted(packages)))
    if wanted["pins"]:
        preferences = "".join("Package: %s\nPin: version %s\nPin-Priority: 1001\n\n" % pin
                              for pin in wanted["pins"].items())
        command.append("--setup-hook=mkdir -p \"$1/etc/apt/preferences.d\" && printf %%s %s >\"$1/etc/apt/preferences.d/pins\""
                       % shlex.quote(preferences))
    done = subprocess.run([*command, codename(release), partial, *sources], capture_output=True,
                          text=True, env=dict(os.environ, TMPDIR=temporary), check=False)
    if done.returncode != 0:
        said = (done.stdout + done.stderr).strip().splitlines()
        missing = re.findall(r"Unable to locate package (\S+)|Package '?(\S+?)'? has no installation candidate",
                             done.stdout + done.stderr)
        remove(partial)
        if missing:
            names = sorted({a or b for a, b in missing})
            raise Failure("Debian %s has no package %s" % (release, ", ".join(names)))
        raise Failure("mmdebstrap could not make Debian %s (exit status %d): %s" % (
            release, done.returncode, " / ".join(said[-3:])))
    with open(os.path.join(partial, "stamp.json"), "w", encoding="utf-8") as file:
        json.dump(wanted, file, indent=1)
    os.rename(partial, folder)
    return "made %s: Debian %s with %d packages" % (folder, release, len(packages))


# Brings up the loopback interface of a network namespace of its own, as `ip link set lo up`
# does, without needing iproute2: SIOCSIFFLAGS with IFF_UP.
LOOPBACK_UP = ("import fcntl, socket, struct; fcntl.ioctl(socket.socket(socket.AF_INET, socket.SOCK_DGRAM), "
               "0x8914, struct.pack('16sH14x', b'lo', 0x1 | 0x8 | 0x40))")


def offline(command: Sequence[str]) -> list[str]:
    """The command run in a network namespace of its own, with nothing but its loopback up."""
    return ["unshare", "--net", "sh", "-c", "\"$1\" -c \"$2\" && shift 2 && exec \"$@\"", "offline",
            sys.executable, LOOPBACK_UP, *command]


def run(folder: str, command: Sequence[str], bind: Sequence[tuple[str, str]] = (),
        cwd: str = "/", environment: Optional[dict[str, str]] = None, network: bool = True) -> int:
    """Runs the command in the chroot, in a mount namespace of its own; returns its exit
    status. `bind` mounts a folder of the host at a path inside. Without `network`, it runs
    in a network namespace of its own too, with its loopback up and nothing else."""
    if read_stamp(folder) is None:
        raise Failure("%s is no chroot that buildenv made: make it first" % folder)
    check_host(making=False)
    top = os.path.realpath(folder)
    passed = {name: os.environ[name] for name in PASSED if name in os.environ}
    clean = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "HOME": "/root",
             "LANG": "C.UTF-8", MARKER: "1", **passed, **(environment or {})}
    # The chroot's folder bound onto itself first, so that its / is a mount point, whose
    # propagation a build environment entered from inside can make private in turn.
    mounts = [
        "mount --bind \"$top\" \"$top\"",
        "mount -t proc proc \"$top/proc\"",
        "mount --rbind /sys \"$top/sys\"",
        "mount --rbind /dev \"$top/dev\"",
    ]
    # The host's trust store, with the certificates that the host adds, beside the chroot's own
    # (which its packages write), read-only; openssl, node and what takes SSL_CERT_FILE trust it.
    host_bundle = "/etc/ssl/certs/ca-certificates.crt"
    if os.path.exists(host_bundle):
        os.makedirs(os.path.join(top, "etc/ssl/host-certs"), exist_ok=True)
        mounts.append("mount --bind /etc/ssl/certs \"$top/etc/ssl/host-certs\" && "
                      "mount -o remount,bind,ro \"$top/etc/ssl/host-certs\"")
        trusted = "/etc/ssl/host-certs/ca-certificates.crt"
        clean = {"SSL_CERT_FILE": trusted, "NODE_EXTRA_CA_CERTS": trusted, **clean}
    arguments = []
    for number, (source, target) in enumerate(bind):
        inside = os.path.join(top, target.lstrip("/"))
        os.makedirs(inside, exist_ok=True)
        mounts.append("mount --bind \"$%d\" \"$top/%s\"" % (number + 1, target.lstrip("/")))
        arguments.append(os.path.abspath(source))
    script = "set -e\ntop=%s\n%s\ncd \"$top\"\nexec chroot \"$top\" env -i %s sh -c 'cd \"$0\" && exec \"$@\"' %s %s" % (
        shlex.quote(top), "\n".join(mounts),
        " ".join(shlex.quote("%s=%s" % item) for item in sorted(clean.items())),
        shlex.quote(cwd), " ".join(shlex.quote(word) for word in command))
    unshare = ["unshare", "--mount", "--propagation", "private"]
    if os.geteuid() != 0:
        unshare[1:1] = ["--map-root-user"]
    whole = [*unshare, "sh", "-c", script, "buildenv", *arguments]
    return subprocess.run(whole if network else offline(whole), check=False).returncode


def enter(release: str, folder: str, command: Sequence[str], bind: Sequence[tuple[str, str]] = (),
          cwd: str = "/", environment: Optional[dict[str, str]] = None, needs: str = "", lock_path: str = "",
          mirror: Optional[str] = None, offline: bool = False, unasked: bool = False) -> int:
    """The one way into a build environment: makes the release's chroot in FOLDER from the
    packages of NEEDS (packaging/data/needs.txt) with the C library that LOCK_PATH (the lock) names
    for the machine's own architecture, or reuses the one there by its stamp, then runs the
    command in it, as `run` does; offline, the chroot that is there is reused unasked and the
    command has no network; UNASKED, it is reused unasked alone. Returns the command's exit
    status."""
    needs = needs or os.path.join(identity.ROOT, "packaging", "data", "needs.txt")
    glibc = lock.native_glibc(release, lock_path or lock.PATH)
    # make() and run() each check the host before they need it.
    print(make(release, package_list(needs, release), folder, mirror, pins={"src:glibc": glibc},
               offline=offline or unasked), flush=True)
    return run(folder, command, bind, cwd, environment, network=not offline)

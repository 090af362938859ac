#!/usr/bin/env python3
"""Makes the sysroot that a cross build compiles and links against: the C library, the C++
runtime and the kernel headers of one Debian architecture, at the versions that Debian 12
offers for it now, unpacked from their packages into a folder of the build tree.

The cross compilers carry copies of these libraries of their own, as old as the compilers'
packages; a program linked from this tree carries the current ones instead. The packages come
from the machine's own Debian sources, fetched by apt-get under an apt state of their own
beside the tree, so that the machine's own apt state and its architectures are left as they
are. Nothing is installed.

The C library is linked into every static program, and its licence (the LGPL) has a release
carry its complete source. So the tree takes the newest glibc whose source package, the .dsc
and every file it lists, the archive serves; a newer one whose source is not served is passed
over, with a line that says so, and the record keeps why.

Beside the tree, record.json records what went into it: each package's name, version,
architecture, source package and version, and the SHA-256 of its .deb, and which package each
file of the tree came from. The notices of a release archive name the packages of the files
its program was linked from by that record, as dpkg knows nothing of this tree.

usage: packaging/sysroot.py ARCH FOLDER [PACKAGE=VERSION...]
  ARCH     the Debian architecture: arm64, armhf, i386, s390x, ppc64el, ...
  FOLDER   where the tree goes: FOLDER/tree, with FOLDER/record.json beside it
  PACKAGE=VERSION   a version to fetch instead of the newest
A FOLDER whose record is complete is left as it is. For a rebuild, DIGIT_REPORT_SYSROOT_PINS
names a JSON file of {ARCH: {PACKAGE: {"version": ..., "sha256": ...}}}, as the provenance of
a release records them: those versions are fetched, each .deb must have that SHA-256, and one
that the archive no longer serves stops it with its name.
"""

import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.error
import urllib.parse
import urllib.request

# What a C++ program needs to compile and link for the architecture; the shared runtime that
# its dynamically linked tests need under qemu; and gcc-12-base, which holds the copyright file
# of the GCC runtime's packages.
PACKAGES = ["libc6-dev", "libc6", "linux-libc-dev", "libstdc++-12-dev", "libstdc++6",
            "libgcc-12-dev", "libgcc-s1", "gcc-12-base"]
RECORD = "record.json"
# The packages of the C library, which go together, and the source that a release carries.
GLIBC_PACKAGES = ["libc6-dev", "libc6"]


def fail(message):
    sys.exit("sysroot: " + message)


def run(command, **options):
    done = subprocess.run(command, capture_output=True, text=True, check=False, **options)
    if done.returncode != 0:
        fail("%s failed:\n%s%s" % (" ".join(command), done.stdout, done.stderr))
    return done.stdout


def apt_options(state):
    """apt-get options for an apt state of its own, with the machine's sources."""
    return ["-o", "Dir::State::Lists=" + os.path.join(state, "lists"),
            "-o", "Dir::Cache=" + os.path.join(state, "cache"),
            "-o", "Dir::State::status=" + os.path.join(state, "status"),
            "-o", "Debug::NoLocking=1",
            "-o", "APT::Sandbox::User=root"]


def fetch(arch, pins, state, into):
    """Downloads the packages of the architecture into the folder; returns their files and
    the newer glibc versions passed over, with why."""
    for folder in ("lists/partial", "cache/archives/partial"):
        os.makedirs(os.path.join(state, folder), exist_ok=True)
    open(os.path.join(state, "status"), "a").close()  # nothing is installed in this state
    options = apt_options(state) + ["-o", "APT::Architectures::=" + arch]
    run(["apt-get", "-q", *options, "update"])
    passed_over = []
    if not any(name in pins for name in GLIBC_PACKAGES):
        version, passed_over = glibc_with_source(arch, options)
        pins = {**pins, **{name: version for name in GLIBC_PACKAGES}}
    wanted = ["%s:%s%s" % (name, arch, "=" + pins[name] if name in pins else "")
              for name in PACKAGES]
    done = subprocess.run(["apt-get", "-q", *options, "download", *wanted], cwd=into,
                          capture_output=True, text=True, check=False)
    if done.returncode != 0:
        fail("the archive does not serve every package asked for (%s):\n%s"
             % (" ".join(wanted), done.stderr))
    debs = sorted(os.path.join(into, name) for name in os.listdir(into) if name.endswith(".deb"))
    return debs, passed_over


def glibc_with_source(arch, options):
    """The newest version of the C library for the architecture whose source package the
    archive serves complete, and the newer ones passed over, with why."""
    listed = run(["apt-cache", *options, "madison", "libc6-dev:" + arch])
    versions = [line.split("|")[1].strip() for line in listed.splitlines() if "|" in line]
    passed_over = []
    for version in versions:
        uri = run(["apt-get", "-q", *options, "download", "--print-uris",
                   "libc6-dev:%s=%s" % (arch, version)]).split()[0].strip("'")
        missing = missing_source(uri, "glibc", version)
        if not missing:
            return version, passed_over
        passed_over.append({"version": version, "why": missing})
        print("sysroot: %s: glibc %s is passed over: %s" % (arch, version, missing),
              file=sys.stderr)
    fail("no glibc for %s has its source served complete" % arch)
    return None


def missing_source(deb_uri, source, version):
    """Why the source package of a .deb is not to be had complete, or "" when it is: its .dsc
    lies in the same pool folder as the .deb, and lists every other file of it."""
    folder = deb_uri.rsplit("/", 1)[0]
    dsc = "%s_%s.dsc" % (source, version.split(":", 1)[-1])
    try:
        with urllib.request.urlopen(folder + "/" + urllib.parse.quote(dsc), timeout=60) as got:
            text = got.read().decode("utf-8", "replace")
        listed = re.search(r"^Checksums-Sha256:\n((?: .*\n?)+)", text, re.M)
        for line in (listed[1].splitlines() if listed else []):
            name = line.split()[2]
            request = urllib.request.Request(folder + "/" + urllib.parse.quote(name),
                                             method="HEAD")
            with urllib.request.urlopen(request, timeout=60):
                pass
    except urllib.error.HTTPError as error:
        return "%s: %d %s" % (urllib.parse.unquote(error.url.rsplit("/", 1)[-1]), error.code,
                              error.reason)
    except urllib.error.URLError as error:
        fail("the archive did not answer for the source of %s %s: %s" % (source, version, error))
    return ""


def fields(deb):
    names = ["Package", "Version", "Architecture", "Source"]
    values = {}
    for line in run(["dpkg-deb", "-f", deb, *names]).splitlines():
        key, _, value = line.partition(": ")
        values[key] = value.strip()
    # Source is left out when it is the package's own name and version, and carries the
    # version in parentheses when it differs from the package's (a binNMU).
    source, _, version = values.get("Source", values["Package"]).partition(" (")
    return {
        "package": values["Package"],
        "version": values["Version"],
        "architecture": values["Architecture"],
        "source": source,
        "source_version": version.rstrip(")") or values["Version"],
    }


def files_of(deb):
    """The regular files and symbolic links that the package unpacks, as tree paths."""
    names = []
    for line in run(["dpkg-deb", "-c", deb]).splitlines():
        mode, path = line.split()[0], line.split(None, 5)[5]
        if mode.startswith("d"):
            continue
        path = path.split(" -> ")[0]
        names.append(os.path.normpath(path.lstrip(".").lstrip("/")))
    return names


def relative_links(tree):
    """Points each symbolic link that names an absolute path at that path within the tree, as
    the linker (through the tree's linker scripts) and qemu look for them there."""
    for folder, dirs, names in os.walk(tree):
        for name in dirs + names:
            link = os.path.join(folder, name)
            if os.path.islink(link) and os.readlink(link).startswith("/"):
                target = os.path.join(tree, os.readlink(link).lstrip("/"))
                os.unlink(link)
                os.symlink(os.path.relpath(target, folder), link)


def make(arch, folder, pins):
    record_path = os.path.join(folder, RECORD)
    if os.path.exists(record_path):
        with open(record_path, encoding="utf-8") as file:
            record = json.load(file)
        if record.get("architecture") == arch and all(
                record["packages"].get(name, {}).get("version") == version
                for name, version in pins.items()):
            return record
    tree = os.path.join(folder, "tree")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(tree)
    with tempfile.TemporaryDirectory(dir=folder) as work:
        debs = os.path.join(work, "debs")
        os.makedirs(debs)
        packages, files = {}, {}
        fetched, passed_over = fetch(arch, pins, os.path.join(work, "apt"), debs)
        for deb in fetched:
            facts = fields(deb)
            with open(deb, "rb") as file:
                facts["sha256"] = hashlib.sha256(file.read()).hexdigest()
            facts["deb"] = os.path.basename(deb)
            packages[facts["package"]] = facts
            run(["dpkg-deb", "-x", deb, tree])
            for path in files_of(deb):
                files[path] = facts["package"]
    relative_links(tree)
    missing = set(PACKAGES) - set(packages)
    if missing:
        fail("apt-get fetched no %s for %s" % (", ".join(sorted(missing)), arch))
    record = {"architecture": arch, "packages": packages, "files": dict(sorted(files.items())),
              "glibc_passed_over": passed_over}
    with open(record_path + ".new", "w", encoding="utf-8") as file:
        json.dump(record, file, indent=1, sort_keys=True)
        file.write("\n")
    os.replace(record_path + ".new", record_path)  # the record last: a tree without one is redone
    return record


def pinned(arch):
    """The versions and digests that a rebuild must fetch for the architecture, if any."""
    path = os.environ.get("DIGIT_REPORT_SYSROOT_PINS")
    if not path:
        return {}
    with open(path, encoding="utf-8") as file:
        return json.load(file).get(arch, {})


def main(argv):
    if len(argv) < 3 or argv[1].startswith("-"):
        sys.exit(__doc__.split("usage: ", 1)[1].strip())
    pins = dict(pin.split("=", 1) for pin in argv[3:])
    digests = pinned(argv[1])
    pins.update({name: pin["version"] for name, pin in digests.items()})
    record = make(argv[1], os.path.abspath(argv[2]), pins)
    for name, pin in digests.items():
        got = record["packages"].get(name, {})
        if got.get("sha256") != pin["sha256"]:
            fail("%s %s for %s is not the .deb that the release was built from (SHA-256 %s, "
                 "not %s)" % (name, pin["version"], argv[1], got.get("sha256"), pin["sha256"]))


if __name__ == "__main__":
    main(sys.argv)

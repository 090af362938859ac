"""A failure that ends a release tool with one line that says what is wrong and what to do,
and the subprocesses that the tools run, whose failures end them the same way."""

import os
import subprocess
import sys
from typing import Callable, Mapping, NoReturn, Optional, Sequence

# The Debian package of each program that a tool runs, for the line that says it is missing.
PACKAGES = {"apt-get": "apt", "apt-cache": "apt", "dpkg-deb": "dpkg", "dpkg-query": "dpkg",
            "dpkg-source": "dpkg-dev", "node": "nodejs", "gpg": "gnupg", "git": "git",
            "cmake": "cmake", "sha256sum": "coreutils"}


class Failure(Exception):
    """What went wrong, in one line that says what to do about it."""


def _missing(program: str) -> Failure:
    package = PACKAGES.get(os.path.basename(program))
    return Failure("%s is not installed%s" % (
        program, " (Debian: apt-get install %s)" % package if package else ""))


def missing_module(module: str, package: str) -> Failure:
    """A Python module that a tool needs and this interpreter lacks, in one line that names the
    interpreter and Debian's package of the module: with another python3 first on PATH, the
    package may be installed for Debian's own, which the line then names."""
    debian_python = "/usr/bin/python3"
    elsewhere = os.path.realpath(sys.executable) != os.path.realpath(debian_python) and os.path.exists(debian_python)
    return Failure("%s has no module %s (Debian: apt-get install %s)%s" % (
        sys.executable, module, package, "; run it with %s, Debian's own python3" % debian_python
        if elsewhere else ""))


def run(command: Sequence[str], *, cwd: Optional[str] = None,
        env: Optional[Mapping[str, str]] = None, stdin: Optional[bytes] = None) -> bytes:
    """Runs the command and returns its standard output; a command that fails or cannot be
    found is a Failure that names it, with the end of what it wrote to standard error."""
    try:
        done = subprocess.run(list(command), cwd=cwd, env=env, input=stdin, capture_output=True,
                              check=False)
    except FileNotFoundError:
        raise _missing(command[0]) from None
    if done.returncode != 0:
        said = done.stderr.decode(errors="replace").strip().splitlines()[-20:]
        raise Failure("%s failed (exit status %d)%s" % (
            " ".join(command), done.returncode, ":\n  " + "\n  ".join(said) if said else ""))
    return done.stdout


def text(command: Sequence[str], *, cwd: Optional[str] = None,
         env: Optional[Mapping[str, str]] = None) -> str:
    """run(), with its output as text."""
    return run(command, cwd=cwd, env=env).decode()


def entry_point(tool: str, main: Callable[[list[str]], Optional[int]]) -> NoReturn:
    """Runs a tool's main on its arguments: a Failure ends it with "TOOL: message" and exit
    status 1, never a traceback."""
    try:
        status = main(sys.argv)
    except Failure as failure:
        print("%s: %s" % (tool, failure), file=sys.stderr)
        sys.exit(1)
    except KeyboardInterrupt:
        sys.exit(130)
    sys.exit(status or 0)

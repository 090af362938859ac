"""The licences of the Debian packages that a release names without having linked files of
theirs (the Debian package's shared libraries, the sysroots' .debs), by the Debian source that
built them, as SPDX expressions. The linked files' licences are the notices' components
(`notices.COMPONENTS`). The SBOMs take both from what the tools recorded."""

import re

from .errors import Failure

BY_SOURCE = [
    (r"glibc", "LGPL-2.1-or-later"),
    (r"gcc-[0-9]+", "GPL-3.0-or-later WITH GCC-exception-3.1"),
    (r"linux", "GPL-2.0-only WITH Linux-syscall-note"),
]


def of_source(package: str, source: str) -> str:
    """The licence of PACKAGE, built from the Debian source SOURCE."""
    for pattern, licence in BY_SOURCE:
        if re.fullmatch(pattern, source):
            return licence
    raise Failure("%s is built from the Debian source %s, whose licence is not known here" % (package, source))

"""Package URLs (purl), one form for the SBOMs and the provenance alike: the canonical form that
packageurl-js writes, which packaging/sbom/sbom.cjs holds every one of them to."""

from typing import Optional
from urllib.parse import quote

# What each part leaves as it is; everything else is percent-encoded.
_NAME = "~!()*._-"
_VERSION = "~!()*._-:+"
_QUALIFIER = "*._-"


def deb(name: str, version: str, architecture: str, distro: str) -> str:
    """A Debian package, for one architecture, of the Debian release that it came from
    (debian-12), as scanners match it against that release's security tracker."""
    return "pkg:deb/debian/%s@%s?arch=%s&distro=%s" % (
        quote(name, safe=_NAME), quote(version, safe=_VERSION), quote(architecture, safe=_QUALIFIER),
        quote(distro, safe=_QUALIFIER))


def npm(name: str, version: str) -> str:
    """An npm package, scoped (@scope/name) or not."""
    scope: Optional[str]
    scope, _, bare = name.rpartition("/")
    prefix = quote(scope, safe=_NAME) + "/" if scope else ""
    return "pkg:npm/%s%s@%s" % (prefix, quote(bare, safe=_NAME), quote(version, safe=_VERSION))

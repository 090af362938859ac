"""Package URLs in the canonical form that packageurl-js writes (these strings are its own), so
that the SBOMs, which packageurl-js reads back, and the provenance name a package alike."""

import pytest

from release_tools import purl


@pytest.mark.parametrize("made, expected", [
    (purl.deb("libc6-dev", "2.36-9+deb12u14", "arm64", "debian-12"),
     "pkg:deb/debian/libc6-dev@2.36-9+deb12u14?arch=arm64&distro=debian-12"),
    (purl.deb("libstdc++6", "1:12.2.0-14+deb12u1", "amd64", "debian-12"),
     "pkg:deb/debian/libstdc%2B%2B6@1:12.2.0-14+deb12u1?arch=amd64&distro=debian-12"),
    (purl.deb("wasi-libc", "0.0~git20220510.9886d3d-2", "all", "debian-13"),
     "pkg:deb/debian/wasi-libc@0.0~git20220510.9886d3d-2?arch=all&distro=debian-13"),
    (purl.npm("@xterm/xterm", "6.0.0"), "pkg:npm/%40xterm/xterm@6.0.0"),
    (purl.npm("@bjorn3/browser_wasi_shim", "0.4.2"), "pkg:npm/%40bjorn3/browser_wasi_shim@0.4.2"),
    (purl.npm("ajv", "8.17.1"), "pkg:npm/ajv@8.17.1"),
], ids=["plain", "epoch and plus", "tilde", "scoped", "underscore", "unscoped"])
def test_package_urls_are_packageurl_js_own(made: str, expected: str) -> None:
    assert made == expected

"""A tool's usual failures end in one line: a program that is not installed names its Debian
package, and one that fails names itself and what it said."""

import pytest

from release_tools import errors


def test_a_missing_program_names_the_package_to_install(monkeypatch: pytest.MonkeyPatch) -> None:
    with pytest.raises(errors.Failure) as failed:
        errors.run(["dpkg-deb-that-is-not-there"])
    assert str(failed.value) == "dpkg-deb-that-is-not-there is not installed"
    monkeypatch.setitem(errors.PACKAGES, "not-a-real-tool", "a-package")
    with pytest.raises(errors.Failure, match=r"not-a-real-tool is not installed \(Debian: apt-get install a-package\)"):
        errors.run(["not-a-real-tool"])


def test_a_failed_program_is_named_with_what_it_said() -> None:
    with pytest.raises(errors.Failure) as failed:
        errors.run(["sh", "-c", "echo first >&2; echo why >&2; exit 3"])
    assert str(failed.value) == "sh -c echo first >&2; echo why >&2; exit 3 failed (exit status 3):\n  first\n  why"

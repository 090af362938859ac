"""The bump writes the new version in every file that names the release, dates the unreleased
section, gives the Debian changelog an entry, keeps the tests' fixtures, and refuses a tree with
nothing to release or a version that is not newer, writing nothing."""

import os
import shutil
import subprocess
from typing import Any

import pytest

from release_tools import bump_version
from release_tools.errors import Failure
from release_tools.identity import ROOT

TREE = {
    "cmake/version.cmake": "# the newest release\nset(DIGIT_REPORT_RELEASED 1.2.0)\n",
    "CHANGELOG.md": ("# Changelog\n\n## [Unreleased]\n\n### Added\n\n- `--keys FILE`: the keys to check against. "
                     "More words\n  on a second line.\n- A bump command; it writes versions.\n\n"
                     "## [1.2.0] - 2026-12-20\n\n- Older: digit-report 1.2.0.\n"),
    "packaging/deb/changelog": ("digit-report (1.2.0) unstable; urgency=medium\n\n  * Older.\n\n"
                            " -- The digit-report authors <m@digit-report.invalid>  Sun, 20 Dec 2026 18:00:00 +0000\n"),
    "man/digit-report.1": '.TH DIGIT-REPORT 1 2026-12-20 "digit-report 1.2.0" "User Commands"\n.SH NAME\n',
    "README.md": "`apt install ./digit-report_1.2.0_amd64.deb`, `digit-report-1.2.0-web.tar.gz`, cmake 1.2.0\n",
    "SECURITY.md": "Only the newest release gets fixes: today, 1.2.0. Not 1.2.01.\n",
    "packaging/thing_test.py": 'FIXTURE = "digit-report-1.2.0-linux-x86_64.tar.gz"\n',
}


def _tree(root: Any) -> str:
    for name, text in TREE.items():
        os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
        with open(os.path.join(root, name), "w", encoding="utf-8") as file:
            file.write(text)
    subprocess.run(["git", "init", "-q", str(root)], check=True)
    subprocess.run(["git", "-C", str(root), "add", "."], check=True)
    return str(root)


def _read(root: str, name: str) -> str:
    with open(os.path.join(root, name), encoding="utf-8") as file:
        return file.read()


def test_a_bump_writes_the_version_everywhere_the_release_is_named(tmp_path: Any) -> None:
    root = _tree(tmp_path)
    assert bump_version.bump(root, "1.3.0", "2026-12-24") == sorted(
        ["CHANGELOG.md", "README.md", "SECURITY.md", "cmake/version.cmake", "man/digit-report.1", "packaging/deb/changelog"])
    assert _read(root, "cmake/version.cmake") == "# the newest release\nset(DIGIT_REPORT_RELEASED 1.3.0)\n"
    assert _read(root, "CHANGELOG.md").startswith("# Changelog\n\n## [1.3.0] - 2026-12-24\n\n### Added\n\n- `--keys")
    assert "## [1.2.0] - 2026-12-20\n\n- Older: digit-report 1.2.0.\n" in _read(root, "CHANGELOG.md")
    assert _read(root, "packaging/deb/changelog") == (
        "digit-report (1.3.0) unstable; urgency=medium\n\n"
        "  * --keys FILE: the keys to check against.\n  * A bump command.\n\n"
        " -- The digit-report authors <m@digit-report.invalid>  Thu, 24 Dec 2026 00:00:00 +0000\n\n"
        + TREE["packaging/deb/changelog"])
    assert _read(root, "man/digit-report.1").startswith('.TH DIGIT-REPORT 1 2026-12-24 "digit-report 1.3.0" ')
    assert _read(root, "README.md") == (
        "`apt install ./digit-report_1.3.0_amd64.deb`, `digit-report-1.3.0-web.tar.gz`, cmake 1.2.0\n")
    assert _read(root, "SECURITY.md") == "Only the newest release gets fixes: today, 1.3.0. Not 1.2.01.\n"
    assert _read(root, "packaging/thing_test.py") == TREE["packaging/thing_test.py"]


@pytest.mark.parametrize("version, changelog, said", [
    ("1.2.0", None, "1.2.0 is not newer than 1.2.0, the last release"),
    ("1.10", None, "1.10 is not a version MAJOR.MINOR.PATCH"),
    ("1.3.0", TREE["CHANGELOG.md"].replace("## [Unreleased]\n\n### Added\n\n- `--keys FILE`: the keys to check "
                                           "against. More words\n  on a second line.\n- A bump command; it writes "
                                           "versions.\n\n", ""),
     "CHANGELOG.md's top section is not ## \\[Unreleased\\]: there is nothing to release"),
    ("1.3.0", TREE["CHANGELOG.md"].replace("- `--keys", "`--keys").replace("- A bump", "A bump"),
     "CHANGELOG.md's \\[Unreleased\\] section has no entries"),
], ids=["not newer", "no version", "nothing unreleased", "an empty section"])
def test_a_bump_that_cannot_be_made_writes_nothing(tmp_path: Any, version: str, changelog: Any, said: str) -> None:
    root = _tree(tmp_path)
    if changelog is not None:
        with open(os.path.join(root, "CHANGELOG.md"), "w", encoding="utf-8") as file:
            file.write(changelog)
    before = {name: _read(root, name) for name in TREE}
    with pytest.raises(Failure, match=said):
        bump_version.bump(root, version, "2026-12-24")
    assert {name: _read(root, name) for name in TREE} == dict(before, **{"CHANGELOG.md": changelog or TREE["CHANGELOG.md"]})


def test_the_entry_point_runs_on_debians_python_whatever_path_says(tmp_path: Any) -> None:
    # A python3 of another kind first on PATH, without Debian's modules (pyenv, a venv): the
    # entry point names Debian's own, which has python3-debian, and the bump goes through.
    root = _tree(tmp_path / "tree")
    for folder in ("packaging/bin", "packaging/release_tools", "packaging/data"):
        shutil.copytree(os.path.join(ROOT, folder), os.path.join(root, folder), dirs_exist_ok=True,
                        ignore=shutil.ignore_patterns("__pycache__"))  # untracked: the bump leaves them be
    other = tmp_path / "other"
    other.mkdir()
    (other / "python3").write_text("#!/bin/sh\nexec /usr/bin/python3 -S \"$@\"\n")
    (other / "python3").chmod(0o755)
    environment = dict(os.environ, PATH="%s:%s" % (other, os.environ.get("PATH", "")))
    lacking = subprocess.run(["python3", "-c", "import debian"], env=environment, capture_output=True, timeout=60)
    assert lacking.returncode != 0  # the python3 first on PATH has no python3-debian
    done = subprocess.run([os.path.join(root, "packaging", "bin", "bump.py"), "1.3.0", "--date", "2026-12-24"],
                          env=environment, capture_output=True, timeout=60, check=False)
    assert (done.returncode, done.stderr) == (0, b""), done.stderr.decode()
    assert _read(root, "cmake/version.cmake") == "# the newest release\nset(DIGIT_REPORT_RELEASED 1.3.0)\n"

"""The npm packages that a release carries: every package that the locks install, optional ones
left out, each locked with its registry URL and integrity and checked against it, whether it
comes from the registry or from a folder; and the tar of them, which unpacks nothing else."""

import base64
import email.message
import hashlib
import io
import json
import os
import tarfile
import urllib.error
from typing import Any

import pytest

from release_tools import archives, npm
from release_tools.errors import Failure


def _integrity(data: bytes) -> str:
    return "sha512-" + base64.b64encode(hashlib.sha512(data).digest()).decode()


def _lock(path: str, **entries: Any) -> str:
    with open(path, "w", encoding="utf-8") as file:
        json.dump({"lockfileVersion": 3, "packages": {"": {"name": "x"}, **entries}}, file)
    return path


XTERM = {"version": "6.0.0", "resolved": npm.REGISTRY + "@xterm/xterm/-/xterm-6.0.0.tgz",
         "integrity": _integrity(b"xterm"), "license": "MIT"}
AJV = {"version": "8.17.1", "resolved": npm.REGISTRY + "ajv/-/ajv-8.17.1.tgz", "integrity": _integrity(b"ajv")}
FSEVENTS = {"version": "2.3.3", "optional": True, "integrity": _integrity(b"fsevents")}


def test_every_package_the_locks_install_is_gathered_once_and_checked(tmp_path: Any) -> None:
    locks = [_lock(str(tmp_path / "a.json"), **{"node_modules/@xterm/xterm": XTERM, "node_modules/fsevents": FSEVENTS}),
             _lock(str(tmp_path / "b.json"), **{"node_modules/ajv": AJV, "node_modules/x/node_modules/ajv": AJV})]
    served = {XTERM["resolved"]: b"xterm", AJV["resolved"]: b"ajv"}
    asked: list[str] = []

    def download(url: str) -> bytes:
        asked.append(url)
        return served[url]

    assert npm.gather(str(tmp_path / "out"), locks, download=download) == ["ajv-8.17.1.tgz", "xterm-xterm-6.0.0.tgz"]
    assert sorted(asked) == sorted(served)  # the optional one is not fetched, and ajv once
    assert (tmp_path / "out" / "xterm-xterm-6.0.0.tgz").read_bytes() == b"xterm"
    # From a folder of them, with no registry at all; a changed one is named.
    npm.gather(str(tmp_path / "again"), locks, str(tmp_path / "out"), download=lambda url: pytest.fail(url))
    (tmp_path / "out" / "ajv-8.17.1.tgz").write_bytes(b"not ajv")
    with pytest.raises(Failure, match="out/ajv-8.17.1.tgz is not ajv 8.17.1 as its lock's integrity names it"):
        npm.gather(str(tmp_path / "again"), locks, str(tmp_path / "out"))
    os.remove(tmp_path / "out" / "ajv-8.17.1.tgz")
    with pytest.raises(Failure, match="out holds no ajv-8.17.1.tgz"):
        npm.gather(str(tmp_path / "again"), locks, str(tmp_path / "out"))
    served[AJV["resolved"]] = b"another"
    with pytest.raises(Failure, match="ajv-8.17.1.tgz is not ajv 8.17.1"):
        npm.gather(str(tmp_path / "fetched"), locks, download=download)


def test_a_package_locked_without_its_registry_url_is_refused(tmp_path: Any) -> None:
    bare = dict(AJV)
    del bare["resolved"]
    with pytest.raises(Failure, match="locks ajv 8.17.1 without its registry URL and integrity"):
        npm.tarballs([_lock(str(tmp_path / "a.json"), **{"node_modules/ajv": bare})])


def test_the_projects_own_locks_name_every_package_by_registry_url_and_integrity() -> None:
    wanted = npm.tarballs(npm.LOCKS)
    assert "xterm-xterm-%s.tgz" % wanted["xterm-xterm-6.0.0.tgz"].version in wanted


def test_the_tar_holds_the_files_sorted_with_one_time_and_unpacks_nothing_else(tmp_path: Any) -> None:
    for name in ("b.tgz", "a.tgz"):
        (tmp_path / name).write_bytes(name.encode())
    out = str(tmp_path / "digit-report-1.2.0-npm.tar")
    archives.write(out, {name: str(tmp_path / name) for name in ("b.tgz", "a.tgz")}, 1700000000)
    with tarfile.open(out) as tar:
        assert [(m.name, m.mtime, m.uname) for m in tar.getmembers()] == [
            ("digit-report-1.2.0-npm/a.tgz", 1700000000, ""), ("digit-report-1.2.0-npm/b.tgz", 1700000000, "")]
    assert sorted(os.listdir(archives.extract(out, str(tmp_path / "x"), npm.is_tarball_name, "tarball"))) == [
        "a.tgz", "b.tgz"]
    with tarfile.open(str(tmp_path / "evil-npm.tar"), "w") as tar:
        link = tarfile.TarInfo("evil-npm/a.tgz")
        link.type, link.linkname = tarfile.SYMTYPE, "/etc/passwd"
        tar.addfile(link)
    with pytest.raises(Failure, match="holds evil-npm/a.tgz, which is no tarball"):
        archives.extract(str(tmp_path / "evil-npm.tar"), str(tmp_path / "y"), npm.is_tarball_name, "tarball")


def test_a_fetch_is_tried_again_and_its_fault_names_the_url(monkeypatch: Any) -> None:
    monkeypatch.setattr(npm, "PAUSE", 0)
    answers: list[Any] = [OSError("Temporary failure in name resolution"), io.BytesIO(b"the tarball")]

    def open_url(url: str, timeout: float) -> Any:
        answer = answers.pop(0)
        if isinstance(answer, Exception):
            raise answer
        return answer
    assert npm._download("https://registry.example/a.tgz", open_url) == b"the tarball"
    answers[:] = [OSError("Connection reset by peer")] * npm.TRIES
    with pytest.raises(Failure, match=r"^the registry did not serve https://registry.example/a.tgz after 3 tries: "
                                      r"Connection reset by peer$"):
        npm._download("https://registry.example/a.tgz", open_url)
    # A 404 is an answer, and is not asked again.
    answers[:] = [urllib.error.HTTPError("https://registry.example/b.tgz", 404, "Not Found", email.message.Message(),
                                         None)]
    with pytest.raises(Failure, match="did not serve https://registry.example/b.tgz: HTTP Error 404"):
        npm._download("https://registry.example/b.tgz", open_url)

"""The JSON files between the tools and their schemas: every committed one keeps its schema (the
table of platforms, the lock, the SBOM writer's fixtures), and a document that breaks one is
named in one line, with the file and the field."""

import glob
import subprocess
import sys
import json
import os
from typing import Any

import pytest

from release_tools import schemas
from release_tools.errors import Failure
from release_tools.identity import ROOT

FIXTURES = os.path.join(ROOT, "packaging", "sbom", "fixtures")
COMMITTED = [(schemas.PLATFORMS, os.path.join(ROOT, "packaging", "data", "platforms.json")),
             (schemas.LOCK, os.path.join(ROOT, "packaging", "data", "sysroot.lock.json")),
             (schemas.TAR_MANIFEST, os.path.join(FIXTURES, "npm.json")),
             (schemas.TAR_MANIFEST, os.path.join(FIXTURES, "sysroots.json"))]
for _name, _file in ((schemas.BUILD_RECORD, "build-record.json"), (schemas.PACKED, "packed.json"),
                     (schemas.FACTS, "third-party.json")):
    COMMITTED += [(_name, path) for path in sorted(glob.glob(os.path.join(FIXTURES, "*", _file)))]


def _load(path: str) -> Any:
    with open(path, encoding="utf-8") as file:
        return json.load(file)


@pytest.mark.parametrize("name, path", COMMITTED, ids=[os.path.relpath(path, ROOT) for _, path in COMMITTED])
def test_each_committed_document_keeps_its_schema(name: str, path: str) -> None:
    assert schemas.fault(name, path, _load(path)) is None


def test_each_schema_is_a_valid_schema_that_states_its_version_once() -> None:
    import jsonschema
    for path in sorted(glob.glob(os.path.join(schemas.FOLDER, "*.schema.json"))):
        name = os.path.basename(path)[: -len(".schema.json")]
        jsonschema.Draft202012Validator.check_schema(schemas.load(name))
    assert [schemas.version(name) for name in (schemas.BUILD_RECORD, schemas.PACKED, schemas.FACTS,
                                               schemas.TAR_MANIFEST, schemas.PLATFORMS)] == [3, 2, 2, 2, 2]


def _platforms(**change: Any) -> Any:
    document = _load(os.path.join(ROOT, "packaging", "data", "platforms.json"))
    document["platforms"][1].update(change)
    return document


def _lock(**change: Any) -> Any:
    document = _load(os.path.join(ROOT, "packaging", "data", "sysroot.lock.json"))
    document["13"]["arm64"]["libc6"].update(change)
    return document


@pytest.mark.parametrize("name, document, said", [
    (schemas.PLATFORMS, [], "F has no schema, and this tree reads schema 2"),
    (schemas.PLATFORMS, {"schema": "1", "platforms": []}, 'F is of schema "1", and this tree reads schema 2'),
    (schemas.PLATFORMS, _platforms(debian="14"), "F: platforms[linux-x86_64].debian: '14' is not one of ['12', '13']"),
    (schemas.PLATFORMS, _platforms(triple=None), "F: platforms[linux-x86_64].triple: None is not of type 'string'"),
    (schemas.LOCK, _lock(sha256="0"), "F: 13.arm64.libc6.sha256: '0' does not match '^[0-9a-f]{64}$'"),
    (schemas.LOCK, _lock(deb="../../libc6.deb"), "F: 13.arm64.libc6.deb: '../../libc6.deb' does not match '^[^/]+\\\\.deb$'"),
    (schemas.LOCK, {"13": dict(_lock()["13"], Arm64={})}, "F: 13: 'Arm64' does not match '^[a-z][a-z0-9]*$'"),
], ids=["not an object", "a version of another type", "an unknown Debian, named by its row", "a field of another type",
        "a digest that is none", "a .deb that is a path", "an architecture that is no Debian name"])
def test_a_document_that_breaks_its_schema_is_named_in_one_line(name: str, document: Any, said: str) -> None:
    assert schemas.fault(name, "F", document) == said


def test_a_file_that_is_missing_or_no_json_is_named_with_its_remedy(tmp_path: Any) -> None:
    path = str(tmp_path / "packed.json")
    with pytest.raises(Failure, match="^not packed$"):
        schemas.read(schemas.PACKED, path, "not packed", "pack it again")
    (tmp_path / "packed.json").write_text("{")
    with pytest.raises(Failure, match="packed.json cannot be read: Expecting property name"):
        schemas.read(schemas.PACKED, path, "not packed", "pack it again")
    (tmp_path / "packed.json").write_text('{"schema": 2}')
    with pytest.raises(Failure, match="packed.json has no artifact: pack it again$"):
        schemas.read(schemas.PACKED, path, "not packed", "pack it again")


def test_the_archive_readme_is_written_where_python3_jsonschema_is_not(tmp_path: Any) -> None:
    # Every build writes it, the Quick start's on a machine with only the README's packages.
    script = os.path.join(ROOT, "packaging", "bin", "archive_readme.py")
    blocked = ("import os, runpy, sys; sys.modules['jsonschema'] = None; sys.argv = sys.argv[1:]; "
               "sys.path.insert(0, os.path.dirname(sys.argv[0])); runpy.run_path(sys.argv[0], run_name='__main__')")
    done = subprocess.run([sys.executable, "-c", blocked, script, "linux", "1.2.0", "digit-report-1.2.0-linux-x86_64",
                           str(tmp_path / "README.md"), "dev"], capture_output=True, text=True, timeout=60, check=False,
                          cwd=str(tmp_path))
    assert (done.returncode, done.stderr) == (0, "")
    assert (tmp_path / "README.md").read_text().startswith("# digit-report")

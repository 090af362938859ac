"""A build's record and what its pack recorded: what the release reads from them, and the one
line that says what to do where one, a field of it, or the artifact it names is missing, or
the artifact is not the file that was packed."""

import hashlib
import json
import os
from typing import Any

import pytest

from release_tools import record
from release_tools.errors import Failure

RECORD: record.Record = {"schema": 3, "preset": "linux-armv7", "version": "1.2.0", "package": "TGZ",
                          "compiler": {"path": "", "version": "", "package": ""}, "toolchain": [], "sysroot": None,
          "installed": {}, "shared": {}, "environment": {}, "distro": "debian-12"}
NAME = "digit-report-1.2.0-linux-armv7.tar.gz"


def _packed(name: str, data: bytes) -> dict[str, Any]:
    return {"schema": 2, "artifact": {"name": name, "sha256": hashlib.sha256(data).hexdigest(),
                                      "sha512": hashlib.sha512(data).hexdigest()},
            "program": None, "control": None}


def test_the_artifact_is_the_file_that_the_pack_recorded_with_its_sum(tmp_path: Any) -> None:
    build = str(tmp_path / "linux-armv7")
    with pytest.raises(Failure, match="has no build record: configure it with its preset"):
        record.artifact(build)
    os.makedirs(build)
    record.write(build, RECORD)
    with pytest.raises(Failure, match=r"linux-armv7 has not been packed: build and pack the preset first "
                                      r"\(cmake --workflow --preset linux-armv7\)"):
        record.artifact(build)
    with open(os.path.join(build, "packed.json"), "w", encoding="utf-8") as file:
        json.dump(_packed(NAME, b"archive"), file)
    with pytest.raises(Failure, match=r"%s is missing: build and pack the preset first" % NAME):
        record.artifact(build)
    (tmp_path / "linux-armv7" / NAME).write_bytes(b"archive")
    (tmp_path / "linux-armv7" / (NAME + ".sha256")).write_bytes(b"")
    assert record.artifact(build) == os.path.join(build, NAME)
    (tmp_path / "linux-armv7" / NAME).write_bytes(b"another archive")
    with pytest.raises(Failure, match="is not the file that was packed: its SHA-256 is not the one"):
        record.artifact(build)


@pytest.mark.parametrize("written, said", [
    (dict(RECORD, schema=2), "build-record.json is of schema 2, and this tree reads schema 3: configure it again"),
    ({k: v for k, v in RECORD.items() if k != "sysroot"}, "build-record.json has no sysroot: configure it again"),
], ids=["another schema", "a field missing"])
def test_a_record_of_another_schema_or_without_a_field_is_named(tmp_path: Any, written: dict[str, Any],
                                                                said: str) -> None:
    (tmp_path / "build-record.json").write_text(json.dumps(written))
    with pytest.raises(Failure, match=said):
        record.read(str(tmp_path))


@pytest.mark.parametrize("written, said", [
    ({"schema": 1, "artifact": NAME, "sha256": "0" * 64}, "packed.json is of schema 1, and this tree reads schema 2: pack it again"),
    ({k: v for k, v in _packed(NAME, b"").items() if k != "program"}, "packed.json has no program: pack it again"),
    (dict(_packed(NAME, b""), artifact={"name": NAME}), "packed.json has no artifact.sha256: pack it again"),
], ids=["another schema", "a field missing", "a digest missing"])
def test_a_pack_record_of_another_schema_or_without_a_field_is_named(tmp_path: Any, written: dict[str, Any],
                                                                     said: str) -> None:
    (tmp_path / "packed.json").write_text(json.dumps(written))
    with pytest.raises(Failure, match=said):
        record.packed(str(tmp_path))

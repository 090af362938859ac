"""A build's record: what the release reads from it, and the one line that says what to do where
it, or the artifact it names, is missing."""

import json
import os
from typing import Any

import pytest

from release_tools import record
from release_tools.errors import Failure


def test_the_artifact_is_the_one_the_record_names_with_its_sum(tmp_path: Any) -> None:
    build = str(tmp_path / "linux-armv7")
    with pytest.raises(Failure, match="has no build record: configure it with its preset"):
        record.artifact(build)
    os.makedirs(build)
    record.write(build, {"preset": "linux-armv7", "artifact": "digit-report-1.2.0-linux-armv7.tar.gz",
                         "version": "1.2.0"})
    with pytest.raises(Failure, match=r"digit-report-1.2.0-linux-armv7.tar.gz is missing: build and pack the "
                                      r"preset first \(cmake --workflow --preset linux-armv7\)"):
        record.artifact(build)
    for name in ("digit-report-1.2.0-linux-armv7.tar.gz", "digit-report-1.2.0-linux-armv7.tar.gz.sha256"):
        (tmp_path / "linux-armv7" / name).write_bytes(b"")
    assert record.artifact(build) == os.path.join(build, "digit-report-1.2.0-linux-armv7.tar.gz")
    with open(os.path.join(build, "build-record.json"), encoding="utf-8") as file:
        assert json.load(file)["version"] == "1.2.0"

"""verify-release's faults, on a small release folder: a file that SHA256SUMS lists and lacks or
whose digest differs, an SBOM that names another digest, an artifact that the provenance does
not cover, and the one line that the tool ends with."""

import hashlib
import json
import os
import subprocess
import sys
from typing import Any

from release_tools import verify

ARTIFACT = "digit-report-1.2.0-linux-x86_64.tar.gz"


def _release(folder: str, sbom_digest: str = "", covered: bool = True) -> dict[str, str]:
    with open(os.path.join(folder, ARTIFACT), "wb") as file:
        file.write(b"archive")
    digest = hashlib.sha256(b"archive").hexdigest()
    with open(os.path.join(folder, ARTIFACT + ".cdx.json"), "w", encoding="utf-8") as file:
        json.dump({"metadata": {"component": {"hashes": [{"alg": "SHA-256", "content": sbom_digest or digest}]}}},
                  file)
    with open(os.path.join(folder, "digit-report-1.2.0.intoto.jsonl"), "w", encoding="utf-8") as file:
        json.dump({"subject": [{"name": ARTIFACT, "digest": {"sha256": digest}}] if covered else []}, file)
    names = [ARTIFACT, ARTIFACT + ".cdx.json", "digit-report-1.2.0.intoto.jsonl"]
    sums = {}
    for name in names:
        with open(os.path.join(folder, name), "rb") as file:
            sums[name] = hashlib.sha256(file.read()).hexdigest()
    with open(os.path.join(folder, "SHA256SUMS"), "w", encoding="utf-8") as file:
        file.write("".join("%s  %s\n" % (sums[name], name) for name in names))
    return sums


def test_a_whole_release_has_no_fault(tmp_path: Any) -> None:
    _release(str(tmp_path))
    checks = verify.Checks()
    listed = verify.check_sums(str(tmp_path), checks)
    assert verify.check_sboms_and_provenance(str(tmp_path), listed, checks) is not None
    assert checks.faults == []


def test_each_fault_names_its_file(tmp_path: Any) -> None:
    folder = str(tmp_path)
    _release(folder, sbom_digest="0" * 64, covered=False)
    with open(os.path.join(folder, ARTIFACT), "ab") as file:
        file.write(b"changed")
    with open(os.path.join(folder, "SHA256SUMS"), "a", encoding="utf-8") as file:
        file.write("%s  sources/glibc_2.36.orig.tar.xz\n" % ("1" * 64))
    checks = verify.Checks()
    listed = verify.check_sums(folder, checks)
    verify.check_sboms_and_provenance(folder, listed, checks)
    assert checks.faults == [
        ARTIFACT + ": its SHA-256 is not the one that SHA256SUMS lists",
        "sources/glibc_2.36.orig.tar.xz: listed in SHA256SUMS, but missing",
        "%s.cdx.json: does not name the SHA-256 of %s" % (ARTIFACT, ARTIFACT),
        "digit-report-1.2.0.intoto.jsonl: the provenance does not cover it by its SHA-256"]


def test_the_tool_ends_with_one_line_that_counts_the_faults(tmp_path: Any) -> None:
    script = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "verify-release")
    _release(str(tmp_path), covered=False)
    done = subprocess.run([sys.executable, script, str(tmp_path), "--unsigned"], capture_output=True,
                          timeout=60, check=False)
    assert done.returncode == 1
    assert done.stdout.decode().splitlines()[-1] == "verify-release: 1 fault"
    missing = subprocess.run([sys.executable, script, os.path.join(str(tmp_path), "none")],
                             capture_output=True, timeout=60, check=False)
    assert missing.returncode == 1
    assert missing.stderr.decode().strip().endswith("holds no SHA256SUMS")

"""The notices on small link maps and facts: which files it takes from each linker's map and
from a sysroot in the build folder, which package and which source it names for each, what the
notices say, and that a file that no package accounts for stops it with the file's name."""

import json
import os
import subprocess
import sys
from typing import Any, Optional

import pytest

from release_tools import notices, record, record_test
from release_tools.errors import Failure

# The shapes that GNU ld and lld write, with the program's own files among them.
GNU_LD_MAP = """\
Archive member included to satisfy reference by file (symbol)

/usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/libc.a(printf.o)
                              CMakeFiles/digit-report.dir/src/main.cc.o (printf)
/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a(ios_init.o)
                              libdigit_walk.a(digit_walk.cc.o) (std::ios_base::Init)
LOAD /usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/rcrt1.o
LOAD CMakeFiles/digit-report.dir/src/main.cc.o
LOAD libdigit_walk.a
LOAD /usr/lib/x86_64-linux-gnu/libm.a
{build}/libextra.a(extra.o)
 .text          0x0000000000001000       0x26 /usr/lib/gcc/x86_64-linux-gnu/12/crtbeginS.o
"""
LLD_MAP = """\
    Addr      Off     Size Out     In      Symbol
       -      80c       1c         /usr/lib/wasm32-wasi/crt1-command.o:(_start)
       -      828       d1         CMakeFiles/digit-report.dir/src/main.cc.obj:(__original_main)
       -      b55      10d         /usr/lib/wasm32-wasi/libc++.a(string.cpp.o):(_ZNSt3__212basic)
       -      c62       dc         /usr/lib/wasm32-wasi/libc.a(fwrite.o):(fwrite)
"""


@pytest.mark.parametrize("text, expected", [
    (GNU_LD_MAP, {
        "/usr/lib/x86_64-linux-gnu/libc.a": {"printf.o"},
        "/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a": {"ios_init.o"},
        "/usr/lib/x86_64-linux-gnu/rcrt1.o": set(),
        "/usr/lib/gcc/x86_64-linux-gnu/12/crtbeginS.o": set(),
    }),
    (LLD_MAP, {
        "/usr/lib/wasm32-wasi/crt1-command.o": set(),
        "/usr/lib/wasm32-wasi/libc++.a": {"string.cpp.o"},
        "/usr/lib/wasm32-wasi/libc.a": {"fwrite.o"},
    }),
], ids=["GNU ld", "lld"])
def test_takes_the_toolchain_files_that_went_into_the_program(tmp_path: Any, text: str,
                                                               expected: dict[str, set[str]]) -> None:
    build = str(tmp_path)
    assert notices.linked_files(text.format(build=build), build) == expected


def _sysroot(tmp_path: Any) -> tuple[str, str]:
    sysroot = os.path.join(str(tmp_path), "sysroot")
    library = os.path.join(sysroot, "tree", "usr", "lib", "x-linux-gnu")
    os.makedirs(library)
    for name in ("libc.a", "stray.o"):
        open(os.path.join(library, name), "w").close()
    libc6_dev = {"package": "libc6-dev", "version": "2.36-9+deb12u15", "architecture": "armhf",
                 "source": "glibc", "source_version": "2.36-9+deb12u15", "sha256": "0" * 64}
    with open(os.path.join(sysroot, "record.json"), "w", encoding="utf-8") as record:
        json.dump({"architecture": "armhf", "packages": {"libc6-dev": libc6_dev},
                   "files": {"usr/lib/x-linux-gnu/libc.a": "libc6-dev"}}, record)
    return sysroot, library


def test_a_sysroot_file_is_named_by_the_record_and_one_it_lacks_stops_it(tmp_path: Any) -> None:
    sysroot, library = _sysroot(tmp_path)
    packages = notices.Packages(sysroot)
    linked = notices.linked_files("%s/libc.a(printf.o)\nLOAD %s/stray.o\nLOAD %s/main.o\n"
                                  % (library, library, tmp_path), str(tmp_path), packages.tree)
    assert set(linked) == {os.path.join(library, "libc.a"), os.path.join(library, "stray.o")}
    name, facts = packages.of(os.path.join(library, "libc.a"))
    assert (name, facts["version"], facts["architecture"], facts["source"], facts["origin"]) == \
        ("libc6-dev", "2.36-9+deb12u15", "armhf", "glibc", "sysroot")
    with pytest.raises(Failure, match="stray.o"):
        packages.of(os.path.join(library, "stray.o"))
    # The package's facts are the build record's, where it names the sysroot's packages.
    locked: Any = {"libc6-dev": dict(libc6_dev_of(sysroot), version="2.36-9+deb12u16", source_version="2.36-9+deb12u16")}
    name, facts = notices.Packages(sysroot, locked).of(os.path.join(library, "libc.a"))
    assert (name, facts["version"], facts["source_version"]) == ("libc6-dev", "2.36-9+deb12u16", "2.36-9+deb12u16")


def libc6_dev_of(sysroot: str) -> dict[str, str]:
    with open(os.path.join(sysroot, "record.json"), encoding="utf-8") as file:
        found: dict[str, str] = json.load(file)["packages"]["libc6-dev"]
    return found


def _facts(package: str, source: str, version: str, built_using: str = "") -> Any:
    return {"package": package, "source": source, "source_version": version, "built_using": built_using}


CROSS_GLIBC = "binutils (= 2.40-2), linux (= 6.1.4-1), gcc-12 (= 12.2.0-14), glibc (= 2.36-8)"


@pytest.mark.parametrize("component, facts, expected", [
    (notices.GLIBC, _facts("libc6-dev", "glibc", "2.36-9+deb12u14"), ("glibc", "2.36-9+deb12u14")),
    (notices.GLIBC, _facts("libc6-dev-riscv64-cross", "cross-toolchain-base-ports", "62", CROSS_GLIBC),
     ("glibc", "2.36-8")),
    ("GCC runtime (libstdc++, libgcc, libgcc_eh, crt files)",
     _facts("libstdc++-12-dev-riscv64-cross", "gcc-12-cross-ports", "12", "gcc-12 (= 12.2.0-13)"),
     ("gcc-12", "12.2.0-13")),
    ("GCC runtime for mingw-w64 (libstdc++, libgcc, libgcc_eh, crt files)",
     _facts("g++-mingw-w64-x86-64-posix", "gcc-mingw-w64", "25.2", "gcc-12 (= 12.2.0-14+deb12u1)"),
     ("gcc-12", "12.2.0-14+deb12u1")),
    ("mingw-w64 C runtime and import libraries", _facts("mingw-w64-x86-64-dev", "mingw-w64", "10.0.0-3"),
     ("mingw-w64", "10.0.0-3")),
], ids=lambda value: value["package"] if isinstance(value, dict) else None)
def test_the_source_named_is_the_one_that_built_the_files(component: str, facts: Any,
                                                          expected: tuple[str, str]) -> None:
    assert notices.real_source(component, facts) == expected


def test_a_cross_package_that_names_no_real_source_is_never_given_as_one() -> None:
    with pytest.raises(Failure, match="libc6-dev-armhf-cross repackages"):
        notices.real_source(notices.GLIBC, _facts("libc6-dev-armhf-cross", "cross-toolchain-base", "66"))


def _installed(package: str) -> Any:
    return {"package": package.split(":")[0], "version": "12.2.0-14+deb12u1", "architecture": "amd64",
            "source": "gcc-12", "source_version": "12.2.0-14+deb12u1", "built_using": "",
            "copyright": "/usr/share/doc/%s/copyright" % package.split(":")[0], "origin": "dpkg"}


def _owned(path: str) -> Optional[str]:
    return "libstdc++-12-dev:amd64" if path.startswith("/usr/lib/gcc/") else None


def test_facts_name_each_package_once_per_component_with_debian_as_supplier(tmp_path: Any) -> None:
    sysroot, library = _sysroot(tmp_path)
    packages = notices.Packages(sysroot, owner=_owned, facts=_installed)
    files: dict[str, set[str]] = {os.path.join(library, "libc.a"): {"printf.o"}, "/usr/lib/gcc/x/12/libstdc++.a": {"a.o"},
             "/usr/lib/gcc/x/12/libsupc++.a": set()}
    entries = notices.facts_of(files, packages, {"sysroot": "debian-13", "dpkg": "debian-12"}.__getitem__)
    assert [(e["component"], e["package"], e["files"]) for e in entries] == [
        ("GCC runtime (libstdc++, libgcc, libgcc_eh, crt files)", "libstdc++-12-dev",
         ["libstdc++.a", "libsupc++.a"]),
        (notices.GLIBC, "libc6-dev", ["libc.a"])]
    assert {e["supplier"] for e in entries} == {"Debian"}
    assert entries[1]["deb_sha256"] == "0" * 64 and "deb_sha256" not in entries[0]
    assert entries[1]["spdx"] == "LGPL-2.1-or-later"
    # Each package's URL names the Debian release that it came from: the sysroot's, or the machine's.
    assert [e["purl"].rsplit("distro=", 1)[1] for e in entries] == ["debian-12", "debian-13"]
    with pytest.raises(Failure, match="no Debian package owns /opt/libvendor.a"):
        packages.of("/opt/libvendor.a")


def test_the_notices_name_the_sources_and_the_relink_for_the_c_library() -> None:
    entry: Any = {"component": notices.GLIBC, "licence": "LGPL-2.1-or-later", "spdx": "LGPL-2.1-or-later",
             "common_licences": ["LGPL-2.1"], "package": "libc6-dev", "version": "2.36-9+deb12u14",
             "architecture": "arm64", "source": "glibc", "source_version": "2.36-9+deb12u14",
             "supplier": "Debian", "origin": "sysroot", "copyright": "/tree/copyright", "files": ["libc.a"]}
    text = notices.render({"schema": 1, "packages": [entry], "texts": {}}, "digit-report-1.2.0.tar.gz", "linux-aarch64",
                          "digit-report-1.2.0-sysroots.tar", "13", read=lambda path: "the text of %s\n" % path)
    for said in ["* GNU C Library (glibc)\n  Licence: LGPL-2.1-or-later",
                 "  Debian package: libc6-dev 2.36-9+deb12u14 (arm64)\n  Linked files: libc.a",
                 "`apt-get source glibc=2.36-9+deb12u14`",
                 "glibc 2.36-9+deb12u14, as its .dsc file",
                 # The sysroots' .debs are named before the workflow, which takes no -D.
                 "    tar -xzf digit-report-1.2.0.tar.gz\n    cd digit-report-1.2.0\n"
                 "    tar -xf ../digit-report-1.2.0-sysroots.tar\n"
                 "    export DIGIT_REPORT_DEBS=$PWD/digit-report-1.2.0-sysroots\n"
                 "    cmake --workflow --preset linux-aarch64\n",
                 "    cmake --preset linux-aarch64 -DDIGIT_REPORT_RELINK_PREFIX=PREFIX\n"
                 "    cmake --build --preset linux-aarch64\n",
                 "The relinked program is\nbuild/linux-aarch64/digit-report, and its link map",
                 "is build/linux-aarch64/digit-report.map.",
                 "the text of /tree/copyright", "/usr/share/common-licenses/LGPL-2.1",
                 # Where the commands run as written, and the form for any other Debian.
                 "They run as written on Debian 13, the release this program is built on, with",
                 "From any other Debian, packaging/bin/build runs the same builds in a Debian 13\n"
                 "made for them, with the same packages: in the unpacked source, with the\n"
                 "sysroots' packages unpacked and DIGIT_REPORT_DEBS exported as above,\n\n"
                 "    packaging/bin/build linux-aarch64\n"
                 "    packaging/bin/build linux-aarch64 --build-only -- -DDIGIT_REPORT_RELINK_PREFIX=PREFIX\n",
                 "in build/env-debian-13: about 5 GB of disk, and"]:
        assert said in text
    # A program linked from the machine's own C library has no sysroot to make.
    native_entry: Any = dict(entry, origin="dpkg")
    native = notices.render({"schema": 1, "packages": [native_entry], "texts": {}}, "digit-report-1.2.0.tar.gz",
                            "linux-x86_64", "digit-report-1.2.0-sysroots.tar", read=lambda path: "")
    assert "-DDIGIT_REPORT_RELINK_PREFIX=PREFIX" in native and "sysroots" not in native
    assert "    cd digit-report-1.2.0\n    cmake --workflow --preset linux-x86_64\n" in native


def test_a_file_that_no_package_owns_stops_the_tool_with_one_line(tmp_path: Any) -> None:
    map_path = os.path.join(str(tmp_path), "program.map")
    with open(map_path, "w", encoding="utf-8") as map_file:
        map_file.write("/opt/vendor/lib/libvendor.a(vendor.o)\n")
    record.write(str(tmp_path), record_test.RECORD)
    script = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "bin", "notices.py")
    done = subprocess.run([sys.executable, script, "facts", "--map", map_path, "--build-dir", str(tmp_path),
                           "--output", os.path.join(str(tmp_path), "facts.json")],
                          capture_output=True, timeout=60, check=False)
    assert done.returncode == 1
    assert done.stderr.decode() == \
        "notices: no Debian package owns /opt/vendor/lib/libvendor.a, which the program is linked with\n"
    assert not os.path.exists(os.path.join(str(tmp_path), "facts.json"))


def test_a_copyright_file_changed_between_the_link_and_the_pack_stops_the_notices(tmp_path: Any) -> None:
    copyright_file = tmp_path / "copyright"
    copyright_file.write_text("Copyright the authors\n", encoding="utf-8")
    entries: list[Any] = [{"copyright": str(copyright_file), "common_licences": []}]
    recorded = notices.texts_of(entries)
    assert notices.changed_texts(recorded) == []
    facts = tmp_path / "third-party.json"
    facts.write_text(json.dumps({"schema": 2, "packages": [], "texts": recorded}), encoding="utf-8")
    copyright_file.write_text("Copyright someone else\n", encoding="utf-8")
    assert notices.changed_texts(recorded) == [str(copyright_file)]
    script = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(notices.__file__))), "bin", "notices.py")
    done = subprocess.run([sys.executable, script, "render", "--facts", str(facts), "--source-archive", "s.tar.gz",
                           "--preset", "linux-x86_64", "--version", "1.2.0", "--output", str(tmp_path / "NOTICES")],
                          capture_output=True, text=True, timeout=60, check=False)
    assert (done.returncode, done.stderr) == (
        1, "notices: %s changed between the link and the pack: build the program again\n" % copyright_file)
    assert not (tmp_path / "NOTICES").exists()


@pytest.mark.parametrize("written, said", [
    ({"schema": 2, "packages": []}, "third-party.json has no texts: link the program again"),
    ({"packages": [], "texts": {}}, "third-party.json has no schema, and this tree reads schema 2: link the program again"),
], ids=["a field missing", "no schema"])
def test_facts_of_another_schema_or_without_a_field_are_named(tmp_path: Any, written: dict[str, Any], said: str) -> None:
    (tmp_path / "third-party.json").write_text(json.dumps(written), encoding="utf-8")
    with pytest.raises(Failure, match=said):
        notices.read_facts(str(tmp_path / "third-party.json"))

"""packaging/notices.py on small link maps: which files it takes from each linker's map and
from a sysroot in the build folder, which package and which source it names for each, and
that a file that no package accounts for stops it with the file's name."""

import importlib.util
import json
import os
import subprocess
import sys
import tempfile
import unittest

import results

SOURCE_DIR = os.environ.get("SOURCE_DIR", "")
SCRIPT = os.path.join(SOURCE_DIR, "packaging", "notices.py")
_spec = importlib.util.spec_from_file_location("notices", SCRIPT)
notices = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(notices)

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


def _linked(text, build_dir, tree=None):
    with tempfile.NamedTemporaryFile("w", suffix=".map", delete=False) as map_file:
        map_file.write(text.format(build=build_dir))
    try:
        return notices.linked_files(map_file.name, build_dir, tree)
    finally:
        os.unlink(map_file.name)


class notices_test(unittest.TestCase):
    def test_takes_the_toolchain_files_that_went_into_the_program(self):
        with tempfile.TemporaryDirectory() as build_dir:
            cases = [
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
            ]
            for text, expected in cases:
                with self.subTest(text.split("\n", 1)[0]):
                    self.assertEqual(_linked(text, build_dir), expected)

    def test_a_file_that_no_package_owns_stops_it_with_its_name(self):
        with tempfile.TemporaryDirectory() as work:
            map_path = os.path.join(work, "program.map")
            with open(map_path, "w", encoding="utf-8") as map_file:
                map_file.write("/opt/vendor/lib/libvendor.a(vendor.o)\n")
            done = subprocess.run(
                [sys.executable, SCRIPT, "facts", "--map", map_path, "--build-dir", work,
                 "--output", os.path.join(work, "facts.json")],
                capture_output=True, timeout=60, check=False)
            self.assertNotEqual(done.returncode, 0)
            self.assertIn(b"/opt/vendor/lib/libvendor.a", done.stderr)
            self.assertFalse(os.path.exists(os.path.join(work, "facts.json")))

    def test_a_sysroot_file_is_named_by_the_record_and_one_it_lacks_stops_it(self):
        with tempfile.TemporaryDirectory() as build_dir:
            sysroot = os.path.join(build_dir, "sysroot")
            library = os.path.join(sysroot, "tree", "usr", "lib", "x-linux-gnu")
            os.makedirs(library)
            for name in ("libc.a", "stray.o"):
                open(os.path.join(library, name), "w").close()
            libc6_dev = {"package": "libc6-dev", "version": "2.36-9+deb12u15",
                         "architecture": "armhf", "source": "glibc",
                         "source_version": "2.36-9+deb12u15", "sha256": "0" * 64}
            with open(os.path.join(sysroot, "record.json"), "w", encoding="utf-8") as record:
                json.dump({"architecture": "armhf", "packages": {"libc6-dev": libc6_dev},
                           "files": {"usr/lib/x-linux-gnu/libc.a": "libc6-dev"}}, record)
            packages = notices.Packages(sysroot)
            linked = _linked("%s/libc.a(printf.o)\nLOAD %s/stray.o\n" % (library, library)
                             + "LOAD {build}/main.o\n", build_dir, packages.tree)
            self.assertEqual(set(linked), {os.path.join(library, "libc.a"),
                                           os.path.join(library, "stray.o")})
            name, facts = packages.of(os.path.join(library, "libc.a"))
            self.assertEqual((name, facts["version"], facts["architecture"], facts["source"]),
                             ("libc6-dev", "2.36-9+deb12u15", "armhf", "glibc"))
            with self.assertRaises(SystemExit) as stopped:
                packages.of(os.path.join(library, "stray.o"))
            self.assertIn("stray.o", str(stopped.exception))

    def test_the_source_named_is_the_one_that_built_the_files(self):
        def facts(package, source, version, built_using=""):
            return {"package": package, "source": source, "source_version": version,
                    "built_using": built_using}

        cross_glibc = "binutils (= 2.40-2), linux (= 6.1.4-1), gcc-12 (= 12.2.0-14), glibc (= 2.36-8)"
        cases = [
            (notices.GLIBC, facts("libc6-dev", "glibc", "2.36-9+deb12u14"),
             ("glibc", "2.36-9+deb12u14")),
            (notices.GLIBC, facts("libc6-dev-riscv64-cross", "cross-toolchain-base-ports", "62",
                                  cross_glibc), ("glibc", "2.36-8")),
            ("GCC runtime (libstdc++, libgcc, libgcc_eh, crt files)",
             facts("libstdc++-12-dev-riscv64-cross", "gcc-12-cross-ports", "12",
                   "gcc-12 (= 12.2.0-13)"), ("gcc-12", "12.2.0-13")),
            ("GCC runtime for mingw-w64 (libstdc++, libgcc, libgcc_eh, crt files)",
             facts("g++-mingw-w64-x86-64-posix", "gcc-mingw-w64", "25.2",
                   "gcc-12 (= 12.2.0-14+deb12u1)"), ("gcc-12", "12.2.0-14+deb12u1")),
            ("mingw-w64 C runtime and import libraries",
             facts("mingw-w64-x86-64-dev", "mingw-w64", "10.0.0-3"), ("mingw-w64", "10.0.0-3")),
        ]
        for component, package, expected in cases:
            with self.subTest(package["package"]):
                self.assertEqual(notices.real_source(component, package), expected)
        # A cross package that names no real source is never given as one.
        with self.assertRaises(SystemExit):
            notices.real_source(notices.GLIBC, facts("libc6-dev-armhf-cross",
                                                     "cross-toolchain-base", "66"))


if __name__ == "__main__":
    results.main()

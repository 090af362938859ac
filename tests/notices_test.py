"""packaging/notices.py on small link maps: which files it takes from each linker's map, and
that a file no Debian package owns stops it with the file's name."""

import importlib.util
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


def _linked(text, build_dir):
    with tempfile.NamedTemporaryFile("w", suffix=".map", delete=False) as map_file:
        map_file.write(text.format(build=build_dir))
    try:
        return notices.linked_files(map_file.name, build_dir)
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
                [sys.executable, SCRIPT, "--map", map_path, "--build-dir", work,
                 "--source-archive", "digit-report-0.tar.gz", "--preset", "x",
                 "--output", os.path.join(work, "notices.txt")],
                capture_output=True, timeout=60, check=False)
            self.assertNotEqual(done.returncode, 0)
            self.assertIn(b"/opt/vendor/lib/libvendor.a", done.stderr)
            self.assertFalse(os.path.exists(os.path.join(work, "notices.txt")))


if __name__ == "__main__":
    results.main()

"""Starts digit-report once, before every other test, and ignores what that run writes.

An emulator may do slow work of its own on its first start: wine makes its prefix, which takes
seconds. Done here, it stays out of the deadlines of the tests that time the program. A native
build has no emulator, and this run is then only a first look at the program.
"""

import subprocess
import sys

from harness import COMMAND

# A first start of wine, which creates its prefix, takes several seconds.
done = subprocess.run(COMMAND, input=b"1\n1\n", capture_output=True, timeout=100, check=False)
print("%s: exit status %d" % (" ".join(COMMAND), done.returncode))
sys.exit(0 if done.returncode == 0 else 1)

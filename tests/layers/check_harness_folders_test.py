#!/usr/bin/env python3
"""The harness check over a small tree of its own: clean as planted, and
failing on each kind of misplaced harness with the file named."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_harness_folders.py")

# A core area with its test, a fixture only tests include, a registered
# test source, and a harness in tests/support/.
CLEAN_TREE = {
    "shared_native/a/a.cpp": '#include "a/a.h"\n',
    "shared_native/a/a.h": "",
    "shared_native/a/a_test.cpp": '#include "a/a.h"\n#include "a/a_fixture.h"\n#include "support/server.h"\n',
    "shared_native/a/a_fixture.h": '#include "support/server.h"\n',
    "shared_native/a/seed.cpp": '#include "a/a_fixture.h"\n',
    "shared_native/a/CMakeLists.txt": "target_sources(zenthra_objs PRIVATE a.cpp)\nzenthra_add_tests(\n  seed.cpp\n  a_test.cpp)\n",
    "zenthra/tests/binding_test.cpp": '#include "support/server.h"\n',
    "zenthra/tests/test_support.h": '#include "support/event_loop_wait.h"\n',
    "host/player/player.cpp": '#include "player.h"\n',
    "host/player/player.h": "",
    "tests/support/server.h": "",
    "tests/host_support/player/media_fixtures.h": "",
}


def run(root):
    done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout


class HarnessFolders(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="harness_folders_")
        for path, text in CLEAN_TREE.items():
            self.write(path, text)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "a") as f:
            f.write(text)

    def test_the_repository_and_the_clean_tree_pass(self):
        for root in (os.path.normpath(os.path.join(HERE, "..", "..")), self.root):
            code, out = run(root)
            self.assertEqual(code, 0, root + ":\n" + out)

    def test_each_misplaced_harness_fails_with_its_place_named(self):
        cases = [
            ("a harness folder in the core", "shared_native/testing/server.h", "",
             "shared_native/testing: a harness folder in a shipped tree"),
            ("a support folder in the host", "host/player/player_support/spy.h", "",
             "host/player/player_support: a harness folder in a shipped tree"),
            ("a shipped source names a shared harness", "host/player/player.cpp", '#include "support/server.h"\n',
             "host/player/player.cpp: a shipped file includes the test harness support/server.h"),
            ("a header the shipped code includes names a tree's harness", "host/player/player.h",
             '#include "host_support/player/media_fixtures.h"\n',
             "host/player/player.h: a shipped file includes the test harness host_support/player/media_fixtures.h"),
            ("a fixture a shipped source includes too", "shared_native/a/a.cpp", '#include "a/a_fixture.h"\n',
             "shared_native/a/a_fixture.h: a shipped file includes the test harness support/server.h"),
            ("an old testing/ spelling", "ui/utils/logger.cpp", '#include "testing/event_loop_wait.h"\n',
             "ui/utils/logger.cpp: a shipped file includes the test harness testing/event_loop_wait.h"),
        ]
        for name, path, text, expected in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                self.write(path, text)
                code, out = run(self.root)
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)


if __name__ == "__main__":
    unittest.main()

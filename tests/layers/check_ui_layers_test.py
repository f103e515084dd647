#!/usr/bin/env python3
"""The layer check over a copy of ui/: clean as it stands, and failing on each
kind of wrong include planted in the copy."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_ui_layers.py")
UI = os.path.normpath(os.path.join(HERE, "..", "..", "ui"))


def run(root):
    done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout


class UiLayers(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ui_layers_")
        self.ui = os.path.join(self.dir, "ui")
        shutil.copytree(UI, self.ui, ignore=shutil.ignore_patterns("*.txt", "*.cmake", "*.html", "*.png"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def plant(self, path, text):
        full = os.path.join(self.ui, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "a") as f:
            f.write(text)

    def test_the_tree_as_it_stands_passes(self):
        code, out = run(self.ui)
        self.assertEqual(code, 0, out)

    def test_each_wrong_include_fails_with_its_file_named(self):
        cases = [
            ("a record reaches up to a screen", "records/xchannel.cpp", '#include "home/main_home_page.h"\n',
             "records/xchannel.cpp: includes home/main_home_page.h, which is in a higher layer (ground -> features)"),
            ("a state service reaches up to the catalogue", "state/globals.cpp", '#include "catalog/catalog_window.h"\n',
             "state/globals.cpp: includes catalog/catalog_window.h, which is in a higher layer (state -> services)"),
            ("a shared widget reaches up to a screen", "widgets/dialog_frame.cpp", '#include "guide/guide.h"\n',
             "widgets/dialog_frame.cpp: includes guide/guide.h, which is in a higher layer (widgets -> features)"),
            ("a screen reaches up to the window's composition", "guide/guide.cpp",
             '#include "app/shell_mount.h"\n',
             "guide/guide.cpp: includes app/shell_mount.h, which is in a higher layer (features -> app)"),
            ("a shipped file names a test harness", "utils/logger.cpp", '#include "ui_support/shell_fixture.h"\n',
             "utils/logger.cpp: a shipped file includes the test harness ui_support/shell_fixture.h"),
        ]
        for name, path, line, expected in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                self.assertTrue(os.path.exists(os.path.join(self.ui, path)), path)
                self.plant(path, line)
                code, out = run(self.ui)
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)

    def test_a_harness_in_the_shipped_tree_and_a_circle_fail(self):
        self.plant("guide/testing/guide_fakes.h", "#pragma once\n")
        self.plant("guide/a.h", '#pragma once\n#include "guide/b.h"\n')
        self.plant("guide/b.h", '#pragma once\n#include "guide/a.h"\n')
        code, out = run(self.ui)
        self.assertEqual(code, 1, out)
        self.assertIn("guide/testing/guide_fakes.h: a test harness in the shipped tree", out)
        self.assertRegex(out, r"include circle: guide/(a|b)\.h -> guide/(a|b)\.h -> guide/(a|b)\.h")

    def test_a_test_may_include_any_layer(self):
        self.plant("records/xchannel_test.cpp", '#include "app/shell_mount.h"\n#include "ui_support/shell_fixture.h"\n')
        code, out = run(self.ui)
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""The layer check over a copy of ui/: clean as it stands, and failing on each
kind of wrong include planted in the copy; the features layer's order and the
folder graph over small trees of their own."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_ui_layers.py")
UI = os.path.normpath(os.path.join(HERE, "..", "..", "ui"))


def run(root, *options):
    done = subprocess.run([sys.executable, CHECK, *options, root], capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout


def layer_lines(floors=""):
    """ui/layers.txt's layer lines without its floors, the features' line
    followed by `floors` (indented lines)."""
    with open(os.path.join(UI, "layers.txt")) as f:
        lines = [line for line in f if line[:1].isalpha()]
    return "".join(line + (floors if line.startswith("features") else "") for line in lines)


def small_tree(files, floors=""):
    """A ui/ of its own: {path: [the paths it includes]}, with the layers of
    ui/layers.txt and only the features' floors that `floors` writes."""
    root = tempfile.mkdtemp(prefix="ui_layers_small_")
    with open(os.path.join(root, "layers.txt"), "w") as f:
        f.write(layer_lines(floors))
    for path, includes in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w") as f:
            f.write("".join(f'#include "{name}"\n' for name in includes))
    return root


# A shell over two screens and a port, put together by app/.
CLEAN = {
    "app/window.cpp": ["home/shell.h", "guide/guide.h"],
    "home/shell.h": ["guide/guide.h", "ports/screens.h"],
    "guide/guide.h": ["ports/screens.h", "search/search.h"],
    "search/search.h": ["records/channel.h"],
    "ports/screens.h": [],
    "records/channel.h": [],
}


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


class FeatureOrder(unittest.TestCase):
    def check(self, files, floors=""):
        root = small_tree(files, floors)
        try:
            return run(root)
        finally:
            shutil.rmtree(root, ignore_errors=True)

    def test_each_fault_of_the_features_order_fails_named_once(self):
        cases = [
            ("two screen folders include each other",
             {"guide/guide.cpp": ["search/search.h"], "search/search.cpp": ["guide/guide.h"]},
             "folder circle: guide -> search -> guide"),
            ("a longer circle of screen folders",
             {"search/search.cpp": ["browse/browse.h"], "browse/browse.cpp": ["guide/guide.h"],
              "guide/guide.cpp": ["search/search.h"]},
             "folder circle: browse -> guide -> search -> browse"),
            ("two folders of a lower layer include each other",
             {"state/a.cpp": ["stores/b.h"], "stores/b.cpp": ["state/a.h"]},
             "folder circle: state -> stores -> state"),
            ("a screen reaches the shell (its circle with the shell is that one fault)",
             {"guide/guide.cpp": ["home/shell.h"]},
             "guide/guide.cpp: includes home/shell.h, in the shell's folder, which only app/ includes"),
        ]
        for name, planted, expected in cases:
            with self.subTest(name):
                files = {**CLEAN, **planted}
                for included in {n for names in planted.values() for n in names}:
                    files.setdefault(included, [])
                code, out = self.check(files)
                self.assertEqual(code, 1, out)
                faults = out.splitlines()[:-1]
                self.assertEqual(faults, [expected], out)

    def test_an_include_up_the_features_floors_fails(self):
        floors = "  low  search\n  mid  guide\n  top  home\n"
        cases = [
            ("a lower floor reaches up", {"search/search.cpp": ["guide/guide.h"]},
             ["search/search.cpp: includes guide/guide.h, which is on a higher floor of features (low -> mid)"]),
            # browse/ is on no floor, so on the top one: below it, none may include it.
            ("a folder on no floor stands on the top floor", {"guide/guide.cpp": ["browse/browse.h"]},
             ["guide/guide.cpp: includes browse/browse.h, which is on a higher floor of features (mid -> top)"]),
            ("a floor names a folder of another layer", {},
             ["layers.txt: the floor low of features names records, a folder of ground"]),
        ]
        for name, planted, expected in cases:
            with self.subTest(name):
                files = {**CLEAN, **planted}
                for included in {n for names in planted.values() for n in names}:
                    files.setdefault(included, [])
                written = floors.replace("search", "search records") if "another layer" in name else floors
                code, out = self.check(files, written)
                self.assertEqual(code, 1, out)
                self.assertEqual(out.splitlines()[:-1], expected, out)
        # The floors kept pass, and the graph names each folder's floor.
        root = small_tree({**CLEAN, "browse/browse.cpp": ["guide/guide.h"]}, floors)
        try:
            self.assertEqual(run(root)[0], 0)
            code, out = run(root, "--graph")
        finally:
            shutil.rmtree(root, ignore_errors=True)
        lines = [" ".join(line.split()) for line in out.splitlines()]
        for expected in ["search features low", "guide features mid", "browse features top", "guide -> search 1"]:
            self.assertIn(expected, lines, out)

    def test_the_order_kept_passes(self):
        # Tests include any folder, the shell's too, and count in no circle.
        files = {**CLEAN, "guide/guide_test.cpp": ["home/shell.h", "app/window.cpp"],
                 "home/shell_test.cpp": ["search/search.h"]}
        code, out = self.check(files)
        self.assertEqual(code, 0, out)

    def test_the_graph_names_each_folder_s_layer_and_counts_each_edge(self):
        files = {**CLEAN, "guide/guide.cpp": ["guide/guide.h", "search/search.h", "records/channel.h"],
                 "guide/guide_test.cpp": ["home/shell.h"], "search/search.cpp": ["app/window.h"], "app/window.h": []}
        root = small_tree(files)
        try:
            code, out = run(root, "--graph")
        finally:
            shutil.rmtree(root, ignore_errors=True)
        self.assertEqual(code, 0, out)
        lines = [" ".join(line.split()) for line in out.splitlines()]
        for expected in ["home features", "ports ground", "app app", "records ground",
                         "guide -> search 2", "guide -> records 1", "home -> guide 1", "app -> home 1",
                         "search -> app 1 UP",
                         "6 folders, 9 folder edges, 1 up-include(s), 0 two-way pair(s)"]:
            self.assertIn(expected, lines, out)
        self.assertNotIn("guide -> home 1", lines, "a test's include is no edge")


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""The link check over three tiny layer archives that the test compiles:
clean while every use runs down or across, failing with the object, the
demangled symbol and the defining layer for a use that runs up.

Usage: check_ui_link_layers_test.py CXX AR NM"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_ui_link_layers.py")
CXX, AR, NM = "c++", "ar", "nm"

SOURCES = {
    "ground": {"money.cpp": "namespace ground { int cents(int e) { return e * 100; } }\n"},
    # state uses ground (down) and its own layer (across).
    "state": {"purse.cpp": "namespace ground { int cents(int); }\n"
                           "namespace state { int own(); int purse() { return ground::cents(2) + own(); } }\n",
              "own.cpp": "namespace state { int own() { return 1; } }\n"},
    "features": {"screen.cpp": "namespace state { int purse(); }\nint screen() { return state::purse(); }\n"},
}


class LinkLayers(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ui_link_layers_")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def archives(self, sources):
        layers = []
        for layer, files in sources.items():
            objects = []
            for name, text in files.items():
                source = os.path.join(self.dir, layer + "_" + name)
                with open(source, "w") as f:
                    f.write(text)
                objects.append(source + ".o")
                subprocess.run([CXX, "-c", "-fPIC", source, "-o", objects[-1]], check=True)
            archive = os.path.join(self.dir, f"libapp_{layer}.a")
            subprocess.run([AR, "qc", archive] + objects, check=True)
            layers.append(f"{layer}={archive}")
        return layers

    def run_check(self, layers):
        done = subprocess.run([sys.executable, CHECK, "--nm", NM] + layers,
                              capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout

    def test_uses_down_and_across_pass(self):
        code, out = self.run_check(self.archives(SOURCES))
        self.assertEqual(code, 0, out)

    def test_a_use_of_a_higher_layer_fails_with_object_symbol_and_layer(self):
        sources = {layer: dict(files) for layer, files in SOURCES.items()}
        # The ground layer calls a member that a screen defines (what a
        # header of a lower layer can declare and a higher layer fill).
        sources["ground"]["rule.cpp"] = ("namespace shell { struct Hook { Hook(int); }; }\n"
                                         "void make_hook() { shell::Hook hook(3); }\n")
        sources["features"]["hook.cpp"] = "namespace shell { struct Hook { Hook(int); }; Hook::Hook(int) {} }\n"
        code, out = self.run_check(self.archives(sources))
        self.assertEqual(code, 1, out)
        self.assertIn("libapp_ground.a(ground_rule.cpp.o): uses shell::Hook::Hook(int), "
                      "which the features layer defines (ground -> features)", out)
        # The downward uses beside it are not faults.
        self.assertEqual(out.count("layer defines"), 1, out)


if __name__ == "__main__":
    if len(sys.argv) >= 4:
        CXX, AR, NM = sys.argv[1:4]
        del sys.argv[1:4]
    unittest.main()

#!/usr/bin/env python3
"""Test harnesses stay out of the shipped folders.

A harness used by one tree's tests lives in tests/<tree>_support/ (the UI's
in tests/ui_support/, the core's in tests/core_support/, the host's in
tests/host_support/); one shared by the deliverables lives in tests/support/.
So no folder named testing, support or *_support sits under a shipped folder
(shared_native, toolkit, host, ui, zenthra, plex_provider), and no shipped
file includes a harness header ("support/...", "<tree>_support/...", or
anything under a testing/ folder).

A file of a shipped folder is a test file when it is a *_test.cpp, lies in a
tests/ or testdata/ folder, is a source the core's areas register with
zenthra_add_tests(), or is a header that only test files include. Every other
file ships.

Usage: check_harness_folders.py REPO_ROOT
Prints one line per fault and exits 1 when there is any.
"""
import os
import re
import sys

SHIPPED = ("shared_native", "toolkit", "host", "ui", "zenthra", "plex_provider")
SOURCE_ENDINGS = (".cpp", ".h", ".hpp", ".cc")
SKIPPED_FOLDERS = {"node_modules", ".git", "build"}
TEST_FOLDERS = {"tests", "testdata"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
HARNESS_INCLUDE = re.compile(r"^([a-z]+_)?support/|(^|/)testing/")
REGISTERED_TESTS = re.compile(r"zenthra_add_tests\(([^)]*)\)")


def is_harness_folder(name):
    return name in ("testing", "support") or name.endswith("_support")


def shipped_files(root):
    """(relative paths of the shipped folders' sources, harness folders found)."""
    files, folders = [], []
    for top in SHIPPED:
        for folder, subfolders, names in os.walk(os.path.join(root, top)):
            subfolders[:] = sorted(d for d in subfolders if d not in SKIPPED_FOLDERS)
            rel = os.path.relpath(folder, root)
            # A harness folder is one fault; what it holds is not looked at again.
            folders += [os.path.join(rel, d) for d in subfolders if is_harness_folder(d)]
            subfolders[:] = [d for d in subfolders if not is_harness_folder(d)]
            files += [os.path.join(rel, n) for n in names if n.endswith(SOURCE_ENDINGS)]
    return files, folders


def registered_tests(root):
    """The sources the core's areas hand to zenthra_add_tests()."""
    found = set()
    for folder, subfolders, names in os.walk(os.path.join(root, "shared_native")):
        subfolders[:] = [d for d in subfolders if d not in SKIPPED_FOLDERS]
        if "CMakeLists.txt" not in names:
            continue
        with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
            for block in REGISTERED_TESTS.findall(f.read()):
                for source in block.split():
                    found.add(os.path.relpath(os.path.join(folder, source), root))
    return found


def includes_of(root, files):
    out = {}
    for path in files:
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            out[path] = INCLUDE.findall(f.read())
    return out


def check(root):
    files, folders = shipped_files(root)
    faults = [f"{d}: a harness folder in a shipped tree (its place is tests/support/ or tests/<tree>_support/)"
              for d in folders]
    includes = includes_of(root, files)

    # Which shipped file an include names: the one beside the includer, or
    # any whose path ends with the spelling.
    by_suffix = {}
    for path in files:
        parts = path.split(os.sep)
        for i in range(len(parts)):
            by_suffix.setdefault("/".join(parts[i:]), []).append(path)
    includers = {}
    for path, names in includes.items():
        here = os.path.dirname(path)
        for name in names:
            beside = os.path.normpath(os.path.join(here, name))
            for target in ([beside] if beside in includes else by_suffix.get(name, [])):
                includers.setdefault(target, set()).add(path)

    registered = registered_tests(root)
    tests = {p for p in files
             if p.endswith("_test.cpp") or p in registered or TEST_FOLDERS & set(p.split(os.sep)[:-1])}
    grew = True
    while grew:
        grew = False
        for path in files:
            if path in tests or path.endswith(".cpp"):
                continue
            who = includers.get(path)
            if who and who <= tests:
                tests.add(path)
                grew = True

    for path in files:
        if path in tests:
            continue
        for name in includes[path]:
            if HARNESS_INCLUDE.search(name):
                faults.append(f"{path}: a shipped file includes the test harness {name}")
    return faults


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    faults = check(os.path.abspath(sys.argv[1]))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The UI library's include directions.

ui/ is built in layers, named with their folders in ui/layers.txt (lowest
first; the build reads the same file): a file may include its own layer and
the ones below it, never one above. A folder that no line names belongs to
the layer whose line says "*" (the features).

Tests (*_test.cpp) may include anything; the test harnesses live in
tests/ui_support/ and no shipped file names them. No two files include each
other, directly or round a circle.

Usage: check_ui_layers.py [UI_DIR]   (exit 1 and one line per fault)
"""
import os
import re
import sys

LAYERS_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ui", "layers.txt")


def read_layers(path=LAYERS_FILE):
    """[(layer, folders or None for "every folder no other line names")], lowest first."""
    layers = []
    for line in open(path):
        fields = line.split()
        if not fields or line.startswith("#"):
            continue
        name, folders = fields[0], fields[1:]
        layers.append((name, None if folders == ["*"] else set(folders)))
    return layers


LAYERS = read_layers()
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(folder):
    for rank, (name, folders) in enumerate(LAYERS):
        if folders is not None and folder in folders:
            return rank, name
    rest = [rank for rank, (_, folders) in enumerate(LAYERS) if folders is None][0]
    return rest, LAYERS[rest][0]


def scan(root):
    files = {}
    for directory, _, names in os.walk(root):
        for name in names:
            if name.endswith((".h", ".cpp")):
                path = os.path.relpath(os.path.join(directory, name), root)
                files[path] = open(os.path.join(directory, name), errors="replace").read()
    return files


def check(root):
    files = scan(root)
    faults = []
    graph = {}
    for path, text in sorted(files.items()):
        folder = path.split("/")[0] if "/" in path else "."
        if "/testing/" in "/" + path or path.startswith("testing/"):
            faults.append(f"{path}: a test harness in the shipped tree (its place is tests/ui_support/)")
        is_test = path.endswith("_test.cpp")
        graph[path] = []
        for name in INCLUDE.findall(text):
            if name.startswith("ui_support/") and not is_test:
                faults.append(f"{path}: a shipped file includes the test harness {name}")
                continue
            target = name if name in files else None
            if target is None:
                continue
            graph[path].append(target)
            if is_test:
                continue
            to_folder = target.split("/")[0]
            mine, my_layer = layer_of(folder)
            theirs, their_layer = layer_of(to_folder)
            if theirs > mine:
                faults.append(f"{path}: includes {target}, which is in a higher layer ({my_layer} -> {their_layer})")
    faults += circles(graph)
    return faults


def circles(graph):
    """Every include circle, named once by its files."""
    found, state, stack = [], {}, []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in graph.get(node, []):
            if state.get(nxt) == 1:
                loop = stack[stack.index(nxt):] + [nxt]
                found.append("include circle: " + " -> ".join(loop))
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = 2

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in state:
            visit(node)
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "ui")
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include fault(s) in {os.path.normpath(root)}")
        return 1
    print("ui/: every include runs down or across, and none runs round a circle")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The UI library's include directions.

ui/ is built in layers, named with their folders in ui/layers.txt (lowest
first; the build reads the same file): a file may include its own layer and
the ones below it, never one above. A folder that no line names belongs to
the layer whose line says "*" (the features).

A layer may be cut into floors, the indented lines below its own (lowest
first; the build ignores them): a folder may include its own floor and the
ones below it, never one above. A folder of that layer that no floor names
stands on its top floor. A root with a layers.txt of its own is checked
against that file, any other against ui/layers.txt.

Inside a layer the folders are in order too: no two folders include each
other, directly or round a longer circle of folders (each circle named once,
by its folders). The shell's folder (home/) is reached from app/ only: no
other screen folder includes it (screens reach the shell through ports/).
Circles of folders are looked for without the includes that are faults
already (up a layer, into the shell).

Tests (*_test.cpp) may include anything and count in no folder's includes;
the test harnesses live in tests/ui_support/ and no shipped file names them.
No two files include each other, directly or round a circle.

Usage: check_ui_layers.py [UI_DIR]           exit 1 and one line per fault
       check_ui_layers.py --graph [UI_DIR]   the folder-level include graph of
           the shipped files: every folder with its layer, every folder edge
           with its count of includes (up-layer and two-way edges marked),
           and a summary line
"""
import os
import re
import sys

LAYERS_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ui", "layers.txt")


def read_layers(path=LAYERS_FILE):
    """([(layer, folders or None for "every folder no other line names")], lowest first,
    {layer: [(floor, folders)], lowest first})."""
    layers, floors = [], {}
    for line in open(path):
        fields = line.split()
        if not fields or fields[0].startswith("#"):
            continue
        name, folders = fields[0], fields[1:]
        if line[0].isspace() and layers:
            floors.setdefault(layers[-1][0], []).append((name, set(folders)))
        else:
            layers.append((name, None if folders == ["*"] else set(folders)))
    return layers, floors


LAYERS, FLOORS = read_layers()


def use_layers(root):
    global LAYERS, FLOORS
    own = os.path.join(root, "layers.txt")
    LAYERS, FLOORS = read_layers(own if os.path.exists(own) else LAYERS_FILE)
SHELL = "home"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(folder):
    for rank, (name, folders) in enumerate(LAYERS):
        if folders is not None and folder in folders:
            return rank, name
    rest = [rank for rank, (_, folders) in enumerate(LAYERS) if folders is None][0]
    return rest, LAYERS[rest][0]


def floor_of(folder):
    """(rank, name) of `folder`'s floor in its layer; (0, "") in a layer without floors."""
    floors = FLOORS.get(layer_of(folder)[1], [])
    if not floors:
        return 0, ""
    for rank, (name, folders) in enumerate(floors):
        if folder in folders:
            return rank, name
    return len(floors) - 1, floors[-1][0]


def floor_faults():
    """Floors that name a folder of another layer's line, or one folder twice."""
    faults, seen = [], {}
    for layer, floors in sorted(FLOORS.items()):
        for floor, folders in floors:
            for folder in sorted(folders):
                if layer_of(folder)[1] != layer:
                    faults.append(f"layers.txt: the floor {floor} of {layer} names {folder}, "
                                  f"a folder of {layer_of(folder)[1]}")
                elif folder in seen:
                    faults.append(f"layers.txt: {folder} stands on two floors ({seen[folder]}, {floor})")
                seen.setdefault(folder, floor)
    return faults


def rank_of(folder):
    """The folder's layer and floor, comparable: higher is above."""
    return layer_of(folder)[0], floor_of(folder)[0]


def folder_of(path):
    return path.split("/")[0] if "/" in path else "."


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
    faults = floor_faults()
    graph = {}
    folders = {}  # folder -> the folders it includes, but for the includes that are faults already
    features = layer_of(SHELL)[0]
    for path, text in sorted(files.items()):
        folder = folder_of(path)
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
            to_folder = folder_of(target)
            mine, my_layer = layer_of(folder)
            theirs, their_layer = layer_of(to_folder)
            if theirs > mine:
                faults.append(f"{path}: includes {target}, which is in a higher layer ({my_layer} -> {their_layer})")
            elif to_folder == SHELL and folder != SHELL and mine == features:
                faults.append(f"{path}: includes {target}, in the shell's folder, which only app/ includes")
            elif theirs == mine and floor_of(to_folder)[0] > floor_of(folder)[0]:
                faults.append(f"{path}: includes {target}, which is on a higher floor of {my_layer} "
                              f"({floor_of(folder)[1]} -> {floor_of(to_folder)[1]})")
            elif to_folder != folder:
                folders.setdefault(folder, set()).add(to_folder)
    faults += circles(graph)
    faults += circles({folder: sorted(to) for folder, to in folders.items()}, "folder circle")
    return faults


def circles(graph, kind="include circle"):
    """Every circle of `graph`, named once by its nodes."""
    found, state, stack = [], {}, []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in graph.get(node, []):
            if state.get(nxt) == 1:
                loop = stack[stack.index(nxt):]
                first = loop.index(min(loop))  # named from its first node, wherever the walk came in
                loop = loop[first:] + loop[:first]
                found.append(f"{kind}: " + " -> ".join(loop + loop[:1]))
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = 2

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in state:
            visit(node)
    return found


def folder_edges(files):
    """The shipped files' includes between folders: {(from, to): count}."""
    edges = {}
    for path, text in files.items():
        if path.endswith("_test.cpp"):
            continue
        for name in INCLUDE.findall(text):
            if name in files and folder_of(name) != folder_of(path):
                edge = (folder_of(path), folder_of(name))
                edges[edge] = edges.get(edge, 0) + 1
    return edges


def print_graph(root):
    files = scan(root)
    edges = folder_edges(files)
    names = sorted({folder_of(path) for path in files})
    print("folder          layer")
    for name in names:
        floor = floor_of(name)[1]
        print(f"  {name:14}{layer_of(name)[1]}" + (f" {floor}" if floor else ""))
    print("edge                             includes")
    up = two_way = 0
    for (a, b), count in sorted(edges.items()):
        marks = []
        if rank_of(b) > rank_of(a):
            marks.append("UP")
            up += count
        if (b, a) in edges:
            marks.append("TWO-WAY")
            two_way += 1
        print(f"  {a:14} -> {b:14}{count:5}  {' '.join(marks)}".rstrip())
    print(f"{len(names)} folders, {len(edges)} folder edges, {up} up-include(s), {two_way // 2} two-way pair(s)")


def main():
    args = sys.argv[1:]
    graph = "--graph" in args
    args = [arg for arg in args if arg != "--graph"]
    root = args[0] if args else os.path.join(os.path.dirname(__file__), "..", "..", "ui")
    use_layers(root)
    if graph:
        print_graph(root)
        return 0
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include fault(s) in {os.path.normpath(root)}")
        return 1
    print(f"{os.path.basename(os.path.normpath(root))}/: every include runs down or across, none runs round a "
          "circle of files or folders, and only app/ includes the shell's folder")
    return 0


if __name__ == "__main__":
    sys.exit(main())

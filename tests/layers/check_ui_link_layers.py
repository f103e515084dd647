#!/usr/bin/env python3
"""The UI library's link directions.

Each layer of ui/ (ui/layers.txt) is built as a static library that links the
one below it. The linker takes a use of a higher layer's symbol from one
archive to another without a word, so this check reads the archives with nm:
every symbol that a layer's objects leave undefined and that one of the
layers' archives defines must be defined in that layer or a lower one.

Usage: check_ui_link_layers.py [--nm NM] LAYER=ARCHIVE...   (lowest first;
exit 1 and one line per fault)

An object of a unity batch (cmake/orvel_unity.cmake) holds several sources:
its fault names the batch and, when the batch file lies where that module
writes it, the batch's sources that spell the symbol's name.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

# nm -P -A: "archive[member]: name type [value size]"
POSIX_LINE = re.compile(r"^(?P<archive>.*)\[(?P<member>[^\]]+)\]: (?P<name>\S+) (?P<type>\S)(?: .*)?$")
UNDEFINED = {"U", "w", "v"}
BATCH_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def symbols(nm, archive):
    """(member, name, type) for every symbol of the archive's objects."""
    done = subprocess.run([nm, "-P", "-A", archive], capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"{nm} failed on {archive}: {done.stderr.strip()}")
    for line in done.stdout.splitlines():
        match = POSIX_LINE.match(line)
        if match:
            yield match["member"], match["name"], match["type"]


def is_defined(kind):
    # Upper case: a global definition (W and V weak ones); u: GNU unique.
    return kind == "u" or (kind.isupper() and kind not in UNDEFINED)


def demangler(nm):
    beside = os.path.join(os.path.dirname(nm), "c++filt")
    tool = beside if os.path.exists(beside) else shutil.which("c++filt")

    def demangle(names):
        if not tool or not names:
            return {name: name for name in names}
        done = subprocess.run([tool], input="\n".join(names) + "\n", capture_output=True, text=True)
        plain = done.stdout.splitlines()
        if done.returncode != 0 or len(plain) != len(names):
            return {name: name for name in names}
        return dict(zip(names, plain))

    return demangle


def batch_sources(archive, member, symbol):
    """The sources of a unity batch object that spell the symbol's last name."""
    target = os.path.basename(archive)
    target = re.sub(r"^lib|\.a$", "", target)
    batch = os.path.join(os.path.dirname(archive), "unity", target, re.sub(r"\.o$", "", member))
    if not os.path.exists(batch):
        return []
    base = symbol.split("(")[0].split("<")[0]
    word = re.split(r"::|\s", base)[-1].lstrip("~")
    found = []
    for include in BATCH_INCLUDE.findall(open(batch, errors="replace").read()):
        path = os.path.normpath(os.path.join(os.path.dirname(batch), include))
        try:
            text = open(path, errors="replace").read()
        except OSError:
            continue
        if word and re.search(r"\b" + re.escape(word) + r"\b", text):
            found.append(path.split(os.sep + "ui" + os.sep)[-1])
    return found


def check(nm, layers):
    """layers: [(name, archive)], lowest first. One line per fault."""
    defined_in = {}  # symbol -> lowest rank that defines it
    uses = []  # (rank, archive, member, symbol)
    for rank, (_, archive) in enumerate(layers):
        for member, name, kind in symbols(nm, archive):
            if is_defined(kind):
                defined_in[name] = min(rank, defined_in.get(name, rank))
            elif kind in UNDEFINED:
                uses.append((rank, archive, member, name))
    ups = sorted({use for use in uses if defined_in.get(use[3], -1) > use[0]})
    demangle = demangler(nm)(sorted({use[3] for use in ups}))
    faults = []
    for rank, archive, member, name in ups:
        symbol = demangle[name]
        their = layers[defined_in[name]][0]
        where = f"{os.path.basename(archive)}({member})"
        sources = batch_sources(archive, member, symbol)
        if sources:
            where += " [" + ", ".join(sources) + "]"
        faults.append(f"{where}: uses {symbol}, which the {their} layer defines ({layers[rank][0]} -> {their})")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nm", default="nm")
    parser.add_argument("layers", nargs="+", metavar="LAYER=ARCHIVE")
    args = parser.parse_args()
    layers = [tuple(item.split("=", 1)) for item in args.layers]
    if any(len(layer) != 2 for layer in layers):
        parser.error("each layer is LAYER=ARCHIVE")
    faults = check(args.nm, layers)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} use(s) of a higher layer's symbol")
        return 1
    print("ui/: every layer's archive uses only its own layer and the ones below")
    return 0


if __name__ == "__main__":
    sys.exit(main())

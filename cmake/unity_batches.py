#!/usr/bin/env python3
"""Writes the unity batches of one target.

usage: unity_batches.py OUT_DIR BATCH_SIZE LIST_FILE

LIST_FILE holds the target's sources, one absolute path a line, in build
order. Each batch includes its sources by paths relative to OUT_DIR, so the
batches read the same from any checkout. Two sources that define the same
file-scope name (an anonymous-namespace constant, a static helper, a local
class or macro) would clash in one translation unit, so a source goes to the
first batch with room that defines none of its names. A batch file is
rewritten only when its text changes, so a new configure rebuilds nothing it
need not. A source that changes what the sources after it would see (weak
definitions that the real ones must replace, a diagnostic pragma left on)
compiles alone. A source with a using-directive at file scope would lend its
names to the sources after it: it goes last in its batch, one such a batch.
Prints "batch <file>" for each batch and "alone <source>"
for each source left to compile alone.
"""
import os
import re
import sys

KEYWORDS = {
    "if", "for", "while", "switch", "return", "sizeof", "decltype", "alignof", "static_assert", "operator",
    "namespace", "using", "template", "typename", "class", "struct", "enum", "union", "const", "constexpr",
    "static", "inline", "void", "int", "bool", "char", "auto", "extern", "default", "delete", "new", "main",
}
# Names at the start of a line: the file-scope definitions of this code base's
# style (namespace bodies are not indented).
TYPE = re.compile(r"^(?:template\s*<[^>]*>\s*)?(?:struct|class|union|enum(?:\s+class)?)\s+(?:\[\[\w+\]\]\s+)?([A-Za-z_]\w*)")
ALIAS = re.compile(r"^(?:using|namespace)\s+([A-Za-z_]\w*)\s*=")
MACRO = re.compile(r"^#\s*define\s+([A-Za-z_]\w*)")
FUNCTION = re.compile(r"^[A-Za-z_][\w:<>,\*&\s]*?(?<![:\w])([A-Za-z_]\w*)\s*\(")
VARIABLE = re.compile(r"^(?:static\s+|inline\s+|constexpr\s+|const\s+|thread_local\s+)+[^=(;]*?\b([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)?(?:=|\{|;)")


ALONE = re.compile(r"__attribute__\(\(weak\)\)|^#\s*pragma\s+GCC\s+diagnostic\s+ignored", re.M)


def must_stand_alone(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return False
    if "#pragma GCC diagnostic push" in text:
        text = re.sub(r"#\s*pragma\s+GCC\s+diagnostic\s+push.*?#\s*pragma\s+GCC\s+diagnostic\s+pop", "", text,
                      flags=re.S)
    return bool(ALONE.search(text))


USING_DIRECTIVE = re.compile(r"^using\s+namespace\b", re.M)


def has_using_directive(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return bool(USING_DIRECTIVE.search(f.read()))
    except OSError:
        return False


def file_scope_names(path):
    names = set()
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
    except OSError:
        return names
    for line in lines:
        if not line or line[0].isspace() or line.startswith(("//", "/*", "*", "}", "{")):
            continue
        for pattern in (TYPE, ALIAS, MACRO, VARIABLE, FUNCTION):
            m = pattern.match(line)
            if m:
                name = m.group(1)
                if name in KEYWORDS:
                    break
                # A macro used at file scope (Q_DECLARE_METATYPE(T), TEST(A, B))
                # defines what its arguments name: the same invocation twice
                # clashes, different ones do not.
                if pattern is FUNCTION and name.isupper():
                    name = re.sub(r"\s+", "", line)
                names.add(name)
                break
    return names


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    out_dir, batch_size, list_file = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(list_file, encoding="utf-8") as f:
        sources = [line.strip() for line in f if line.strip()]
    batches = []  # [ [sources], set(names), the source with a using-directive or None ]
    for source in sources:
        if must_stand_alone(source):
            print("alone " + source)
            continue
        names = file_scope_names(source)
        leaky = has_using_directive(source)
        for batch in batches:
            if len(batch[0]) + (batch[2] is not None) < batch_size and not (batch[1] & names) and \
                    not (leaky and batch[2] is not None):
                break
        else:
            batch = [[], set(), None]
            batches.append(batch)
        if leaky:
            batch[2] = source
        else:
            batch[0].append(source)
        batch[1] |= names
    os.makedirs(out_dir, exist_ok=True)
    for index, (members, _, last) in enumerate(batches):
        path = os.path.join(out_dir, "batch_%d.cpp" % index)
        ordered = members + ([last] if last else [])
        text = "".join('#include "%s"\n' % os.path.relpath(s, out_dir) for s in ordered)
        write_if_changed(path, text)
        print("batch " + path)


if __name__ == "__main__":
    main()

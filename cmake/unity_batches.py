#!/usr/bin/env python3
"""Writes the unity batches of one target.

usage: unity_batches.py OUT_DIR BATCH_SIZE LIST_FILE

LIST_FILE holds the target's sources, one absolute path a line, in build
order. Each batch includes its sources by paths relative to OUT_DIR, so the
batches read the same from any checkout.

Sources of one batch share one translation unit, so what one declares at file
scope the others see. A source goes to the first batch with room where none
of its file-scope names means something else already:
- a name it defines (an anonymous-namespace constant, a static helper, a
  local class or alias, a macro) clashes with the same name of any other
  source;
- a using-declaration (`using a::take;`) clashes with the same name from
  anywhere but `a`;
- a using-directive (`using namespace a;`) brings every name that the tree's
  using-declarations show `a` to have; the source goes last in its batch, one
  such a batch, so nothing after it sees the rest of `a`.
A source that changes what the sources after it would see in other ways
(weak definitions that the real ones must replace, a diagnostic pragma left
on) compiles alone. A batch file is rewritten only when its text changes, so
a new configure rebuilds nothing it need not.

Prints "batch <file>" for each batch and "alone <source>" for each source
left to compile alone.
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
TYPE = re.compile(r"^(?:template\s*<[^>]*>\s*)?(?:struct|class|union|enum(?:\s+class)?)\s+(?:\[\[\w+\]\]\s+)?([A-Za-z_]\w*)(?!\s*;)")
ALIAS = re.compile(r"^(?:using|namespace)\s+([A-Za-z_]\w*)\s*=")
MACRO = re.compile(r"^#\s*define\s+([A-Za-z_]\w*)")
FUNCTION = re.compile(r"^[A-Za-z_][\w:<>,\*&\s]*?(?<![:\w])([A-Za-z_]\w*)\s*\(")
VARIABLE = re.compile(r"^(?:static\s+|inline\s+|constexpr\s+|const\s+|thread_local\s+)*[A-Za-z_][^=(;]*?[\s\*&>]([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)?(?:=|\{|;)")
USING_DECLARATION = re.compile(r"^using\s+(?!namespace\b)((?:::)?[A-Za-z_][\w:]*)::([A-Za-z_]\w*)\s*;", re.M)
USING_DIRECTIVE = re.compile(r"^using\s+namespace\s+((?:::)?[A-Za-z_][\w:]*)\s*;", re.M)
ALONE = re.compile(r"__attribute__\(\(weak\)\)|^#\s*pragma\s+GCC\s+diagnostic\s+ignored", re.M)


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def must_stand_alone(text):
    if "#pragma GCC diagnostic push" in text:
        text = re.sub(r"#\s*pragma\s+GCC\s+diagnostic\s+push.*?#\s*pragma\s+GCC\s+diagnostic\s+pop", "", text,
                      flags=re.S)
    return bool(ALONE.search(text))


def defined_names(path, text):
    """The names the source defines at file scope, each its own meaning."""
    names = {}
    for line in text.splitlines():
        if not line or line[0].isspace() or line.startswith(("//", "/*", "*", "}", "{", "using ")):
            continue
        # Namespaces, linkage blocks and declarations of what is defined
        # elsewhere name nothing of the file's own.
        if re.match(r"(?:namespace|extern|friend|typedef|return)\b", line):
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
                names[name] = "defined in " + path
                break
    return names


def namespace_of(name):
    return name.lstrip(":")


def main():
    out_dir, batch_size, list_file = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(list_file, encoding="utf-8") as f:
        sources = [line.strip() for line in f if line.strip()]
    texts = {source: read(source) for source in sources}

    # What the target's using-declarations show each namespace to hold.
    known = {}
    for text in texts.values():
        for namespace, name in USING_DECLARATION.findall(text):
            known.setdefault(namespace_of(namespace), set()).add(name)

    batches = []  # {"members": [...], "names": {name: meaning}, "last": source or None}
    for source in sources:
        text = texts[source]
        if must_stand_alone(text):
            print("alone " + source)
            continue
        names = defined_names(source, text)
        for namespace, name in USING_DECLARATION.findall(text):
            names.setdefault(name, namespace_of(namespace) + "::" + name)
        directives = [namespace_of(n) for n in USING_DIRECTIVE.findall(text)]
        for namespace in directives:
            for name in known.get(namespace, ()):
                names.setdefault(name, namespace + "::" + name)

        def fits(batch):
            if len(batch["members"]) + (batch["last"] is not None) >= batch_size:
                return False
            if directives and batch["last"] is not None:
                return False
            return all(batch["names"].get(name, meaning) == meaning for name, meaning in names.items())

        batch = next((b for b in batches if fits(b)), None)
        if batch is None:
            batch = {"members": [], "names": {}, "last": None}
            batches.append(batch)
        if directives:
            batch["last"] = source
        else:
            batch["members"].append(source)
        for name, meaning in names.items():
            batch["names"].setdefault(name, meaning)

    os.makedirs(out_dir, exist_ok=True)
    for index, batch in enumerate(batches):
        path = os.path.join(out_dir, "batch_%d.cpp" % index)
        ordered = batch["members"] + ([batch["last"]] if batch["last"] else [])
        text = "".join('#include "%s"\n' % os.path.relpath(s, out_dir) for s in ordered)
        current = read(path)
        if current != text:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        print("batch " + path)


if __name__ == "__main__":
    main()

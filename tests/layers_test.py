"""The layers of the product code, checked against the table that declares
them in ARCHITECTURE.md ("The layers", one row per folder, bottom to top).

Every #include of the product's folders (database/, ui/, controls/,
windows/, app/, tools/; not tests/ nor bench/) is read and refused when it
points up the order, across to a layer the including one may not use, or
to a library outside its own (libpq only in the server store, QtCore from
the cursors up, the widget modules from ui/ up). The folders, one level
finer than the layers (windows/bus, windows/reference…), may not include
each other in a cycle. Each CMake target of a layer links only targets of
its own layer or of one it may use, and only its libraries; the table names
every target of each folder. Every fault is told as file:line: what, and
the rule it breaks.

The checker also runs over small trees made here, each with one fault
planted, to show that it sees each kind.

Run with the system's Python:
  /usr/bin/python3 layers_test.py --source DIR [--qt-include DIR] [--targets FILE]
(--targets: the list of the product's CMake targets and what they link,
which tests/CMakeLists.txt writes at configure time.)
"""
import argparse
import os
import re
import sys
import tempfile
import unittest

SOURCE = None
QT_INCLUDE = None
TARGETS = None

PRODUCT = ("database", "ui", "controls", "windows", "app", "tools")
SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".cxx")
# The libraries a layer may name in the table's column "libraries".
LIBRARIES = ("std", "libpq", "libarchive", "QtCore", "QtGui", "QtWidgets", "QtPrintSupport", "QtCharts")
# The CMake names of those libraries, as the targets link them.
CMAKE_LIBRARIES = {
    "Qt6::Core": "QtCore",
    "Qt6::Gui": "QtGui",
    "Qt6::Widgets": "QtWidgets",
    "Qt6::PrintSupport": "QtPrintSupport",
    "Qt6::Charts": "QtCharts",
    "PkgConfig::PQ": "libpq",
    "LibArchive::LibArchive": "libarchive",
}
TABLE_HEADER = ["folder", "target", "may use", "libraries", "what lives there"]
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


class Layer:
    def __init__(self, rank, folder, targets, uses, libraries, line):
        self.rank = rank
        self.folder = folder
        self.targets = targets
        self.uses = uses
        self.libraries = libraries
        self.line = line


def read_layers(root):
    """The table "| folder | target | may use | libraries | what lives there |"
    of ARCHITECTURE.md, bottom layer first. Raises ValueError, naming the
    line, when the table is missing or malformed."""
    path = os.path.join(root, "ARCHITECTURE.md")
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    layers = []
    in_table = False
    for number, text in enumerate(lines, 1):
        cells = [c.strip() for c in text.strip().strip("|").split("|")] if text.startswith("|") else None
        if not in_table:
            if cells and [c.lower() for c in cells] == TABLE_HEADER:
                in_table = True
            continue
        if cells is None:
            break
        if set(text.replace("|", "").strip()) <= set("-: "):
            continue
        if len(cells) != len(TABLE_HEADER):
            raise ValueError("ARCHITECTURE.md:%d: a row of the layers' table has %d cells, not %d"
                             % (number, len(cells), len(TABLE_HEADER)))
        folders = re.findall(r"`([^`]+)`", cells[0])
        if len(folders) != 1:
            raise ValueError("ARCHITECTURE.md:%d: the first cell names one folder in backquotes" % number)
        targets = re.findall(r"`([^`]+)`", cells[1])
        uses = re.findall(r"`([^`]+)`", cells[2])
        libraries = [w for w in re.split(r"[\s,]+", cells[3]) if w]
        for lib in libraries:
            if lib not in LIBRARIES:
                raise ValueError("ARCHITECTURE.md:%d: unknown library %r (known: %s)"
                                 % (number, lib, ", ".join(LIBRARIES)))
        layers.append(Layer(len(layers), folders[0].rstrip("/"), targets, uses, libraries, number))
    if not layers:
        raise ValueError("ARCHITECTURE.md: no table headed | %s |" % " | ".join(TABLE_HEADER))
    by_folder = {l.folder: l for l in layers}
    for layer in layers:
        for used in layer.uses:
            if used not in by_folder:
                raise ValueError("ARCHITECTURE.md:%d: %s may use %s, which is no layer of the table"
                                 % (layer.line, layer.folder, used))
            if by_folder[used].rank >= layer.rank:
                raise ValueError("ARCHITECTURE.md:%d: %s may use %s, which is not below it"
                                 % (layer.line, layer.folder, used))
    return layers


def layer_of(layers, path):
    """The layer whose folder holds path (relative to the root): the deepest
    folder that is a prefix of it. A layer whose folder holds other layers'
    folders (database/) holds only its own files, not a folder of its own
    the table does not name; None when no layer holds path."""
    best = None
    for layer in layers:
        if path.startswith(layer.folder + "/") and (best is None or len(layer.folder) > len(best.folder)):
            best = layer
    if best is not None and os.path.dirname(path) != best.folder:
        if any(l.folder.startswith(best.folder + "/") for l in layers):
            return None
    return best


def qt_module(header, qt_include):
    """The Qt module a header <QFoo> or <QtModule/QFoo> belongs to, or None
    when it is not Qt's."""
    if re.match(r"Qt[A-Za-z]+/", header):
        return header.split("/")[0]
    if not header.startswith("Q") or qt_include is None:
        return None
    for module in sorted(os.listdir(qt_include)):
        if os.path.isfile(os.path.join(qt_include, module, header)):
            return module
    return None


def library_of(header, qt_include):
    if header.startswith("libpq") or header in ("pg_config.h", "postgres_ext.h"):
        return "libpq"
    if header in ("archive.h", "archive_entry.h"):
        return "libarchive"
    module = qt_module(header, qt_include)
    if module is not None:
        return module
    if re.match(r"Q[A-Z]", header) or header == "Qt":
        return "Qt?"  # a Qt header the Qt found does not hold
    return "std"


def product_files(root):
    for top in PRODUCT:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root)


def includes(root, path):
    """(line, kind, written, resolved) for each #include of a file;
    resolved is the header's path from the root when it is the project's."""
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, text in enumerate(f, 1):
            m = INCLUDE.match(text)
            if not m:
                continue
            kind, written = m.group(1), m.group(2)
            resolved = None
            beside = os.path.normpath(os.path.join(os.path.dirname(path), written))
            if kind == '"' and os.path.isfile(os.path.join(root, beside)):
                resolved = beside
            elif os.path.isfile(os.path.join(root, written)):
                resolved = os.path.normpath(written)
            yield number, kind, written, resolved


def check_includes(root, layers, qt_include):
    """The faults of the includes, each a line "file:line: ...", and the
    edges between folders for the cycle check."""
    faults = []
    edges = {}  # (from folder, to folder) -> first "file:line"
    by_folder = {l.folder: l for l in layers}
    for path in product_files(root):
        layer = layer_of(layers, path)
        if layer is None:
            faults.append("%s: the file is in no layer of ARCHITECTURE.md's table" % path)
            continue
        for number, kind, written, resolved in includes(root, path):
            where = "%s:%d: #include %s" % (path, number,
                                            '"%s"' % written if kind == '"' else "<%s>" % written)
            if resolved is None:
                if kind == '"':
                    faults.append("%s: no such header in the tree" % where)
                    continue
                lib = library_of(written, qt_include)
                if lib == "Qt?":
                    faults.append("%s: a Qt header no Qt module holds" % where)
                elif lib not in layer.libraries:
                    faults.append("%s: %s uses %s only (%s is not among them)"
                                  % (where, layer.folder, ", ".join(layer.libraries), lib))
                continue
            target = layer_of(layers, resolved)
            if target is None:
                faults.append("%s: the header is in no layer (tests/ and bench/ are not the product's)"
                              % where)
                continue
            a, b = os.path.dirname(path), os.path.dirname(resolved)
            if a != b:
                edges.setdefault((a, b), "%s:%d" % (path, number))
            if target is layer:
                continue
            if target.rank > layer.rank:
                faults.append("%s: points up the layers' order (%s stands above %s)"
                              % (where, target.folder, layer.folder))
            elif target.folder not in layer.uses:
                faults.append("%s: %s may not use %s (it may use %s)"
                              % (where, layer.folder, target.folder,
                                 ", ".join(layer.uses) or "no other layer"))
    return faults, edges


def cycles(edges):
    """The folders that include each other in a cycle, each cycle told with
    the include that makes each of its steps (Tarjan's components)."""
    graph = {}
    for a, b in edges:
        graph.setdefault(a, []).append(b)
        graph.setdefault(b, [])
    index, low, stack, on, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    faults = []
    for component in found:
        steps = ["%s -> %s (%s)" % (a, b, edges[(a, b)])
                 for (a, b) in sorted(edges) if a in component and b in component]
        faults.append("folders that include each other in a cycle: " + "; ".join(steps))
    return faults


def read_targets(path):
    """The lines "target|source folder|links" tests/CMakeLists.txt writes."""
    targets = []
    with open(path, encoding="utf-8") as f:
        for text in f:
            text = text.rstrip("\n")
            if text:
                name, folder, links = text.split("|")
                targets.append((name, folder, [l for l in links.split(";") if l]))
    return targets


def cmake_line(root, folder, name, link):
    """The line of folder/CMakeLists.txt where name links link, or 0."""
    path = os.path.join(root, folder, "CMakeLists.txt")
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
    except OSError:
        return 0
    current = None
    for number, text in enumerate(lines, 1):
        m = re.search(r"target_link_libraries\(\s*(\S+)", text)
        if m:
            current = m.group(1)
        if current == name and re.search(r"(^|[\s(])%s($|[\s)])" % re.escape(link), text):
            return number
        if ")" in text:
            current = None
    return 0


def check_targets(root, layers, targets):
    faults = []
    by_folder = {l.folder: l for l in layers}
    owner = {}
    built = {}
    for name, folder, _ in targets:
        layer = by_folder.get(folder) or layer_of(layers, folder + "/")
        owner[name] = layer
        if layer is not None:
            built.setdefault(layer.folder, set()).add(name)
    for layer in layers:
        named, actual = set(layer.targets), built.get(layer.folder, set())
        if named != actual:
            faults.append("ARCHITECTURE.md:%d: the table names the targets %s for %s; its CMake "
                          "files build %s" % (layer.line, ", ".join(sorted(named)) or "none",
                                              layer.folder, ", ".join(sorted(actual)) or "none"))
    for name, folder, links in targets:
        layer = owner[name]
        if layer is None:
            faults.append("%s/CMakeLists.txt: target %s is in no layer of ARCHITECTURE.md's table"
                          % (folder, name))
            continue
        for link in links:
            line = cmake_line(root, folder, name, link)
            where = "%s/CMakeLists.txt%s: target %s links %s" % (
                folder, ":%d" % line if line else "", name, link)
            if link in owner:
                used = owner[link]
                if used is None or used is layer:
                    continue
                if used.rank > layer.rank:
                    faults.append("%s: points up the layers' order (%s stands above %s)"
                                  % (where, used.folder, layer.folder))
                elif used.folder not in layer.uses:
                    faults.append("%s: %s may not use %s" % (where, layer.folder, used.folder))
            elif link in CMAKE_LIBRARIES:
                lib = CMAKE_LIBRARIES[link]
                if lib not in layer.libraries:
                    faults.append("%s: %s uses %s only" % (where, layer.folder, ", ".join(layer.libraries)))
            else:
                faults.append("%s: neither a target of the product nor a library the check knows"
                              % where)
    return faults


def check(root, qt_include, targets_file):
    layers = read_layers(root)
    faults, edges = check_includes(root, layers, qt_include)
    faults += cycles(edges)
    if targets_file:
        faults += check_targets(root, layers, read_targets(targets_file))
    return faults


class TheTree(unittest.TestCase):
    def test_no_include_or_link_breaks_the_layers(self):
        faults = check(SOURCE, QT_INCLUDE, TARGETS)
        if faults:
            self.fail("%d rules broken:\n%s" % (len(faults), "\n".join(faults)))

    def test_the_table_holds_every_folder_of_the_product(self):
        layers = read_layers(SOURCE)
        folders = [l.folder for l in layers]
        self.assertEqual(len(folders), len(set(folders)))
        for path in product_files(SOURCE):
            self.assertIsNotNone(layer_of(layers, path), path)


# A tree of three layers: base (std), mid (QtCore, may use base), top
# (widgets, may use mid), and side beside mid that top may not use.
SMALL_TABLE = """# Small

| folder | target | may use | libraries | what lives there |
|---|---|---|---|---|
| `database/base` | `base` | | std | the bottom |
| `database/side` | `side` | `database/base` | std, libpq | a store beside |
| `database/mid` | `mid` | `database/base` | std, QtCore | the middle |
| `ui` | `top` | `database/mid` | std, QtCore, QtWidgets | the top |
"""
SMALL_FILES = {
    "database/base/Base.h": "#include <vector>\n",
    "database/side/Side.h": '#include "database/base/Base.h"\n#include <libpq-fe.h>\n',
    "database/mid/Mid.h": '#include "database/base/Base.h"\n#include <QString>\n',
    "ui/Top.cpp": '#include "database/mid/Mid.h"\n#include <QWidget>\n',
    "ui/part/Part.h": '#include "ui/Top.h"\n',
    "ui/Top.h": "",
}
SMALL_TARGETS = [("base", "database/base", []),
                 ("side", "database/side", ["base", "PkgConfig::PQ"]),
                 ("mid", "database/mid", ["base", "Qt6::Core"]),
                 ("top", "ui", ["mid", "Qt6::Widgets"])]


class PlantedFaults(unittest.TestCase):
    """Each case plants one fault in the small tree, which is sound
    without it, and names a part of the message the checker must give."""

    def run_tree(self, files=None, targets=None, table=SMALL_TABLE):
        with tempfile.TemporaryDirectory() as root:
            tree = dict(SMALL_FILES)
            tree.update(files or {})
            for path, text in tree.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(text)
            with open(os.path.join(root, "ARCHITECTURE.md"), "w") as f:
                f.write(table)
            listed = os.path.join(root, "targets.txt")
            with open(listed, "w") as f:
                for name, folder, links in (targets or SMALL_TARGETS):
                    f.write("%s|%s|%s\n" % (name, folder, ";".join(links)))
            return check(root, QT_INCLUDE, listed)

    def test_the_small_tree_is_sound(self):
        self.assertEqual(self.run_tree(), [])

    def test_each_planted_include_is_found(self):
        cases = [
            # (file, its text, the words of the fault)
            ("database/side/Up.cpp", '#include <vector>\n#include "database/mid/Mid.h"\n',
             'database/side/Up.cpp:2: #include "database/mid/Mid.h": points up the layers\' order '
             "(database/mid stands above database/side)"),
            ("ui/Across.cpp", '#include "database/side/Side.h"\n',
             'ui/Across.cpp:1: #include "database/side/Side.h": ui may not use database/side'),
            ("ui/Below.cpp", '#include "database/base/Base.h"\n',
             "ui may not use database/base (it may use database/mid)"),
            ("database/mid/Pq.cpp", "#include <libpq-fe.h>\n",
             "database/mid/Pq.cpp:1: #include <libpq-fe.h>: database/mid uses std, QtCore only "
             "(libpq is not among them)"),
            ("database/mid/Widget.cpp", "\n#include <QLabel>\n",
             "database/mid/Widget.cpp:2: #include <QLabel>: database/mid uses std, QtCore only "
             "(QtWidgets is not among them)"),
            ("database/mid/Module.cpp", "#include <QtWidgets/QLabel>\n", "(QtWidgets is not among them)"),
            ("database/base/Core.cpp", "#include <QString>\n",
             "database/base uses std only (QtCore is not among them)"),
            ("database/base/Missing.cpp", '#include "database/base/Gone.h"\n', "no such header in the tree"),
            ("bench/x.cpp", "", None),  # outside the product: not read
            ("ui/part/Cycle.h", "", None),
            ("ui/Cycle.cpp", '#include "ui/part/Part.h"\n',
             "folders that include each other in a cycle: ui -> ui/part (ui/Cycle.cpp:1); "
             "ui/part -> ui (ui/part/Part.h:1)"),
            ("database/Lost.cpp", "", "database/Lost.cpp: the file is in no layer"),
        ]
        for path, text, fault in cases:
            with self.subTest(path=path):
                faults = self.run_tree({path: text})
                if fault is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertEqual(len(faults), 1, faults)
                    self.assertIn(fault, faults[0])

    def test_each_planted_link_is_found(self):
        cases = [
            ([("mid", "database/mid", ["base", "top"])], "target mid links top: points up"),
            ([("top", "ui", ["mid", "side"])], "target top links side: ui may not use database/side"),
            ([("base", "database/base", ["Qt6::Core"])], "target base links Qt6::Core: database/base uses std only"),
            ([("base", "database/base", ["Threads::Threads"])], "neither a target of the product nor"),
            ([("extra", "ui", [])], "the table names the targets top for ui; its CMake files build extra, top"),
        ]
        for change, fault in cases:
            with self.subTest(fault=fault):
                targets = [t for t in SMALL_TARGETS if t[0] not in [c[0] for c in change]] + change
                faults = self.run_tree(targets=targets)
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(fault, faults[0])

    def test_a_folder_the_table_does_not_name_is_in_no_layer(self):
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "ARCHITECTURE.md"), "w") as f:
                f.write(SMALL_TABLE.replace(
                    "| `ui` |", "| `database` | `db` | `database/mid` | std | the module |\n| `ui` |"))
            layers = read_layers(root)
        cases = [
            ("database/Module.cpp", "database"),
            ("database/mid/Mid.h", "database/mid"),
            ("database/unnamed/X.cpp", None),  # a layer of its own, not in the table
            ("ui/part/Part.h", "ui"),           # ui holds no other layer: its folders are its own
            ("bench/x.cpp", None),
        ]
        for path, folder in cases:
            with self.subTest(path=path):
                layer = layer_of(layers, path)
                self.assertEqual(layer.folder if layer else None, folder)

    def test_a_table_that_contradicts_itself_is_refused(self):
        cases = [
            (SMALL_TABLE.replace("| `database/mid` | `mid` | `database/base` |",
                                 "| `database/mid` | `mid` | `ui` |"),
             "database/mid may use ui, which is not below it"),
            (SMALL_TABLE.replace("std, libpq", "std, libpg"), "unknown library 'libpg'"),
            (SMALL_TABLE.replace("| folder |", "| dossier |"), "no table headed"),
        ]
        for table, fault in cases:
            with self.subTest(fault=fault):
                with self.assertRaises(ValueError) as raised:
                    self.run_tree(table=table)
                self.assertIn(fault, str(raised.exception))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--qt-include", required=True,
                        help="the folder of Qt's headers, one folder per module")
    parser.add_argument("--targets")
    args, rest = parser.parse_known_args()
    SOURCE, QT_INCLUDE, TARGETS = os.path.abspath(args.source), args.qt_include, args.targets
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)

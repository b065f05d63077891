#!/usr/bin/env python3
"""Prints every include cycle in the tree, and every include or link that runs from a layer to one
above it; exits 1 when there is either.

A class's header and source count as one node (Task.h and Task.cpp are "platform/runtime/Task"),
so a source that includes a header which includes the source's own header back is a cycle too.
Edges are the quoted #include lines that name a file of this tree; a cycle may run through
files of other folders.

Layers are the folders of LAYERS, lowest first: a file or library of one may include or link
those below it and its own, never one above. Links are read from the CMakeLists files and the
.cmake files beside them (target_link_libraries, and the LIBS of the tree's add-functions).

    scripts/include-cycles.py [ROOT]
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
SKIP = {".git", "build"}

# Lowest first. A file belongs to the longest of these that its path starts with.
LAYERS = [
    "platform/runtime",
    "platform/security",
    "platform/http",
    "platform/foundation",
    "platform/cfnetwork",
    "platform/sentry",
    "platform/appkit",
    "platform/tools",
    "updater-library",
    "Quillnote.Html.Mac.Installer/transport",
    "Quillnote.Html.Mac.Installer/diagnostics",
    "Quillnote.Html.Mac.Installer",
    "tests",
    "bench",
]
# Known upward edges (lower layer, upper layer), reported as such and not failing the run.
KNOWN_UPWARD = {
    # Foundation's session follows the system proxy settings that cfnetwork reads, and cfnetwork's
    # dictionaries are foundation's value types: the value types and URL loading are to be split
    # into folders below and above cfnetwork, which ends this pair.
    ("platform/foundation", "platform/cfnetwork"),
}
EXTENSIONS = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def node(path):
    return os.path.splitext(os.path.relpath(path, ROOT))[0]


def files():
    for folder, dirs, names in os.walk(ROOT):
        dirs[:] = [d for d in dirs if d not in SKIP]
        for name in names:
            if name.endswith(EXTENSIONS):
                yield os.path.join(folder, name)


def resolve(including, target):
    for base in (os.path.dirname(including), ROOT):
        candidate = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(candidate):
            return candidate
    return None


graph = {}
for path in files():
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    edges = graph.setdefault(node(path), set())
    for target in INCLUDE.findall(text):
        found = resolve(path, target)
        if found and node(found) != node(path):
            edges.add(node(found))

# Tarjan's strongly connected components, iteratively.
index, low, on_stack, stack, components = {}, {}, set(), [], []
counter = 0
for start in sorted(graph):
    if start in index:
        continue
    work = [(start, iter(sorted(graph.get(start, ()))))]
    index[start] = low[start] = counter
    counter += 1
    stack.append(start)
    on_stack.add(start)
    while work:
        current, children = work[-1]
        advanced = False
        for child in children:
            if child not in index:
                index[child] = low[child] = counter
                counter += 1
                stack.append(child)
                on_stack.add(child)
                work.append((child, iter(sorted(graph.get(child, ())))))
                advanced = True
                break
            if child in on_stack:
                low[current] = min(low[current], index[child])
        if advanced:
            continue
        work.pop()
        if work:
            low[work[-1][0]] = min(low[work[-1][0]], low[current])
        if low[current] == index[current]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == current:
                    break
            if len(component) > 1:
                components.append(sorted(component))

for component in sorted(components):
    members = set(component)
    print("cycle:")
    for member in component:
        inside = sorted(graph[member] & members)
        print(f"  {member} -> {', '.join(inside)}")


def layer(relative):
    found = None
    for name in LAYERS:
        if relative == name or relative.startswith(name + "/"):
            if found is None or len(name) > len(found):
                found = name
    return found


# Upward edges: (what, from layer, to layer) -> the first example seen.
upward = {}


def check(kind, source, target, example):
    low, high = layer(source), layer(target)
    if low is None or high is None or LAYERS.index(high) <= LAYERS.index(low):
        return
    upward.setdefault((kind, low, high), example)


for member, edges in graph.items():
    for target in edges:
        check("includes", member, target, f"{member} -> {target}")

# Targets and links from the build files. A call's first argument names the target it makes
# or links; "${...}" ones are the add-functions' own bodies.
CALL = re.compile(r"^\s*([A-Za-z_][A-Za-z0-9_]*)\s*\(([^)]*)\)", re.M)
MAKERS = {"add_library", "add_executable", "quillnote_add_tool", "quillnote_add_test"}
LINKERS = {"target_link_libraries", "quillnote_add_tool", "quillnote_add_test"}
calls = []
for folder, dirs, names in os.walk(ROOT):
    dirs[:] = [d for d in dirs if d not in SKIP]
    for name in names:
        if name == "CMakeLists.txt" or name.endswith(".cmake"):
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                text = re.sub(r"#.*", "", f.read())
            for command, arguments in CALL.findall(text):
                words = arguments.split()
                if words and not words[0].startswith("$"):
                    calls.append((os.path.relpath(folder, ROOT), command, words))
home = {words[0]: folder for folder, command, words in calls if command in MAKERS}
for folder, command, words in calls:
    if command not in LINKERS or words[0] not in home:
        continue
    for word in words[1:]:
        if word in home:
            check("links", home[words[0]], home[word], f"{words[0]} -> {word}")

failed = bool(components)
for (kind, low, high), example in sorted(upward.items()):
    known = (low, high) in KNOWN_UPWARD
    failed = failed or not known
    print(f"{'known, ' if known else ''}upward: {low} {kind} {high} (e.g. {example})")
sys.exit(1 if failed else 0)

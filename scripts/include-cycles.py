#!/usr/bin/env python3
"""Prints every include cycle in the tree and exits 1 when there is one.

A class's header and source count as one node (Task.h and Task.cpp are "platform/runtime/Task"),
so a source that includes a header which includes the source's own header back is a cycle too.
Edges are the quoted #include lines that name a file of this tree; a cycle may run through
files of other folders.

    scripts/include-cycles.py [ROOT]
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
SKIP = {".git", "build"}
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
sys.exit(1 if components else 0)

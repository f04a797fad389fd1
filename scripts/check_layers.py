#!/usr/bin/env python3
"""Lists every include that runs from a lower layer of src/ to a higher one.

The layers, lowest first, are the lines of src/layers.txt: each names a
library or a subfolder of one. A file belongs to the longest entry its path
starts with. An include of a file in a higher layer is reported; the exit
status is 1 when there is any (and when a folder under src/ is in no layer).
"""
import os
import re
import sys

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'src')
order = []
for line in open(os.path.join(root, 'layers.txt')):
    line = line.split('#', 1)[0].strip()
    if line:
        order.append(line)
rank = {name: i for i, name in enumerate(order)}
by_length = sorted(order, key=len, reverse=True)


def layer_of(path):
    for name in by_length:
        if path == name or path.startswith(name + '/'):
            return name
    return None


include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
problems = []
for folder, _, files in os.walk(root):
    rel_folder = os.path.relpath(folder, root)
    for f in sorted(files):
        if not f.endswith(('.cpp', '.h', '.inc', '.inl', '.def')):
            continue
        rel = os.path.join(rel_folder, f)
        mine = layer_of(rel)
        if mine is None:
            problems.append(f'{rel}: in no layer of src/layers.txt')
            continue
        text = open(os.path.join(folder, f), encoding='utf-8', errors='replace').read()
        for target in include.findall(text):
            if not os.path.exists(os.path.join(root, target)):
                continue  # a header beside the file or of a library outside src/
            theirs = layer_of(target)
            if theirs is not None and rank[theirs] > rank[mine]:
                problems.append(f'{rel}: includes {target} ({theirs} is above {mine})')

for p in problems:
    print(p)
sys.exit(1 if problems else 0)

#!/usr/bin/env python3
"""Checks that docs/architecture.md describes the layers as src/layers.txt
lists them, and names every top-level folder of the repository.

The "## Layers" section of the document holds one line per layer,
"- `name`: what it holds", in the order of src/layers.txt. The "## Folders
of the repository" section names each top-level folder as `name/`. Prints
every difference; the exit status is 1 when there is any.
"""
import os
import re
import subprocess
import sys

top = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))


def layers_txt():
    names = []
    for line in open(os.path.join(top, 'src', 'layers.txt'), encoding='utf-8'):
        line = line.split('#', 1)[0].strip()
        if line:
            names.append(line)
    return names


def sections(path):
    """The document's level-2 sections: heading -> list of lines."""
    out, current = {}, None
    for line in open(path, encoding='utf-8'):
        line = line.rstrip('\n')
        if line.startswith('## '):
            current = line[3:].strip()
            out[current] = []
        elif current is not None:
            out[current].append(line)
    return out


def top_level_folders():
    """Folders holding tracked files; none when git cannot say."""
    try:
        files = subprocess.run(['git', '-C', top, 'ls-files'], capture_output=True, text=True,
                               check=True).stdout.split('\n')
    except (OSError, subprocess.CalledProcessError):
        return []
    return sorted({f.split('/', 1)[0] for f in files if '/' in f})


def main():
    doc = os.path.join(top, 'docs', 'architecture.md')
    parts = sections(doc)
    problems = []
    entry = re.compile(r'^- `([^`]+)`:')
    listed = [m.group(1) for m in map(entry.match, parts.get('Layers', [])) if m]
    wanted = layers_txt()
    if not listed:
        problems.append('docs/architecture.md: no "## Layers" section with "- `name`: ..." lines')
    elif listed != wanted:
        for name in wanted:
            if name not in listed:
                problems.append(f'docs/architecture.md: layer {name} of src/layers.txt is missing')
        for name in listed:
            if name not in wanted:
                problems.append(f'docs/architecture.md: {name} is no layer of src/layers.txt')
        common_doc = [n for n in listed if n in wanted]
        common_txt = [n for n in wanted if n in listed]
        if common_doc != common_txt:
            for i, (a, b) in enumerate(zip(common_doc, common_txt)):
                if a != b:
                    problems.append(f'docs/architecture.md: {a} stands where src/layers.txt has {b} '
                                    f'(the order must be that of src/layers.txt)')
                    break
    folders_text = '\n'.join(parts.get('Folders of the repository', []))
    for folder in top_level_folders():
        if f'`{folder}/`' not in folders_text:
            problems.append(f'docs/architecture.md: the folder {folder}/ is not named under '
                            f'"## Folders of the repository"')
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())

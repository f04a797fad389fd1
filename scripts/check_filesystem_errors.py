#!/usr/bin/env python3
"""Lists every call of the file system library that can throw out of the
programs: in src/, tools/ and game/, each std::filesystem operation must be
given a std::error_code (the form that reports instead of throwing), and the
members of a directory entry that throw are not used. A name the system
refuses (a link loop, a name part past 255 bytes) would otherwise end a
program with an uncaught exception. Calls through any namespace alias are
checked too; a using-declaration of the library, a directory iterator
declared without an error_code, and a directory iterator's throwing step (a
range-for over one, ++) are listed as well. The exit status is 1 when there
is any. An argument names another tree to sweep (the tests of this script).
"""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
folders = ['src', 'tools', 'game']

# The operations that throw filesystem_error unless given an error_code.
operations = '''absolute canonical copy copy_file copy_symlink create_directories
create_directory create_directory_symlink create_hard_link create_symlink
current_path equivalent exists file_size hard_link_count is_block_file
is_character_file is_directory is_empty is_fifo is_other is_regular_file
is_socket is_symlink last_write_time permissions proximate read_symlink
relative remove remove_all rename resize_file space status symlink_status
temp_directory_path weakly_canonical directory_iterator
recursive_directory_iterator directory_entry'''.split()
iterators = r'(?:recursive_)?directory_iterator'
# Members of directory_entry that throw.
entry_members = '''exists is_block_file is_character_file is_directory is_fifo is_other
is_regular_file is_socket is_symlink file_size hard_link_count
last_write_time status symlink_status refresh'''.split()

member = re.compile(r'\.(' + '|'.join(entry_members) + r')\s*\(\s*\)')
code_name = re.compile(r'\bstd::error_code\s+(\w+)')
alias = re.compile(r'\bnamespace\s+(\w+)\s*=\s*(?:::)?std::filesystem\s*;')
using = re.compile(r'\busing\s+(?:namespace\s+)?(?:::)?std::filesystem\b')
# An iterator's increment throws; range-for and ++ use it.
range_for = re.compile(r'\bfor\s*\([^;{}]*?:[^;{}]*?\b' + iterators + r'\b')


def calls(prefixes):
    """A call of an operation, or a variable of a checked type declared with arguments."""
    spelled = '|'.join(re.escape(p) for p in prefixes)
    return re.compile(r'(?<![\w:])(?:' + spelled + r')::(' + '|'.join(operations) + r')(?:\s+\w+)?\s*[({]')


def arguments(text, start):
    """The top-level arguments of the call whose '(' is at start."""
    depth, parts, current = 0, [], ''
    for i in range(start, len(text)):
        c = text[i]
        if c in '([{':
            depth += 1
            if depth == 1:
                continue
        elif c in ')]}':
            depth -= 1
            if depth == 0:
                parts.append(current.strip())
                return parts
        elif c == ',' and depth == 1:
            parts.append(current.strip())
            current = ''
            continue
        current += c
    return parts


def strip_comments(text):
    text = re.sub(r'/\*.*?\*/', lambda m: '\n' * m.group(0).count('\n'), text, flags=re.S)
    return re.sub(r'//[^\n]*', '', text)


problems = []
for folder in folders:
    for where, _, files in os.walk(os.path.join(root, folder)):
        for name in sorted(files):
            if not name.endswith(('.cpp', '.h', '.inc')):
                continue
            path = os.path.join(where, name)
            text = strip_comments(open(path, encoding='utf-8', errors='replace').read())
            if 'filesystem' not in text:
                continue
            codes = set(code_name.findall(text))
            rel = os.path.relpath(path, root)
            line_of = lambda at: text.count('\n', 0, at) + 1
            for m in calls(['std::filesystem', 'fs'] + alias.findall(text)).finditer(text):
                args = arguments(text, m.end() - 1)
                if not args or args[-1] not in codes:
                    problems.append(f'{rel}:{line_of(m.start())}: std::filesystem::{m.group(1)} without an error_code')
            for m in using.finditer(text):
                problems.append(f'{rel}:{line_of(m.start())}: a using-declaration of std::filesystem hides its calls')
            for m in range_for.finditer(text):
                problems.append(f'{rel}:{line_of(m.start())}: a range-for over a directory iterator throws at its step')
            stepped = re.findall(r'\b' + iterators + r'\s+(\w+)', text)
            stepped += re.findall(r'\bauto\s+(\w+)\s*=\s*[\w:]*?' + iterators + r'\b', text)
            for name in set(stepped):
                for m in re.finditer(r'\+\+\s*' + name + r'\b|\b' + name + r'\s*\+\+', text):
                    problems.append(f'{rel}:{line_of(m.start())}: ++ of a directory iterator throws: increment(ec)')
            walks = 'directory_iterator' in text or 'directory_entry' in text
            for m in (member.finditer(text) if walks else []):
                problems.append(f'{rel}:{line_of(m.start())}: .{m.group(1)}() of a directory entry throws')

for p in problems:
    print(p)
sys.exit(1 if problems else 0)

#!/usr/bin/env python3
"""Lists every routine declared in a header under src/ that the programs
never reach, so only tests, benchmarks or fuzz targets (or nothing) call
it. Two sweeps decide it.

The linked programs: every routine the libraries under src/ define out of
line is in `runner`, `duel` or `datafile` when they reach it (the build
keeps each routine in a section of its own and the link drops the sections
a program does not reach), so one that a test program keeps and no program
does is reached only by tests, whatever its name: `Count` of one class is
not reached because another class's `Count` is. (A routine the compiler
put into each of its callers leaves no copy of its own; one whose name the
programs' sources of its own library use, outside routines that tests alone
reach, counts as put there. The tools' programs count as programs.)

What the link keeps is what a program could reach, not what it runs, so
some routines only tests call still pass: a virtual method of a class the
programs make (its vtable keeps every slot), a routine a static
initializer or a table of function pointers names (a registration keeps
it whether or not it is ever called), and a routine whose name another
routine of its library that the compiler inlined also has (`A::Count`
that only tests call beside a `B::Count` the programs inline). Telling
these apart needs the call graph, which this check does not read.

The sources, for what has no body of its own in a library (inline routines
and templates of a header): no source of src/, game/ or tools/ names it
outside its own declarations and definitions, or only the bodies of
routines that are themselves reached only so (or marked) name it. A name
counts as reached there when a use of it is found outside such bodies, so
every overload and every method of that name counts together; uses in
macros, tables of function pointers, initializers and default arguments
count, and so does a method that overrides one of a base.

A routine that is there on purpose says why on its declaration, in a
comment on the same line or right above it: "[for tests]" for one that
lets tests observe or set up state, "[called from outside]" for one a
library or the system calls. A mark on a routine the programs do call is
listed too. The exit status is 1 when there is any.

    check_reached.py [ROOT] [--build DIR]

ROOT is the tree to sweep (the tests of this script give one of their
own), DIR the build whose programs are read (ROOT/build, or $BUILD_DIR);
a build without the three programs is an error: the test command runs
this after its build.
"""
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

MARKERS = ('[for tests]', '[called from outside]')
PRODUCT = ['src', 'game', 'tools']
HEADERS = ['src']
SUFFIXES = ('.h', '.cpp', '.inc', '.def')

# Words that can stand before a name and a '(' without declaring it.
NOT_TYPES = set('''return new delete throw case else do co_return co_yield co_await
sizeof alignof decltype noexcept typeid static_assert alignas if while for switch
catch operator using typedef goto default'''.split())
# Names followed by '(' that are never routines.
KEYWORDS = set('''if while for switch catch return sizeof alignof decltype noexcept
typeid static_assert alignas operator defined __attribute__ __declspec
static_cast dynamic_cast const_cast reinterpret_cast void int char bool float
double long short unsigned signed auto requires'''.split())

TOKEN = re.compile(r'''
    (?P<raw>R"(?P<delim>[^(\s]{0,16})\(.*?\)(?P=delim)")
  | (?P<str>"(?:\\.|[^"\\\n])*")
  | (?P<chr>'(?:\\.|[^'\\\n])+')
  | (?P<lc>//[^\n]*)
  | (?P<bc>/\*.*?\*/)
  | (?P<num>\.?\d(?:[\w.']|[eEpP][+-])*)
  | (?P<id>[A-Za-z_]\w*)
  | (?P<nl>\n)
  | (?P<op>::|->|&&|\|\||\[\[|\]\]|[^\s\w])
  | (?P<ws>[ \t\r\f\v]+|\\\n)
''', re.S | re.X)


class Token:
    __slots__ = ('kind', 'text', 'line')

    def __init__(self, kind, text, line):
        self.kind, self.text, self.line = kind, text, line


def tokenize(text):
    """Tokens without comments, strings as one placeholder; preprocessor lines
    come as ('pp', [tokens]); comments are kept apart, by line."""
    tokens, comments = [], {}
    line, at_line_start, pp = 1, True, None
    for m in TOKEN.finditer(text):
        kind = m.lastgroup if m.lastgroup != 'delim' else 'raw'
        value = m.group(0)
        if kind in ('lc', 'bc'):
            comments.setdefault(line, []).append(value)
            line += value.count('\n')
            continue
        if kind == 'ws':
            line += value.count('\n')
            continue
        if kind == 'nl':
            line += 1
            at_line_start = True
            if pp is not None:
                tokens.append(Token('pp', pp, pp[0].line if pp else line))
                pp = None
            continue
        if kind in ('raw', 'str', 'chr'):
            newlines = value.count('\n')
            tok = Token('str', '""', line)
            line += newlines
        elif kind == 'op' and value == '#' and at_line_start:
            pp = []
            at_line_start = False
            continue
        else:
            tok = Token(kind if kind != 'num' else 'num', value, line)
        at_line_start = False
        if pp is not None:
            pp.append(tok)
        else:
            tokens.append(tok)
    if pp is not None:
        tokens.append(Token('pp', pp, line))
    return tokens, comments


def type_before(tokens, i):
    """Whether the token at i (just before a possibly qualified name) can end a
    type, so that the name and its '(' declare a routine."""
    if i < 0:
        return False
    t = tokens[i]
    if t.kind == 'id':
        return t.text not in NOT_TYPES
    return t.text in ('*', '&', '&&', '>', ']]')


def scan(tokens):
    """Answers (declarations, uses): declarations as (name, line, qualified
    with a class, overrides a base's, at class scope), uses as (name, the
    routine whose body holds it, or None outside any routine)."""
    decls, uses = [], []
    scopes = ['ns']  # ns, class, other
    names = [None]  # the name of each open class or namespace (None: other braces, anonymous)
    owners = [None]  # the routine each open brace belongs to
    statement_start = 0  # index of the first token of the current statement
    last_decl = None  # (name, token index) of the newest declaration
    n = len(tokens)
    i = 0
    while i < n:
        t = tokens[i]
        if t.kind == 'pp':
            body = t.text
            skip = 2 if len(body) >= 2 and body[0].text == 'define' else 0
            uses.extend((x.text, None) for x in body[skip:] if x.kind == 'id')
            if statement_start == i:  # a line of its own between statements
                statement_start = i + 1
            i += 1
            continue
        scope = scopes[-1]
        if t.text == '{' and t.kind == 'op':
            if scope == 'other':
                scopes.append('other')
                owners.append(owners[-1])
                names.append(names[-1])
            else:
                kind = brace_kind(tokens[statement_start:i])
                scopes.append(kind)
                names.append(scope_name(tokens[statement_start:i], kind) if kind != 'other' else names[-1])
                # A routine's body: the declaration made in this statement.
                body_of = kind == 'other' and last_decl is not None and last_decl[1] >= statement_start
                owners.append(last_decl[0] if body_of else owners[-1])
            i += 1
            statement_start = i
            continue
        if t.text == '}' and t.kind == 'op':
            if len(scopes) > 1:
                scopes.pop()
                owners.pop()
                names.pop()
            i += 1
            statement_start = i
            continue
        if t.text == ';' and t.kind == 'op':
            i += 1
            statement_start = i
            continue
        if scope == 'class' and t.kind == 'id' and t.text in ('public', 'private', 'protected') \
                and i + 1 < n and tokens[i + 1].text == ':':
            i += 2
            statement_start = i
            continue
        if t.kind != 'id':
            i += 1
            continue
        opens = call_opening(tokens, i, statement_start)
        if scope != 'other' and opens is not None and t.text not in KEYWORDS \
                and declaring_place(tokens, statement_start, i):
            # Walk back over a qualified name: A::B::name, ~name.
            j = i - 1
            qualified = False
            while j >= 1 and tokens[j].text == '::' and tokens[j - 1].kind == 'id':
                j -= 2
                qualified = True
            if j >= 0 and tokens[j].text == '::':
                j -= 1
            if j >= 0 and tokens[j].text == '~':
                i += 1
                continue
            if j >= 0 and tokens[j].text == 'operator':
                i += 1
                continue
            if type_before(tokens, j) and j >= statement_start - 1:
                decls.append((t.text, t.line, qualified, virtual_override(tokens, opens), scope == 'class', names[-1]))
                last_decl = (t.text, i)
                i += 1
                continue
        uses.append((t.text, owners[-1]))
        i += 1
    return decls, uses


def call_opening(tokens, i, statement_start):
    """The index of the '(' after the name at i (past the template arguments
    of an explicit specialization), or None."""
    n = len(tokens)
    if i + 1 < n and tokens[i + 1].text == '(':
        return i + 1
    if i + 1 < n and tokens[i + 1].text == '<' and tokens[statement_start].text == 'template':
        depth = 0
        for k in range(i + 1, n):
            text = tokens[k].text
            if text == '<':
                depth += 1
            elif text == '>':
                depth -= 1
                if depth == 0:
                    return k + 1 if k + 1 < n and tokens[k + 1].text == '(' else None
            elif text in (';', '{', '}'):
                return None
    return None


def declaring_place(tokens, statement_start, i):
    """Whether a name at i can be declared there: not inside brackets of its
    statement and not after its '=' (an initializer or default argument is
    an expression, where 'a * f(b)' is a call)."""
    depth = 0
    start = statement_start
    if start + 1 < i and tokens[start].text == 'template' and tokens[start + 1].text == '<':
        # The template head, whose default arguments are no initializer.
        angle = 0
        for start in range(start + 1, i):
            if tokens[start].text == '<':
                angle += 1
            elif tokens[start].text == '>':
                angle -= 1
                if angle == 0:
                    break
    for k in range(start, i):
        text = tokens[k].text
        if tokens[k].kind != 'op':
            continue
        if text in ('(', '['):
            depth += 1
        elif text in (')', ']'):
            depth -= 1
        elif text == '=' and depth == 0:
            return False
    return depth == 0


def virtual_override(tokens, open_at):
    """Whether the declaration whose '(' is at open_at overrides a virtual
    routine: it is then reached through its base, perhaps from a library."""
    depth = 0
    for k in range(open_at, len(tokens)):
        text = tokens[k].text
        if text in ('(', '['):
            depth += 1
        elif text in (')', ']'):
            depth -= 1
        elif depth == 0 and text in (';', '{', '='):
            return False
        elif depth == 0 and text in ('override', 'final'):
            return True
    return False


def scope_name(statement, kind):
    """The name a class or namespace statement opens (the innermost of
    `namespace a::b`), None for an anonymous one."""
    texts = [t.text for t in statement if t.kind in ('id', 'op')]
    keywords = ('class', 'struct', 'union') if kind == 'class' else ('namespace',)
    for k, text in enumerate(texts):
        if text not in keywords:
            continue
        name = None
        for follow in texts[k + 1:]:
            if follow in (':', '{', 'final', 'alignas', '[[', 'inline'):
                break
            if follow != '::':
                name = follow
        return name
    return None


def brace_kind(statement):
    texts = [t.text for t in statement if t.kind in ('id', 'op', 'str')]
    if not texts:
        return 'other'
    if 'namespace' in texts or (texts[0] == 'extern' and len(texts) >= 2 and texts[1] == '""'):
        return 'ns'
    # Skip a template head: template < ... >.
    k = 0
    if texts[0] == 'template' and len(texts) > 1 and texts[1] == '<':
        depth = 0
        for k in range(1, len(texts)):
            if texts[k] == '<':
                depth += 1
            elif texts[k] == '>':
                depth -= 1
                if depth == 0:
                    k += 1
                    break
    rest = texts[k:]
    while rest and rest[0] in ('typedef', 'static', 'inline', 'constexpr'):
        rest = rest[1:]
    if rest and rest[0] in ('class', 'struct', 'union') and '=' not in rest:
        return 'class'
    return 'other'


def marked(comments, lines, line):
    """The marker on the declaration's line or on the comment lines right above it."""
    if any(m in c for c in comments.get(line, []) for m in MARKERS):
        return True
    above = line - 1
    while above > 0 and above in comments and not lines[above - 1].strip().startswith(('#',)) \
            and lines[above - 1].strip().startswith(('//', '/*', '*')):
        if any(m in c for c in comments[above] for m in MARKERS):
            return True
        above -= 1
    return False


def sources(root, folders):
    for folder in folders:
        for where, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if name.endswith(SUFFIXES):
                    yield os.path.join(where, name)


PROGRAMS = ('runner', 'duel', 'datafile')
# The tools' programs the build makes beside them, read when they are there.
TOOL_PROGRAMS = ('artgen', 'builtins_page', 'src/draw/runner_images_gen', 'tools/oggfixture/oggfixture')
# The kinds nm gives a routine's code: global, local, weak.
CODE = set('TtWw')


def kept_routines(path):
    """The routines (by their mangled names, a clone's as its original's)
    whose code a program or library holds, each with its nm kind."""
    done = subprocess.run(['nm', '--defined-only', path], capture_output=True, text=True, errors='replace')
    if done.returncode != 0:
        raise RuntimeError(f'nm {path}: {done.stderr.strip()}')
    kept = {}
    for line in done.stdout.splitlines():
        parts = line.split(' ', 2)
        if len(parts) == 3 and parts[1] in CODE:
            kept.setdefault(parts[2].split('.', 1)[0], parts[1])
    return kept


def demangled(symbols):
    """Each mangled name with its demangled form."""
    symbols = sorted(symbols)
    done = subprocess.run(['c++filt'], input='\n'.join(symbols), capture_output=True, text=True)
    return dict(zip(symbols, done.stdout.splitlines()))


def scope_and_name(symbol):
    """('Class', 'Method') of 'ns::Class::Method(int) const', (None, 'Func')
    of a routine outside any scope; None for what no header can declare
    (operators, destructors, lambdas, clones)."""
    depth = 0
    end = len(symbol)
    for k, c in enumerate(symbol):
        if c in '<':
            depth += 1
        elif c == '>':
            depth -= 1
        elif c == '(' and depth == 0:
            end = k
            break
    qualified = symbol[:end]
    if not qualified or any(c in qualified for c in '<>{ ') or '[clone' in symbol:
        return None
    parts = qualified.split('::')
    name = parts[-1]
    if not re.fullmatch(r'[A-Za-z_]\w*', name) or name.startswith('operator'):
        return None
    return (parts[-2] if len(parts) > 1 else None, name)


def executables(folder):
    for where, _, files in os.walk(folder):
        for name in sorted(files):
            path = os.path.join(where, name)
            if os.access(path, os.X_OK) and not name.endswith(('.so', '.sh', '.py')):
                with open(path, 'rb') as f:
                    if f.read(4) == b'\x7fELF':
                        yield path


def linked_problems(build, header_routines, inlined_uses):
    """The routines of the headers under src/ that the libraries define out of
    line and a test program keeps, but none of the programs: reached only by
    tests. None (after saying why) when the build has no programs to read.
    `inlined_uses` names, per routine name, the files of the programs that
    use it outside routines only tests reach."""
    programs = [os.path.join(build, p) for p in PROGRAMS]
    missing = [p for p in programs if not os.path.isfile(p)]
    if missing:
        print(f'check_reached: no {", ".join(missing)}: build the programs first (scripts/build.sh)', file=sys.stderr)
        return None
    programs += [path for path in (os.path.join(build, p) for p in TOOL_PROGRAMS) if os.path.isfile(path)]
    libraries = []
    for where, _, files in os.walk(os.path.join(build, 'src')):
        libraries += [os.path.join(where, f) for f in sorted(files) if f.endswith('.a')]
    tests = list(executables(os.path.join(build, 'tests')))
    with ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        read = dict(zip(programs + libraries + tests, pool.map(kept_routines, programs + libraries + tests)))
    in_programs = set()
    for p in programs:
        in_programs.update(read[p])
    in_tests = set()
    for t in tests:
        in_tests.update(read[t])
    defined = set()
    folder_of = {}  # routine -> the source folder of the library that defines it
    for library in libraries:
        folder = os.path.relpath(os.path.dirname(library), build)
        for symbol, kind in read[library].items():
            if kind == 'T':
                defined.add(symbol)
                folder_of[symbol] = folder
    names = demangled(defined)
    # What a mark is judged by: a routine the libraries define is the
    # programs' when they keep it, whatever other routines share its name.
    linked_keys = {scope_and_name(names[symbol]) for symbol in defined} - {None}
    programs_keys = {scope_and_name(names[symbol]) for symbol in defined & in_programs} - {None}
    problems = []
    for mangled in sorted(defined - in_programs, key=lambda m: names[m]):
        symbol = names[mangled]
        key = scope_and_name(symbol)
        places = header_routines.get(key) if key else None
        if not places or any(is_marked for _, _, is_marked in places):
            continue
        # A routine the compiler put into each of its callers (a call within
        # its own library, inlined) leaves no copy of its own in a program:
        # a use in the programs' sources of that library stands for it.
        if any(path.startswith(folder_of[mangled] + os.sep) for path in inlined_uses.get(key[1], ())):
            continue
        path, line, _ = places[0]
        where = 'a test program keeps it' if mangled in in_tests else 'no test program keeps it either'
        problems.append(f'{path}:{line}: {key[1]} is reached only by tests (or by nothing): {symbol} is kept by none '
                        f'of the programs ({", ".join(PROGRAMS)}, the tools), {where}: call it where the programs '
                        f'need it, delete it, or say why with "// {MARKERS[0]}"')
    return problems, linked_keys, programs_keys


def main():
    args = sys.argv[1:]
    build = None
    if '--build' in args:
        at = args.index('--build')
        build = args[at + 1]
        del args[at:at + 2]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
    if build is None:
        build = os.environ.get('BUILD_DIR') or os.path.join(root, 'build')
        if not os.path.isabs(build):
            build = os.path.join(root, build)
    callers = {}  # name -> routines whose bodies use it (None: outside any routine)
    routines = set()  # every routine name the programs define or declare
    virtuals = set()  # names of routines that override a base's: reached through it
    declared = {}  # name -> [(path, line, marked)], routines of the headers under src/
    header_routines = {}  # (class or namespace, name) -> [(path, line, marked)], the same by their scope
    uses_at = {}  # name -> {(path, the routine whose body holds the use)}
    for path in sources(root, PRODUCT):
        with open(path, encoding='utf-8', errors='replace') as f:
            text = f.read()
        tokens, comments = tokenize(text)
        decls, uses = scan(tokens)
        rel = os.path.relpath(path, root)
        for name, owner in uses:
            callers.setdefault(name, set()).add(owner)
            uses_at.setdefault(name, set()).add((rel, owner))
        header = rel.split(os.sep)[0] in HEADERS and path.endswith('.h')
        lines = text.split('\n')
        for name, line, qualified, overrides, _, scope in decls:
            routines.add(name)
            if overrides:
                virtuals.add(name)
            if header and not qualified and not overrides:
                is_marked = marked(comments, lines, line)
                declared.setdefault(name, []).append((rel, line, is_marked))
                header_routines.setdefault((scope, name), []).append((rel, line, is_marked))
    marks = {name: [(path, line) for path, line, m in places if m] for name, places in declared.items()}
    # Reached only by tests: a marked routine, one no routine of the programs
    # uses, and, in turn, one whose every use lies in such routines' bodies.
    # A routine of the programs that no header declares (a file's own, main)
    # is only counted so when it is used at all.
    # A name counts as marked when every routine of that name is: a mark on
    # one class's Step says nothing of another's (the linked programs judge
    # each routine with a body apart).
    all_marked = {name for name, places in declared.items() if all(m for _, _, m in places)}
    test_only = {name for name in declared if name in all_marked or not callers.get(name, set()) - {name}}
    changed = True
    while changed:
        changed = False
        for name in routines - test_only - virtuals:
            users = callers.get(name, set()) - {name}
            if not users and name not in declared:
                continue
            if all(user is not None and user in test_only for user in users):
                test_only.add(name)
                changed = True
    inlined_uses = {}
    for name, places in uses_at.items():
        for path, owner in places:
            if owner is None or (owner not in test_only and owner != name):
                inlined_uses.setdefault(name, set()).add(path)
    linked = linked_problems(build, header_routines, inlined_uses)
    if linked is None:
        return 2
    linked, linked_keys, programs_keys = linked
    scope_of = {(path, line): scope for (scope, _), places in header_routines.items() for path, line, _ in places}
    problems = []
    for name, places in sorted(declared.items()):
        users = callers.get(name, set()) - {name}
        if marks[name]:
            # A mark must stay true: one the programs reach says nothing. A
            # routine with a body in the libraries is the programs' when
            # they keep it; one without, when its name is used in them.
            named_in_programs = any(user is None or user not in test_only for user in users)
            for path, line in marks[name]:
                key = (scope_of.get((path, line)), name)
                if key in programs_keys if key in linked_keys else named_in_programs:
                    problems.append(f'{path}:{line}: {name} is marked, but the programs call it: drop the mark')
        unmarked = [place for place in places if not place[2]]
        if not unmarked or name not in test_only:
            continue
        path, line, _ = unmarked[0]
        through = sorted(user for user in users if user is not None)
        via = f' (through {", ".join(through)})' if through else ''
        problems.append(f'{path}:{line}: {name} is reached only by tests (or by nothing){via}: '
                        f'call it where the programs need it, delete it, or say why with "// {MARKERS[0]}"')
    # One line a declaration: the sources may have named it already.
    listed = {p.split(': ', 1)[0] for p in problems}
    problems += [p for p in linked if p.split(': ', 1)[0] not in listed]
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())

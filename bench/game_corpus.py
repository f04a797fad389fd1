#!/usr/bin/env python3
"""The game-code corpus: small programs of the kinds games are made of,
each written once (bench/corpus/NAME.gc, Python syntax read with `ast`) and
compiled here both to a game in the runner's byte-code assembly, which
`datafile build` builds, and to a Lua twin for luajit -joff and lua5.4.

A program's header lines (`#: key value`):
  steps N          loop steps of one run (a count's unit)
  shapes A B ...   more compilations of it, each a set of compiler choices
                   joined by '+': top (a loop's test at its top, the
                   default), bottom (at its bottom, entered by a branch to
                   it), dup (an increment through dup.v), flip (comparisons
                   the other way round), double/int32/long (integer
                   constants as push.d, push.int32, push.int64; the default
                   push.i where it fits), pushl (locals read by push.l)
  runtime objects  the object runtime (structs, arrays, function values)
  instances O=N .. objects and how many of each the room holds
  event O step F   object O's step event runs function F
  width W          a grid's row length in the Lua twin (g[r, c] is
                   g[r * W + c] there; ours has rows of 32,000)
The program's `main()` answers what both sides print; the bench compares.

Usage: game_corpus.py list | build NAME[/SHAPE] DIR RUNS
"""
import ast
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

# Built-ins that answer texts (for the Lua twin's choice of `..`).
TEXT_BUILTINS = {"string", "string_char_at", "string_copy", "string_upper", "string_lower", "chr",
                 "string_repeat", "string_replace_all", "string_format", "ds_map_find_value_text"}
OPS = {ast.Add: "add", ast.Sub: "sub", ast.Mult: "mul", ast.Div: "div", ast.Mod: "mod",
       ast.FloorDiv: "rem", ast.BitAnd: "and", ast.BitOr: "or", ast.BitXor: "xor",
       ast.LShift: "shl", ast.RShift: "shr"}
CMP = {ast.Lt: "lt", ast.LtE: "le", ast.Eq: "eq", ast.NotEq: "ne", ast.Gt: "gt", ast.GtE: "ge"}
FLIP = {"lt": "gt", "le": "ge", "gt": "lt", "ge": "le", "eq": "eq", "ne": "ne"}
LUA_CMP = {"lt": "<", "le": "<=", "eq": "==", "ne": "~=", "gt": ">", "ge": ">="}
LUA_OPS = {"add": "+", "sub": "-", "mul": "*", "div": "/", "mod": "%"}


class Program:
    def __init__(self, name):
        self.name = name
        path = os.path.join(CORPUS, name + ".gc")
        with open(path) as f:
            self.text = f.read()
        self.steps, self.shapes, self.runtime, self.width = 1, [], "classic", 32000
        self.instances, self.events = [], []
        for line in self.text.splitlines():
            if not line.startswith("#:"):
                continue
            key, *words = line[2:].split()
            if key == "steps":
                self.steps = int(words[0])
            elif key == "shapes":
                self.shapes = words
            elif key == "width":
                self.width = int(words[0])
            elif key == "runtime":
                self.runtime = words[0]
            elif key == "instances":
                self.instances = [(w.split("=")[0], int(w.split("=")[1])) for w in words]
            elif key == "event":
                self.events.append((words[0], words[1], words[2]))
        self.tree = ast.parse(self.text, path)
        self.functions = [f for f in self.tree.body if isinstance(f, ast.FunctionDef)]
        self.objects = ["host"] + [o for o, _ in self.instances]


def fail(node, why):
    raise SystemExit("corpus: line %d: %s" % (getattr(node, "lineno", 0), why))


def assigned_names(function):
    names = []
    for node in ast.walk(function):
        target = None
        if isinstance(node, (ast.Assign, ast.AugAssign)):
            for t in (node.targets if isinstance(node, ast.Assign) else [node.target]):
                if isinstance(t, ast.Name):
                    target = t.id
                elif isinstance(t, ast.Subscript) and isinstance(t.value, ast.Name):
                    target = t.value.id
                if target and target not in names:
                    names.append(target)
        elif isinstance(node, ast.For) and isinstance(node.target, ast.Name) and node.target.id != "_":
            if node.target.id not in names:
                names.append(node.target.id)
    return names


class Asm:
    """One function to byte-code assembly in the chosen shape."""

    def __init__(self, program, shape, function, labels):
        self.p, self.shape, self.f = program, set(shape.split("+")) if shape else set(), function
        self.out, self.labels = [], labels
        self.args = [a.arg for a in function.args.args]
        self.locals = [n for n in assigned_names(function) if n not in self.args]
        self.loops = []
        self.objects = program.runtime == "objects"
        self.scripts = [f.name for f in program.functions]
        self.script_base = 1 if self.objects else 0  # the object runtime's block of functions is script 0

    def emit(self, line):
        self.out.append(line)

    def label(self, hint):
        self.labels[0] += 1
        return "%s_%s%d" % (self.f.name, hint, self.labels[0])

    def place(self, label):
        self.emit(label + ":")

    def conv(self, have, want):
        if have != want:
            self.emit("conv.%s.%s" % (have, want))

    def var(self, name):
        if name in self.args:
            return "argument.#%d" % self.args.index(name)
        return "local." + name

    def const(self, value):
        if isinstance(value, bool):
            self.emit("push.bool %s" % ("true" if value else "false"))
            return "b"
        if isinstance(value, str):
            self.emit('push.s "%s"' % value.replace("\\", "\\\\").replace('"', '\\"'))
            return "s"
        if isinstance(value, int):
            if "double" in self.shape:
                self.emit("push.d %d" % value)
                return "d"
            if "long" in self.shape:
                self.emit("push.int64 %d" % value)
                return "l"
            if "int32" not in self.shape and -32768 <= value <= 32767:
                self.emit("push.i %d" % value)
                return "i"
            if -2**31 <= value < 2**31:
                self.emit("push.int32 %d" % value)
                return "i"
            self.emit("push.int64 %d" % value)
            return "l"
        self.emit("push.d %r" % float(value))
        return "d"

    def value(self, e):
        """Pushes e as a variable item."""
        self.conv(self.expr(e), "v")

    def index(self, e):
        """An array index: an int32 (the classic runtime's [])."""
        if isinstance(e, ast.Tuple):
            self.conv(self.expr(e.elts[0]), "i")
            self.emit("push.i 32000")
            self.emit("mul.i.i")
            self.conv(self.expr(e.elts[1]), "i")
            self.emit("add.i.i")
        else:
            self.conv(self.expr(e), "i")

    def scope_of(self, base):
        """A classic attribute's reference prefix, after pushing what it needs."""
        if isinstance(base, ast.Name) and base.id in ("self", "other"):
            return base.id
        if isinstance(base, ast.Name) and base.id == "glob":
            return "global"
        self.conv(self.expr(base), "i")  # an instance's id
        return "*self"

    def ref(self, t):
        """Pushes what a store to target t needs and answers its reference."""
        if isinstance(t, ast.Name):
            return self.var(t.id)
        if isinstance(t, ast.Attribute):
            if self.objects and not (isinstance(t.value, ast.Name) and t.value.id in ("self", "glob", "other")):
                self.value(t.value)
                return "member." + t.attr
            return "%s.%s" % (self.scope_of(t.value), t.attr)
        if isinstance(t, ast.Subscript):
            if self.objects:
                self.value(t.value)
                self.value(t.slice)
                return "element.#0"
            base = self.plain_ref(t.value)
            self.index(t.slice)
            return base + "[]"
        fail(t, "no such target")

    def plain_ref(self, base):
        if isinstance(base, ast.Name):
            return self.var(base.id)
        if isinstance(base, ast.Attribute) and isinstance(base.value, ast.Name) and base.value.id in ("self", "glob", "other"):
            return "%s.%s" % ({"glob": "global"}.get(base.value.id, base.value.id), base.attr)
        fail(base, "an array must be a variable")

    def load(self, e):
        """Pushes a variable's value (a variable item)."""
        if isinstance(e, ast.Name) and e.id not in self.args and "pushl" in self.shape:
            self.emit("push.l local." + e.id)
            return "v"
        self.emit("push.v " + self.ref(e))
        return "v"

    def expr(self, e):
        if isinstance(e, ast.Constant):
            return self.const(e.value)
        if isinstance(e, ast.Name):
            if e.id in self.p.objects:
                return self.const(self.p.objects.index(e.id))
            if e.id in self.scripts and e.id not in self.args and e.id not in self.locals:
                self.emit("push.int32 %d" % (100000 + self.script_base + self.scripts.index(e.id)))
                self.emit("conv.i.v")
                self.emit("call.i @@script_ref@@ 1")
                return "v"
            return self.load(e)
        if isinstance(e, (ast.Attribute, ast.Subscript)):
            return self.load(e)
        if isinstance(e, ast.BinOp):
            left = self.expr(e.left)
            right = self.expr(e.right)
            op = OPS[type(e.op)]
            if op == "div" and left in ("i", "l") and right in ("i", "l"):
                # Two whole numbers divide to a whole number: a compiler makes one a double first.
                self.emit("conv.%s.d" % right)
                right = "d"
            self.emit("%s.%s.%s" % (op, right, left))
            if "v" in (left, right):
                return "v"
            if op == "div" or "d" in (left, right):
                return "d"
            return "l" if "l" in (left, right) else "i"
        if isinstance(e, ast.UnaryOp):
            if isinstance(e.op, ast.Not):
                self.conv(self.expr(e.operand), "b")  # a comparison's int32 too
                self.emit("not.b.b")
                return "b"
            t = self.expr(e.operand)
            self.emit("%s.%s.%s" % ("neg" if isinstance(e.op, ast.USub) else "not", t, t))
            return t
        if isinstance(e, ast.Compare):
            op = CMP[type(e.ops[0])]
            a, b = e.left, e.comparators[0]
            if "flip" in self.shape:
                a, b, op = b, a, FLIP[op]
            left = self.expr(a)
            right = self.expr(b)
            self.emit("set.%s.%s.%s" % (op, right, left))
            return "i"  # a comparison answers an int32, which branches take
        if isinstance(e, ast.BoolOp):  # the last operand's kind, or its constant
            false_or_true, end = self.label("sc"), self.label("sce")
            for i, v in enumerate(e.values):
                t = self.condition(v)
                if i < len(e.values) - 1:
                    self.emit(("bf " if isinstance(e.op, ast.And) else "bt ") + false_or_true)
            self.emit("b " + end)
            self.place(false_or_true)
            answer = isinstance(e.op, ast.Or)
            self.emit("push.i %d" % answer if t == "i" else "push.bool %s" % str(answer).lower())
            self.place(end)
            return t
        if isinstance(e, ast.IfExp):
            other, end = self.label("ie"), self.label("iee")
            self.condition(e.test)
            self.emit("bf " + other)
            self.value(e.body)
            self.emit("b " + end)
            self.place(other)
            self.value(e.orelse)
            self.place(end)
            return "v"
        if isinstance(e, ast.Call):
            return self.call(e)
        if isinstance(e, ast.Dict):
            for k, v in reversed(list(zip(e.keys, e.values))):
                self.value(v)
                self.value(k)
            self.emit("call.i @@NewObject@@ %d" % (2 * len(e.keys)))
            return "v"
        if isinstance(e, ast.List):
            for v in reversed(e.elts):
                self.value(v)
            self.emit("call.i @@NewArray@@ %d" % len(e.elts))
            return "v"
        fail(e, "no such expression")

    def call(self, e):
        f = e.func
        if isinstance(f, ast.Name) and f.id == "array" and not self.objects:
            self.emit("push.d 0")  # writing an element makes the array
            return "d"
        if isinstance(f, ast.Attribute):  # a method: arguments, this, the function
            for a in reversed(e.args):
                self.value(a)
            self.value(f.value)
            self.value(f.value)
            self.emit("push.v member." + f.attr)
            self.emit("call.v %d" % len(e.args))
            return "v"
        if f.id in self.locals or f.id in self.args:  # a function value
            for a in reversed(e.args):
                self.value(a)
            self.emit("call.i @@This@@ 0")
            self.load(f)
            self.emit("call.v %d" % len(e.args))
            return "v"
        for a in reversed(e.args):
            self.value(a)
        self.emit("call.i %s %d" % (f.id, len(e.args)))
        return "v"

    def condition(self, e):
        """Pushes e as a branch reads it: a comparison's int32 or a bool."""
        t = self.expr(e)
        if t not in ("i", "b"):
            self.conv(t, "b")
            t = "b"
        return t

    def branch_unless(self, test, target):
        self.condition(test)
        self.emit("bf " + target)

    def body(self, statements):
        for s in statements:
            self.stmt(s)

    def loop(self, test, body, step=None):
        """A loop in the shape chosen: its test at the top or at the bottom."""
        top, next_, end = self.label("top"), self.label("next"), self.label("end")
        self.loops.append((next_, end))
        if "bottom" in self.shape:
            first = self.label("test")
            self.emit("b " + first)
            self.place(top)
            self.body(body)
            self.place(next_)
            if step:
                self.stmt(step)
            self.place(first)
            self.condition(test)
            self.emit("bt " + top)
        else:
            self.place(top)
            self.branch_unless(test, end)
            self.body(body)
            self.place(next_)
            if step:
                self.stmt(step)
            self.emit("b " + top)
        self.place(end)
        self.loops.pop()

    def repeat(self, count, body):
        """`for _ in range(n)`: a repeat statement's counter on the stack."""
        top, next_, end = self.label("rtop"), self.label("rnext"), self.label("rend")
        self.conv(self.expr(count), "i")
        self.emit("dup.i 0")
        self.emit("push.i 0")
        self.emit("set.le.i.i")
        self.emit("bt " + end)
        self.place(top)
        self.loops.append((next_, end))
        self.body(body)
        self.loops.pop()
        self.place(next_)
        self.emit("push.i 1")
        self.emit("sub.i.i")
        self.emit("dup.i 0")
        self.emit("conv.i.b")
        self.emit("bt " + top)
        self.place(end)
        self.emit("popz.i")

    def stmt(self, s):
        if isinstance(s, ast.Assign):
            self.value(s.value)
            self.emit("pop.v.v " + self.ref(s.targets[0]))
        elif isinstance(s, ast.AugAssign):
            t = s.target
            one = isinstance(s.value, ast.Constant) and s.value.value == 1 and isinstance(s.op, (ast.Add, ast.Sub))
            if "dup" in self.shape and one and isinstance(t, ast.Name):  # x++ as an expression, its value dropped
                self.emit("push.v " + self.var(t.id))
                self.emit("dup.v 0")
                k = self.const(1)
                self.emit("%s.%s.v" % (OPS[type(s.op)], k))
                self.emit("pop.v.v " + self.var(t.id))
                self.emit("popz.v")
                return
            self.stmt(ast.Assign(targets=[t], value=ast.BinOp(left=t, op=s.op, right=s.value), lineno=s.lineno))
        elif isinstance(s, ast.Expr):
            t = self.expr(s.value)
            self.emit("popz." + t)
        elif isinstance(s, ast.Return):
            self.value(s.value)
            self.emit("ret.v")
        elif isinstance(s, ast.If):
            other, end = self.label("else"), self.label("fi")
            self.branch_unless(s.test, other)
            self.body(s.body)
            if s.orelse:
                self.emit("b " + end)
            self.place(other)
            self.body(s.orelse)
            self.place(end)
        elif isinstance(s, ast.While):
            self.loop(s.test, s.body)
        elif isinstance(s, ast.For):
            r = s.iter
            if not (isinstance(r, ast.Call) and r.func.id == "range"):
                fail(s, "for takes range()")
            if s.target.id == "_":
                self.repeat(r.args[0], s.body)
                return
            start, stop = (r.args[0], r.args[1]) if len(r.args) > 1 else (ast.Constant(0), r.args[0])
            i = ast.Name(id=s.target.id)
            self.stmt(ast.Assign(targets=[i], value=start, lineno=s.lineno))
            test = ast.Compare(left=i, ops=[ast.Lt()], comparators=[stop])
            self.loop(test, s.body, ast.AugAssign(target=i, op=ast.Add(), value=ast.Constant(1), lineno=s.lineno))
        elif isinstance(s, ast.Break):
            self.emit("b " + self.loops[-1][1])
        elif isinstance(s, ast.Continue):
            self.emit("b " + self.loops[-1][0])
        elif isinstance(s, ast.Match):  # a switch: the value stays on the stack
            self.value(s.subject)
            end, default = self.label("swend"), None
            labels = []
            for case in s.cases:
                lab = self.label("case")
                labels.append(lab)
                pats = case.pattern.patterns if isinstance(case.pattern, ast.MatchOr) else [case.pattern]
                for p in pats:
                    if isinstance(p, ast.MatchAs) and p.pattern is None:
                        default = lab
                        continue
                    self.emit("dup.v 0")
                    k = self.expr(p.value)
                    self.emit("set.eq.%s.v" % k)
                    self.emit("bt " + lab)
            self.emit("b " + (default or end))
            for case, lab in zip(s.cases, labels):
                self.place(lab)
                self.body(case.body)
                self.emit("b " + end)
            self.place(end)
            self.emit("popz.v")
        elif isinstance(s, ast.With):
            target = s.items[0].context_expr
            end, body = self.label("wend"), self.label("wbody")
            if self.objects:
                self.value(target)
                self.emit("pushenv.v " + end)
            else:
                self.conv(self.expr(target), "i")
                self.emit("pushenv " + end)
            self.place(body)
            self.body(s.body)
            self.place(end)
            self.emit("popenv " + body)
        elif isinstance(s, ast.Pass):
            pass
        else:
            fail(s, "no such statement")

    def function(self):
        self.body(self.f.body)
        return self.out


class Lua:
    """One function to Lua: self is its first parameter, as a script's caller's self."""

    def __init__(self, program, function):
        self.p, self.f, self.out = program, function, []
        self.args = [a.arg for a in function.args.args]
        self.locals = [n for n in assigned_names(function) if n not in self.args]
        self.texts = set()
        self.objects = program.runtime == "objects"
        self.scripts = [f.name for f in program.functions]
        self.withs = 0
        # A variable or array that ever holds a text is a text (for `..`).
        for _ in range(3):
            for node in ast.walk(function):
                if isinstance(node, ast.Assign) and self.is_text(node.value):
                    t = node.targets[0]
                    self.texts.add(ast.unparse(t.value if isinstance(t, ast.Subscript) else t))

    def is_text(self, e):
        if isinstance(e, ast.Constant):
            return isinstance(e.value, str)
        if isinstance(e, (ast.Name, ast.Attribute)):
            return ast.unparse(e) in self.texts
        if isinstance(e, ast.Subscript):
            return ast.unparse(e.value) in self.texts
        if isinstance(e, ast.BinOp):
            return isinstance(e.op, ast.Add) and (self.is_text(e.left) or self.is_text(e.right))
        if isinstance(e, ast.Call):
            return isinstance(e.func, ast.Name) and e.func.id in TEXT_BUILTINS
        if isinstance(e, ast.IfExp):
            return self.is_text(e.body)
        return False

    def index(self, e):
        if isinstance(e, ast.Tuple):
            return "(%s) * %d + (%s)" % (self.expr(e.elts[0]), self.p.width, self.expr(e.elts[1]))
        return self.expr(e)

    def expr(self, e):
        if isinstance(e, ast.Constant):
            if isinstance(e.value, bool):
                return "true" if e.value else "false"
            if isinstance(e.value, str):
                return json.dumps(e.value)
            return repr(e.value)
        if isinstance(e, ast.Name):
            if e.id in self.p.objects:
                return str(self.p.objects.index(e.id))
            return {"glob": "G"}.get(e.id, e.id)
        if isinstance(e, ast.Attribute):
            if self.objects and e.attr == "length":
                return "alen(%s)" % self.expr(e.value)
            return "%s.%s" % (self.expr(e.value), e.attr)
        if isinstance(e, ast.Subscript):
            return "%s[%s]" % (self.expr(e.value), self.index(e.slice))
        if isinstance(e, ast.BinOp):
            l, r = self.expr(e.left), self.expr(e.right)
            op = OPS[type(e.op)]
            if op == "add" and self.is_text(e):
                return "(%s .. %s)" % (l, r)
            if op in LUA_OPS:
                return "(%s %s %s)" % (l, LUA_OPS[op], r)
            if op == "rem":
                return "idiv(%s, %s)" % (l, r)
            return "b%s(%s, %s)" % (op, l, r)
        if isinstance(e, ast.UnaryOp):
            if isinstance(e.op, ast.Not):
                return "(not %s)" % self.expr(e.operand)
            if isinstance(e.op, ast.USub):
                return "(-%s)" % self.expr(e.operand)
            return "bnot(%s)" % self.expr(e.operand)
        if isinstance(e, ast.Compare):
            return "(%s %s %s)" % (self.expr(e.left), LUA_CMP[CMP[type(e.ops[0])]], self.expr(e.comparators[0]))
        if isinstance(e, ast.BoolOp):
            return "(%s)" % (" and " if isinstance(e.op, ast.And) else " or ").join(self.expr(v) for v in e.values)
        if isinstance(e, ast.IfExp):
            return "(%s and %s or %s)" % (self.expr(e.test), self.expr(e.body), self.expr(e.orelse))
        if isinstance(e, ast.Call):
            f = e.func
            args = [self.expr(a) for a in e.args]
            if isinstance(f, ast.Attribute):
                obj = self.expr(f.value)
                if f.attr in ("push", "pop", "indexOf", "join"):  # array methods
                    return "a%s(%s)" % (f.attr, ", ".join([obj] + args))
                return "%s:%s(%s)" % (obj, f.attr, ", ".join(args))
            if f.id == "array":
                return "{}"
            if f.id in self.scripts or f.id in self.locals or f.id in self.args or f.id == "event_perform":
                return "%s(%s)" % (f.id, ", ".join(["self"] + args))
            return "%s(%s)" % (f.id, ", ".join(args))
        if isinstance(e, ast.Dict):
            return "{%s}" % ", ".join("%s = %s" % (k.value, self.expr(v)) for k, v in zip(e.keys, e.values))
        if isinstance(e, ast.List):
            items = [self.expr(v) for v in e.elts]
            return "anew({%s})" % ", ".join(items) if items else "anew({})"
        fail(e, "no such expression")

    def emit(self, depth, line):
        self.out.append("  " * depth + line)

    def body(self, statements, depth):
        for s in statements:
            self.stmt(s, depth)

    def stmt(self, s, d):
        if isinstance(s, ast.Assign):
            self.emit(d, "%s = %s" % (self.expr(s.targets[0]), self.expr(s.value)))
        elif isinstance(s, ast.AugAssign):
            value = ast.BinOp(left=s.target, op=s.op, right=s.value)
            self.emit(d, "%s = %s" % (self.expr(s.target), self.expr(value)))
        elif isinstance(s, ast.Expr):
            self.emit(d, self.expr(s.value))
        elif isinstance(s, ast.Return):
            self.emit(d, "do return %s end" % self.expr(s.value))
        elif isinstance(s, ast.If):
            self.emit(d, "if %s then" % self.expr(s.test))
            self.body(s.body, d + 1)
            rest = s.orelse
            while len(rest) == 1 and isinstance(rest[0], ast.If):
                self.emit(d, "elseif %s then" % self.expr(rest[0].test))
                self.body(rest[0].body, d + 1)
                rest = rest[0].orelse
            if rest:
                self.emit(d, "else")
                self.body(rest, d + 1)
            self.emit(d, "end")
        elif isinstance(s, ast.While):
            self.emit(d, "while %s do" % self.expr(s.test))
            self.body(s.body, d + 1)
            self.emit(d, "end")
        elif isinstance(s, ast.For):
            r = s.iter.args
            start, stop = (self.expr(r[0]), self.expr(r[1])) if len(r) > 1 else ("0", self.expr(r[0]))
            var = s.target.id
            if var == "_":
                self.emit(d, "for _ = 1, %s do" % self.expr(r[0]))
            else:  # a program does not read the variable after its loop
                self.emit(d, "for %s = %s, %s - 1 do" % (var, start, stop))
            self.body(s.body, d + 1)
            self.emit(d, "end")
        elif isinstance(s, ast.Break):
            self.emit(d, "break")
        elif isinstance(s, ast.Match):
            self.emit(d, "do local sw = %s" % self.expr(s.subject))
            first = True
            default = None
            for case in s.cases:
                pats = case.pattern.patterns if isinstance(case.pattern, ast.MatchOr) else [case.pattern]
                if any(isinstance(p, ast.MatchAs) and p.pattern is None for p in pats):
                    default = case
                    continue
                test = " or ".join("sw == %s" % self.expr(p.value) for p in pats)
                self.emit(d, ("if %s then" if first else "elseif %s then") % test)
                first = False
                self.body(case.body, d + 1)
            if default:
                self.emit(d, "else")
                self.body(default.body, d + 1)
            self.emit(d, "end end")
        elif isinstance(s, ast.With):
            target = s.items[0].context_expr
            self.withs += 1
            outer = "outer%d" % self.withs
            one = not (isinstance(target, ast.Name) and target.id in self.p.objects)
            if self.objects or one:  # a struct, or one instance held in a variable
                self.emit(d, "do local %s = self; local self = %s; local other = %s" % (outer, self.expr(target), outer))
                self.body(s.body, d + 1)
                self.emit(d, "end")
            else:
                self.emit(d, "do local %s = self; for _, self in ipairs(scope(%s)) do local other = %s"
                          % (outer, self.expr(target), outer))
                self.body(s.body, d + 1)
                self.emit(d, "end end")
        elif isinstance(s, ast.Pass):
            pass
        else:
            fail(s, "no such statement")

    def function(self):
        params = ", ".join(["self"] + self.args)
        self.emit(0, "function %s(%s)" % (self.f.name, params))
        if self.locals:
            self.emit(1, "local " + ", ".join(self.locals))
        self.body(self.f.body, 1)
        self.emit(0, "end")
        return self.out


def instances(program):
    """The room's instances: (object index, x, y)."""
    placed = []
    for name, count in program.instances:
        for i in range(count):
            placed.append((program.objects.index(name), (i % 40) * 25 + 12, (i // 40) * 30 + 15))
    return placed


HARNESS = """
def corpus_run():
    glob.corpus_answer = 0
    t0 = get_timer()
    for _ in range(RUNS):
        glob.corpus_answer = main()
    dt = get_timer() - t0
    show_debug_message("corpus_time " + string_format(dt / RUNS / 1000000, 0, 9))
    if is_string(glob.corpus_answer):
        show_debug_message("corpus_answer " + glob.corpus_answer)
    else:
        show_debug_message("corpus_answer " + string_format(glob.corpus_answer, 0, 6))
"""


def build(program, shape, out, runs):
    os.makedirs(out, exist_ok=True)
    labels = [0]
    harness = ast.parse(HARNESS.replace("RUNS", str(runs))).body[0]
    code, scripts = [], []
    if program.runtime == "objects":
        # The block's locals are every function's, in one list; each function
        # declares as many as reach its own, as a compiler writes them.
        block, names, reach = ["exit.i"], [], {}
        for f in program.functions:
            asm = Asm(program, shape, f, labels)
            block.append("%s_start:" % f.name)
            block += asm.function()
            names += [n for n in asm.locals if n not in names]
            reach[f.name] = max([names.index(n) + 1 for n in asm.locals] + [0])
        with open(os.path.join(out, "functions.s"), "w") as fh:
            fh.write("\n".join(block) + "\n")
        code.append({"name": "functions", "file": "functions.s", "locals": names})
        scripts.append({"name": "functions", "code": "functions"})
        for f in program.functions:
            code.append({"name": f.name, "shares": "functions", "at": f.name + "_start", "arguments": len(f.args.args),
                         "locals": reach[f.name]})
            scripts.append({"name": f.name, "code": f.name})
    else:
        for f in program.functions:
            with open(os.path.join(out, f.name + ".s"), "w") as fh:
                fh.write("\n".join(Asm(program, shape, f, labels).function()) + "\n")
            code.append({"name": f.name, "file": f.name + ".s", "arguments": len(f.args.args)})
            scripts.append({"name": f.name, "code": f.name})
    main = Asm(program, "", harness, labels).function()
    main.append("exit.i")
    with open(os.path.join(out, "corpus_run.s"), "w") as fh:
        fh.write("\n".join(main) + "\n")
    code.append({"name": "corpus_run", "file": "corpus_run.s"})
    header = {"name": "corpus_" + program.name, "room_order": [0]}
    if program.runtime == "objects":
        header["info_flags"] = ["object_runtime"]
    objects = []
    for name in program.objects:
        events = [{"type": kind, "code": f} for o, kind, f in program.events if o == name]
        objects.append({"name": name, "events": events})
    room = {"name": "field", "width": 1024, "height": 1024, "creation_code": "corpus_run",
            "instances": [{"object": o, "x": x, "y": y} for o, x, y in instances(program)]}
    manifest = {"header": header, "objects": objects, "rooms": [room], "code": code, "scripts": scripts}
    with open(os.path.join(out, "game.json"), "w") as fh:
        json.dump(manifest, fh, indent=1)
    lua = ['dofile(%s)' % json.dumps(os.path.join(CORPUS, "prelude.lua"))]
    placed = instances(program)
    lua.append("local placed = {%s}" % ", ".join("{%d, %d, %d}" % p for p in placed))
    lua.append("place(placed, %d)" % len(program.objects))
    names = [f.name for f in program.functions]
    lua.append("local " + ", ".join(names))
    for f in program.functions:
        lua += Lua(program, f).function()
    for o, kind, f in program.events:
        lua.append("on_step(%d, %s)" % (program.objects.index(o), f))
    lua.append("run(function() return main(host) end, %d)" % runs)
    with open(os.path.join(out, "twin.lua"), "w") as fh:
        fh.write("\n".join(lua) + "\n")


def rows():
    for file in sorted(os.listdir(CORPUS)):
        if file.endswith(".gc"):
            program = Program(file[:-3])
            yield program.name, program
            for shape in program.shapes:
                yield program.name + "/" + shape, program


def main(argv):
    if len(argv) >= 2 and argv[1] == "list":
        for name, program in rows():
            print(name, program.steps)
        return
    if len(argv) == 5 and argv[1] == "build":
        name, _, shape = argv[2].partition("/")
        build(Program(name), shape, argv[3], int(argv[4]))
        return
    sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)

#!/usr/bin/env python3
"""Checks check_reached.py on made-up sources and programs built from them.
The linked programs: a routine a test program keeps and no program does is
listed, also when a program keeps another class's routine of the same name;
one a program keeps, or a marked one, is not. The sources: a routine that only tests,
benchmarks or fuzz targets (or nothing) call is listed, also when its own
definition, a comment or a text names it, or when only routines that tests
alone reach (or a marked one) call it; one the programs call (from a
body, a table of function pointers, a macro, a default argument, an
initializer list, an inline routine of a header, tools/ or game/) is not,
nor any overload or method of that name, nor one that says why it is there
("[for tests]", "[called from outside]" on its line or in the comment right
above it), nor a method overriding a library's. A mark on a routine the
programs call is listed as stale."""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).with_name("check_reached.py")
COMPILER = os.environ.get("CXX") or shutil.which("c++") or "g++"
# As the build compiles and links: a section a routine, the unreached dropped.
SECTIONS = ["-O2", "-ffunction-sections", "-fdata-sections"]


def compile_and_link(root, library, programs):
    """Builds root/build: the library's sources into liblib.a in the build's
    folder of the first one's (build/src/counts for src/counts/counts.cpp),
    and each program (a path under build, its sources) linked against it."""
    build = pathlib.Path(root) / "build"
    folder = build / (pathlib.Path(library[0]).parent if library else "src")
    folder.mkdir(parents=True, exist_ok=True)
    objects = []
    for source in library:
        obj = build / (pathlib.Path(source).stem + ".o")
        subprocess.run([COMPILER, *SECTIONS, "-I", str(pathlib.Path(root) / "src"), "-c", str(pathlib.Path(root) / source),
                        "-o", str(obj)], check=True, timeout=120)
        objects.append(str(obj))
    subprocess.run(["ar", "rcs", str(folder / "liblib.a"), *objects], check=True, timeout=60)
    linked = {}  # programs of the same sources are one link, copied
    for program, sources in programs.items():
        target = build / program
        target.parent.mkdir(parents=True, exist_ok=True)
        if tuple(sources) in linked:
            shutil.copy2(linked[tuple(sources)], target)
            continue
        subprocess.run([COMPILER, *SECTIONS, "-I", str(pathlib.Path(root) / "src"),
                        *[str(pathlib.Path(root) / s) for s in sources], str(folder / "liblib.a"),
                        "-Wl,--gc-sections", "-o", str(target)], check=True, timeout=120)
        linked[tuple(sources)] = target
    return build


def empty_build(root):
    """The three programs, reaching nothing of the sources: for the sweeps of
    the sources alone."""
    main = pathlib.Path(root) / "empty_main.cpp"
    main.write_text("int main() { return 0; }\n")
    (pathlib.Path(root) / "lib_empty.cpp").write_text("int lib_empty_unused() { return 1; }\n")
    return compile_and_link(root, ["lib_empty.cpp"], {p: ["empty_main.cpp"] for p in ("runner", "duel", "datafile")})

# (what, header declaring NAME, other files {path: text}, listed). NAME
# stands for the case's own routine name.
CASES = [
    ("called only from a test", "void NAME();",
     {"src/x.cpp": "void NAME() {}", "tests/t.cpp": "void t() { NAME(); }"}, True),
    ("called from nothing", "int NAME(int a);", {"src/x.cpp": "int NAME(int a) { return a; }"}, True),
    ("called only from a benchmark and a fuzz target", "void NAME();",
     {"bench/b.cpp": "void b() { NAME(); }", "fuzz/f.cpp": "void f() { NAME(); }"}, True),
    ("named only in a comment and a text", "void NAME();",
     {"src/x.cpp": "// NAME() is old\nconst char* t = \"NAME()\";\nvoid NAME() {}"}, True),
    ("a method defined with its class name", "struct K {\n    void NAME() const;\n};",
     {"src/x.cpp": "void K::NAME() const {}"}, True),
    ("called from a body", "void NAME();", {"src/x.cpp": "void NAME() {}\nvoid NAME_user() { NAME(); }"}, False),
    ("in a table of function pointers", "void NAME(int);",
     {"src/x.cpp": "struct Row { const char* n; void (*f)(int); };\nconst Row kRows[] = {{\"n\", NAME}};"}, False),
    ("in a macro", "void NAME();\n#define CALL_IT() NAME()", {"src/x.cpp": "void g() { CALL_IT(); }"}, False),
    ("in a default argument", "int NAME();\nvoid g(int x = NAME());", {}, False),
    ("in an initializer list", "int NAME();\nstruct S {\n    S() : v(NAME()) {}\n    int v;\n};", {}, False),
    ("in an inline routine of its header", "int NAME();\ninline int NAME_user() { return NAME() + 1; }",
     {"src/x.cpp": "int main() { return NAME_user(); }"}, False),
    ("called from tools and game", "void NAME();",
     {"tools/t.cpp": "void t() { NAME(); }", "game/g.cpp": "void g() { NAME(); }"}, False),
    ("one overload called", "void NAME(int);\nvoid NAME(double);", {"src/x.cpp": "void NAME_user() { NAME(1); }"},
     False),
    ("a method called through an object", "struct K {\n    int NAME() const { return 1; }\n};",
     {"game/g.cpp": "int NAME_user(const K& k) { return k.NAME(); }"}, False),
    ("marked on its line", "void NAME();  // [for tests]", {}, False),
    ("marked above", "// Inspection: [for tests]\n// the second line of the comment\nvoid NAME();", {}, False),
    ("called from outside", "struct B {\n    virtual int NAME() = 0;  // [called from outside]: the library\n};", {},
     False),
    ("marked apart from it", "// [for tests]\n\nvoid NAME();", {}, True),
    ("overriding a library's method", "struct L : Library {\n    void NAME(int) override;\n};", {}, False),
    ("calls only itself", "int NAME(int n);", {"src/x.cpp": "int NAME(int n) { return n > 0 ? NAME(n - 1) : 0; }"}, True),
    ("in a namespace-scope initializer after an operator", "int NAME();",
     {"src/x.cpp": "static const int kValue = 2 * NAME();\nconst bool kOn = kValue > 1 && NAME() > 0;"}, False),
    ("a template with a default argument", "template <typename T = int, int N = 2> T NAME(T x) { return x * N; }",
     {"tests/t.cpp": "int t() { return NAME(1); }"}, True),
    ("an explicit specialization", "template <typename T> T NAME(T x) { return x; }\n"
     "template <> inline int NAME<int>(int x) { return x + 1; }", {"tests/t.cpp": "int t() { return NAME(1); }"}, True),
    # Reached only through routines that only tests reach.
    ("called only from a routine only tests call", "void NAME();\nvoid NAME_user();",
     {"src/x.cpp": "void NAME_user() { NAME(); }", "tests/t.cpp": "void t() { NAME_user(); }"}, True),
    ("called only from a marked routine", "void NAME();\nvoid NAME_user();  // [for tests]",
     {"src/x.cpp": "void NAME_user() { NAME(); }"}, True),
    ("called from a marked routine and from the programs", "void NAME();\nvoid NAME_user();  // [for tests]",
     {"src/x.cpp": "void NAME_user() { NAME(); }\nint main() { NAME(); }"}, False),
    ("through a file's own routine that the programs call", "void NAME();",
     {"src/x.cpp": "static void NAME_helper() { NAME(); }\nint main() { NAME_helper(); }"}, False),
    ("through a file's own routine that only a marked routine calls", "void NAME();\nvoid NAME_user();  // [for tests]",
     {"src/x.cpp": "static void NAME_helper() { NAME(); }\nvoid NAME_user() { NAME_helper(); }"}, True),
]

# (what, header declaring NAME, other files, listed): a mark on a routine
# the programs call is stale.
MARKS = [
    ("marked and called", "void NAME();  // [for tests]", {"src/x.cpp": "void g() { NAME(); }"}, True),
    ("marked and called only by tests", "void NAME();  // [for tests]", {"tests/t.cpp": "void t() { NAME(); }"}, False),
    ("marked and called only from another marked routine", "void NAME();  // [for tests]\nvoid NAME_user();  // [for tests]",
     {"src/x.cpp": "void NAME_user() { NAME(); }"}, False),
]


def sweep(root, cases):
    """Writes one header a case (and its other files) and sweeps the tree."""
    for number, (_, header, others, _) in enumerate(cases):
        name = f"Case{number}_Routine"
        files = {f"src/case{number}.h": "#pragma once\n" + header + "\n"}
        for path, text in others.items():
            stem, _, suffix = path.rpartition(".")
            files[f"{stem}{number}.{suffix}"] = f'#include "case{number}.h"\n' + text + "\n"
        for path, text in files.items():
            target = pathlib.Path(root) / path
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_text(text.replace("NAME", name))
    build = empty_build(root)
    return subprocess.run([sys.executable, str(SCRIPT), root, "--build", str(build)], capture_output=True, text=True,
                          timeout=60)


def named(stdout, number, words):
    line = f"src/case{number}.h:"
    return any(l.startswith(line) and f" Case{number}_Routine {words}" in l for l in stdout.splitlines())


class CheckReached(unittest.TestCase):
    def test_each_form(self):
        # One header a case, one sweep for all of them.
        with tempfile.TemporaryDirectory() as root:
            done = sweep(root, CASES)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        for number, (what, _, _, listed) in enumerate(CASES):
            with self.subTest(what):
                self.assertEqual(named(done.stdout, number, "is reached only by tests"), listed, done.stdout)

    def test_stale_marks(self):
        with tempfile.TemporaryDirectory() as root:
            done = sweep(root, MARKS)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        for number, (what, _, _, listed) in enumerate(MARKS):
            with self.subTest(what):
                self.assertEqual(named(done.stdout, number, "is marked, but the programs call it"), listed, done.stdout)

    def test_nothing_to_list(self):
        with tempfile.TemporaryDirectory() as root:
            (pathlib.Path(root) / "src").mkdir()
            (pathlib.Path(root) / "src" / "a.h").write_text("void Used();\n")
            (pathlib.Path(root) / "src" / "a.cpp").write_text("void Used() {}\nint main() { Used(); }\n")
            build = compile_and_link(root, [], {p: ["src/a.cpp"] for p in ("runner", "duel", "datafile")})
            done = subprocess.run([sys.executable, str(SCRIPT), root, "--build", str(build)], capture_output=True,
                                  text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(done.stdout, "")

    def test_a_routine_named_like_one_the_programs_call(self):
        # Cards::Count is the programs', Coins::Count only a test's: the
        # sources name Count in the programs, the linked programs tell them
        # apart. Purse::Count, marked, and Wallet's, in a namespace, are kept
        # by a test alone too.
        with tempfile.TemporaryDirectory() as root:
            src = pathlib.Path(root) / "src"
            (src / "counts").mkdir(parents=True)
            (src / "counts" / "counts.h").write_text(
                "#pragma once\n"
                "struct Cards {\n    int Count() const;\n};\n"
                "struct Coins {\n    int Count() const;\n};\n"
                "struct Purse {\n    int Count() const;  // [for tests]\n};\n"
                "namespace wallet {\nint Count();\n}  // namespace wallet\n")
            (src / "counts" / "counts.cpp").write_text(
                '#include "counts/counts.h"\n'
                "int Cards::Count() const { return 1; }\n"
                "int Coins::Count() const { return 2; }\n"
                "int Purse::Count() const { return 3; }\n"
                "int wallet::Count() { return 4; }\n")
            (src / "main.cpp").write_text('#include "counts/counts.h"\nint main() { return Cards().Count(); }\n')
            tests = pathlib.Path(root) / "tests"
            tests.mkdir()
            (tests / "counts_test.cpp").write_text(
                '#include "counts/counts.h"\n'
                "int main() { return Coins().Count() + Purse().Count() + wallet::Count() + Cards().Count(); }\n")
            build = compile_and_link(root, ["src/counts/counts.cpp"],
                                     {**{p: ["src/main.cpp"] for p in ("runner", "duel", "datafile")},
                                      "tests/counts_tests": ["tests/counts_test.cpp"]})
            done = subprocess.run([sys.executable, str(SCRIPT), root, "--build", str(build)], capture_output=True,
                                  text=True, timeout=60)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        lines = done.stdout.splitlines()
        self.assertTrue(any(l.startswith("src/counts/counts.h:6: Count is reached only by tests") and "Coins::Count() const"
                            in l for l in lines), done.stdout)
        self.assertTrue(any(l.startswith("src/counts/counts.h:12: Count is reached only by tests") and "wallet::Count()"
                            in l for l in lines), done.stdout)
        self.assertEqual(len(lines), 2, done.stdout)

    def test_a_routine_inlined_into_its_callers_is_the_programs(self):
        # State is put into Use, its only caller in the programs, and the
        # link keeps no copy of it; a test calls it as it is.
        with tempfile.TemporaryDirectory() as root:
            src = pathlib.Path(root) / "src"
            (src / "state").mkdir(parents=True)
            (src / "state" / "state.h").write_text("#pragma once\nint& State();\nint Use();\n")
            (src / "state" / "state.cpp").write_text(
                '#include "state/state.h"\nstatic int g_state;\nint& State() { return g_state; }\n'
                "int Use() { return State() + 1; }\n")
            (src / "main.cpp").write_text('#include "state/state.h"\nint main() { return Use(); }\n')
            tests = pathlib.Path(root) / "tests"
            tests.mkdir()
            (tests / "state_test.cpp").write_text('#include "state/state.h"\nint main() { return State(); }\n')
            build = compile_and_link(root, ["src/state/state.cpp"],
                                     {**{p: ["src/main.cpp"] for p in ("runner", "duel", "datafile")},
                                      "tests/state_tests": ["tests/state_test.cpp"]})
            kept = subprocess.run(["nm", str(build / "runner")], capture_output=True, text=True).stdout
            done = subprocess.run([sys.executable, str(SCRIPT), root, "--build", str(build)], capture_output=True,
                                  text=True, timeout=60)
        self.assertNotIn("_Z5Statev", kept, "the case needs State inlined into Use")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_a_build_without_the_programs_is_an_error(self):
        with tempfile.TemporaryDirectory() as root:
            (pathlib.Path(root) / "src").mkdir()
            (pathlib.Path(root) / "build").mkdir()
            done = subprocess.run([sys.executable, str(SCRIPT), root], capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
        self.assertIn("build the programs first", done.stderr)


if __name__ == "__main__":
    unittest.main()

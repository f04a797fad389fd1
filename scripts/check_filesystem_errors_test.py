#!/usr/bin/env python3
"""Checks check_filesystem_errors.py on made-up sources: each throwing form
is listed (a call without an error_code, one through a namespace alias, a
using-declaration, a directory iterator or entry declared without one, a
range-for over an iterator, ++ of one), and the forms that report instead
of throwing are not."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).with_name("check_filesystem_errors.py")

HEAD = "#include <filesystem>\nvoid f(const char* p) {\n    std::error_code ec;\n"

# (what, body of f, listed)
CASES = [
    ("a call without an error_code", "std::filesystem::exists(p);", True),
    ("a call given one", "std::filesystem::exists(p, ec);", False),
    ("a call through fs", "namespace fs = std::filesystem;\nfs::remove(p);", True),
    ("a call through another alias", "namespace stdfs = std::filesystem;\nstdfs::remove_all(p);", True),
    ("a call through another alias given one", "namespace stdfs = std::filesystem;\nstdfs::remove_all(p, ec);", False),
    ("a using-directive", "using namespace std::filesystem;\nexists(p);", True),
    ("a using-declaration", "using std::filesystem::exists;\nexists(p);", True),
    ("an iterator declared without one", "std::filesystem::directory_iterator it(p);", True),
    ("a recursive iterator declared without one", "std::filesystem::recursive_directory_iterator it{p};", True),
    ("an entry made without one", "std::filesystem::directory_entry e(p);", True),
    ("a range-for over an iterator given one",
     "for (const auto& e : std::filesystem::directory_iterator(p, ec)) (void)e;", True),
    ("++ of an iterator given one",
     "std::filesystem::directory_iterator it(p, ec);\nfor (; it != std::filesystem::end(it); ++it) {}", True),
    ("++ of an iterator held by auto",
     "auto it = std::filesystem::directory_iterator(p, ec);\nit++;", True),
    ("steps that report",
     "std::filesystem::directory_iterator it(p, ec);\nwhile (!ec && it != std::filesystem::end(it)) it.increment(ec);",
     False),
]


class CheckFilesystemErrors(unittest.TestCase):
    def test_each_form(self):
        # One file a case, one sweep for all of them.
        with tempfile.TemporaryDirectory() as root:
            (pathlib.Path(root) / "src").mkdir()
            for number, (_, body, _) in enumerate(CASES):
                (pathlib.Path(root) / "src" / f"case{number}.cpp").write_text(HEAD + body + "\n}\n")
            done = subprocess.run([sys.executable, str(SCRIPT), root], capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        for number, (what, _, listed) in enumerate(CASES):
            with self.subTest(what):
                self.assertEqual(f"src/case{number}.cpp:" in done.stdout, listed, done.stdout)


if __name__ == "__main__":
    unittest.main()

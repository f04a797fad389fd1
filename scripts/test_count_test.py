#!/usr/bin/env python3
"""Checks test_count.py on made-up stages: the counts, every test that
passed only on its second try named, whether the first try wrote a report
(a failed test) or not (a crash or a time-out, seen in ctest's log), and the
test a program that failed on every try was in."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).with_name("test_count.py")


def report(*cases):
    """A gtest XML report of (suite, test, outcome) cases."""
    body = ""
    for suite, test, outcome in cases:
        inner = {"failed": '<failure message="m"/>', "skipped": "<skipped/>", "passed": ""}[outcome]
        body += f'<testcase name="{test}" classname="{suite}" status="run" result="completed">{inner}</testcase>'
    return f"<testsuites><testsuite>{body}</testsuite></testsuites>"


def result(entry, outcome, first=True, number=1):
    dots = "." * max(3, 40 - len(entry))
    mark = "   Passed" if outcome == "Passed" else f"***{outcome}"
    prefix = f"{number}/9 " if first else "    "
    return f"{prefix}Test #{number}: {entry} {dots}{mark}    1.50 sec"


class TestCount(unittest.TestCase):
    def run_count(self, files):
        with tempfile.TemporaryDirectory() as folder:
            for name, text in files.items():
                (pathlib.Path(folder) / name).write_text(text)
            out = subprocess.run([sys.executable, str(SCRIPT), folder], capture_output=True, text=True, timeout=60,
                                 check=True).stdout
            return out, (pathlib.Path(folder) / "retried.txt").read_text()

    def test_a_clean_stage_lists_none(self):
        out, retried = self.run_count({
            "a_tests.xml": report(("S", "one", "passed"), ("S", "two", "skipped")),
            "ctest.log": result("a_tests.shard0", "Passed") + "\n",
        })
        self.assertIn("1 tests passed, 1 skipped, 0 failed, in 1 programs", out)
        self.assertIn("passed only on a second try: none", out)
        self.assertEqual(retried, "")

    def test_retried_tests_are_named_from_reports_and_from_the_log(self):
        cases = [
            # A test that failed in the first report and passed in the second.
            ("failed first", {
                "a_tests.xml": report(("S", "flaky", "failed"), ("S", "steady", "passed")),
                "a_tests_1.xml": report(("S", "flaky", "passed"), ("S", "steady", "passed")),
            }, "a_tests: S.flaky (failed)"),
            # A first try ended by its time-out wrote no report: the log shows
            # the test it was in.
            ("timed out", {
                "b_tests.xml": report(("T", "slow", "passed"), ("T", "done", "passed")),
                "ctest.log": "\n".join([
                    "    Start 1: b_tests.shard0",
                    result("b_tests.shard0", "Timeout"),
                    "[ RUN      ] T.done", "[       OK ] T.done (1 ms)", "[ RUN      ] T.slow", "",
                    "    Start 1: b_tests.shard0",
                    result("b_tests.shard0", "Passed", first=False), ""]),
            }, "b_tests: T.slow (Timeout while it ran)"),
            # One test an entry: the entry is the test.
            ("one test an entry", {
                "c_tests.xml": report(("U", "alone", "passed")),
                "ctest.log": "\n".join([
                    result("c_tests.U.alone", "Exception: SegFault"),
                    result("c_tests.U.alone", "Passed", first=False), ""]),
            }, "c_tests: U.alone (Exception: SegFault)"),
        ]
        for what, files, line in cases:
            with self.subTest(what):
                out, retried = self.run_count(files)
                self.assertIn("passed only on a second try: 1\n", out)
                self.assertIn(f"  {line}\n", out)
                self.assertEqual(retried, line + "\n")

    def test_a_test_that_failed_twice_is_a_failure_not_a_retry(self):
        out, retried = self.run_count({
            "a_tests.xml": report(("S", "broken", "failed")),
            "a_tests_1.xml": report(("S", "broken", "failed")),
            "ctest.log": "\n".join([result("a_tests.shard0", "Failed"), "[  FAILED  ] S.broken (1 ms)",
                                    result("a_tests.shard0", "Failed", first=False), ""]),
        })
        self.assertIn("0 tests passed, 0 skipped, 1 failed", out)
        self.assertIn("failed: a_tests: S.broken (Failed)\n", out)
        self.assertIn("passed only on a second try: none", out)
        self.assertEqual(retried, "")

    def test_a_program_ended_by_its_time_out_on_every_try_names_the_test_it_was_in(self):
        hung = ["[ RUN      ] T.done", "[       OK ] T.done (1 ms)", "[ RUN      ] T.slow", ""]
        out, retried = self.run_count({
            "ctest.log": "\n".join([result("b_tests.shard0", "Timeout")] + hung +
                                   [result("b_tests.shard0", "Timeout", first=False)] + hung),
        })
        self.assertIn("failed: b_tests: T.slow (Timeout while it ran)\n", out)
        self.assertNotIn("T.done", out)
        self.assertEqual(retried, "")


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""Checks test_count.py on made-up stages: the counts, every test that
passed only on its second try named, whether the first try wrote a report
(a failed test) or not (a crash or a time-out, seen in ctest's log), the
second try in a log of its own, the test a program that failed on every try
was in, the tests of a program ended by its time-out counted from its
output, a report cut off as it was written, and the entries a second try is
for (not those ended by their time-out)."""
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
    def run_count(self, files, *options, status=0):
        with tempfile.TemporaryDirectory() as folder:
            for name, text in files.items():
                (pathlib.Path(folder) / name).parent.mkdir(exist_ok=True)
                (pathlib.Path(folder) / name).write_text(text)
            done = subprocess.run([sys.executable, str(SCRIPT), *options, folder], capture_output=True, text=True,
                                  timeout=60)
            self.assertEqual(done.returncode, status, done.stderr)
            retried = pathlib.Path(folder) / "retried.txt"
            return done.stdout, retried.read_text() if retried.exists() else None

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
            # The second try in a log of its own, as the test command runs it.
            ("second try in its own log", {
                "d_tests.xml": report(("V", "flaky", "failed")),
                "d_tests_1.xml": report(("V", "flaky", "passed")),
                "ctest.log": "\n".join([result("d_tests.shard0", "Failed"), "[  FAILED  ] V.flaky (1 ms)", ""]),
                "ctest.retry.log": result("d_tests.shard0", "Passed") + "\n",
            }, "d_tests: V.flaky (Failed)"),
            # A part of a program run in parts: its reports in a folder of
            # their own, the test its crashed try was in named by the log.
            ("a part", {
                "part2/e_tests.xml": report(("W", "flaky", "passed"), ("W", "done", "passed")),
                "part1/e_tests.xml": report(("X", "other", "passed")),
                "ctest.log": "\n".join([
                    result("e_tests.part2", "Exception: SegFault"),
                    "[ RUN      ] W.done", "[       OK ] W.done (1 ms)", "[ RUN      ] W.flaky", "",
                    result("e_tests.part2", "Passed", first=False), ""]),
            }, "e_tests: W.flaky (Exception: SegFault while it ran)"),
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
                # A failed try that wrote a report shows its check's message
                # ("m") under the line.
                reported = "    m\n" if "<failure" in "".join(files.values()) else ""
                self.assertEqual(retried, line + "\n" + reported)

    def test_the_summary_shows_why_a_retried_test_failed(self):
        # A failed check's message, long as a child program's output makes
        # it: its head and tail go under the test's line, the middle left out.
        lines = ["prog_test.cpp:118", "Expected equality of these values:", "  ended.status", "    Which is: 1"]
        lines += [f"output line {i}" for i in range(40)] + ["the program's last words"]
        message = "&#10;".join(lines)
        out, retried = self.run_count({
            "a_tests.xml": f'<testsuites><testsuite><testcase name="flaky" classname="S" status="run">'
                           f'<failure message="{message}"/></testcase></testsuite></testsuites>',
            "a_tests_1.xml": report(("S", "flaky", "passed")),
        })
        shown = retried.splitlines()
        self.assertEqual(shown[0], "a_tests: S.flaky (failed)")
        self.assertEqual(shown[1:5], ["    " + line for line in lines[:4]])
        self.assertIn("    ...", shown)
        self.assertEqual(shown[-1], "    the program's last words")
        self.assertNotIn("    output line 20", shown)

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


    def test_a_program_ended_by_its_time_out_counts_the_tests_its_output_shows(self):
        out, _ = self.run_count({
            "a_tests.xml": report(("S", "one", "passed")),
            "ctest.log": "\n".join([result("a_tests.shard0", "Passed"),
                                    result("b_tests.shard0", "Timeout", number=2), "[ RUN      ] T.done",
                                    "[       OK ] T.done (1 ms)", "[ RUN      ] T.off", "[  SKIPPED ] T.off (0 ms)",
                                    "[ RUN      ] T.slow", ""]),
        })
        self.assertIn("2 tests passed, 1 skipped, 1 failed, in 2 programs", out)
        self.assertIn("failed: b_tests: T.slow (Timeout while it ran)\n", out)

    def test_a_report_cut_off_counts_what_it_holds_and_is_named(self):
        whole = report(("S", "one", "passed"), ("S", "two", "failed"))
        out, _ = self.run_count({"a_tests.xml": whole[:whole.index('<testcase name="two"') + 30]})
        self.assertIn("1 tests passed, 0 skipped, 0 failed, in 1 programs", out)
        self.assertIn("cut off: a_tests.xml (1 tests read)", out)

    def test_only_entries_that_failed_other_than_by_their_time_out_are_tried_again(self):
        log = "\n".join([result("a_tests.shard0", "Failed"), result("b_tests.shard0", "Timeout", number=2),
                         result("c_tests.shard0", "Exception: SegFault", number=3),
                         result("d_tests.shard0", "Passed", number=4), ""])
        out, retried = self.run_count({"ctest.log": log}, "--to-retry", status=1)  # 1: one was ended by its time-out
        self.assertEqual(out, "a_tests.shard0\nc_tests.shard0\n")
        self.assertIsNone(retried)
        self.run_count({"ctest.log": result("a_tests.shard0", "Failed") + "\n"}, "--to-retry", status=0)


if __name__ == "__main__":
    unittest.main()

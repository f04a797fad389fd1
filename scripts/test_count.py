#!/usr/bin/env python3
"""Counts the tests of the gtest reports in a folder (GTEST_OUTPUT=xml:DIR/,
and DIR/partN/ for the parts of a program run in parts) and names every
test that passed only on its second try.

The test command runs a program's tests in shared processes, so ctest counts
processes; this counts the tests. A test that failed and then passed on its
second try counts as passed, and is listed: a retry must not hide a flaky
test. Two sources name them, as each sees what the other cannot:
- the reports: a test run twice (each try writes a report of its own, which
  gtest numbers) that failed in one and passed in the other;
- ctest's logs (DIR/ctest.log of the stage's run, DIR/ctest.retry.log of the
  second try of what failed), for a try that wrote no report because it
  crashed or was ended by its time-out: ctest printed that try's output,
  whose last test begun and not finished is the one, and whose finished
  tests are counted from it.
A report cut off (its program killed as it wrote it) counts the tests it
holds whole and is named. The names also go to DIR/retried.txt, for the
summary at the end of the run. A stage that failed is counted too, and the
tests its failing entries name (a program ended by its time-out names the
test it was in) are listed.

With --to-retry DIR it prints instead the ctest entries of DIR/ctest.log
that failed other than by their time-out, one a line: the ones a second try
may tell apart from a fault (a hang would only take as long again); its
status is 1 when an entry was ended by its time-out.
"""
import pathlib
import re
import sys
import xml.etree.ElementTree as ElementTree

# ctest's log: "[k/n ]Test #i: entry ....***Failed  1.0 sec" (or Passed,
# ***Timeout, ***Exception: ...), each failure followed by that try's output.
RESULT = re.compile(r"^\s*(?:\d+/\d+\s+)?Test\s+#\d+: (\S+) \.*\s*(\*\*\*)?(.+?)\s+[\d.]+ sec\s*$")
START = re.compile(r"^\s*Start\s+\d+: ")
GTEST = re.compile(r"^\[ +(RUN|OK|FAILED|SKIPPED) +\] (\S+?)(?:,| \(|$)")
LOGS = ("ctest.log", "ctest.retry.log")  # the stage's run, then the second try of what failed


def read_tries(folder):
    """entry -> [(outcome, output lines)], every try of every log in order."""
    tries = {}
    for name in LOGS:
        path = folder / name
        if not path.exists():
            continue
        current = None
        for line in path.read_text(errors="replace").splitlines():
            match = RESULT.match(line)
            if match:
                entry, failed, outcome = match.group(1), match.group(2), match.group(3)
                tries.setdefault(entry, []).append(("Passed" if not failed else outcome, []))
                current = tries[entry][-1][1] if failed else None
            elif START.match(line):
                current = None
            elif current is not None:
                current.append(line)
    return tries


if sys.argv[1] == "--to-retry":
    hung = False
    for entry, attempts in read_tries(pathlib.Path(sys.argv[2])).items():
        outcome = attempts[-1][0]
        if outcome == "Timeout":
            hung = True
        elif outcome != "Passed":
            print(entry)
    sys.exit(1 if hung else 0)

folder = pathlib.Path(sys.argv[1])
tries = read_tries(folder)

# (program, suite, test) -> the outcome of each try
outcomes = {}
# (program, suite, test) -> the messages of its failed checks, every try's
failures = {}
cut_off = []  # reports cut off as they were written
CASE = re.compile(r"<testcase\b[^>]*?(?:/>|>.*?</testcase>)", re.S)


def cases_of(report):
    """The report's test cases; a report cut off gives those it holds whole."""
    try:
        return list(ElementTree.parse(report).iter("testcase"))
    except ElementTree.ParseError:
        text = report.read_text(errors="replace")
        whole = []
        for match in CASE.finditer(text):
            try:
                whole.append(ElementTree.fromstring(match.group(0)))
            except ElementTree.ParseError:
                pass
        cut_off.append(f"{report.name} ({len(whole)} tests read)")
        return whole


# A program run in parts reports each part in a folder of its own (partN/).
for report in sorted(folder.glob("*.xml")) + sorted(folder.glob("part*/*.xml")):
    program = re.sub(r"_\d+$", "", report.stem)  # gtest numbers a program's further reports
    for case in cases_of(report):
        if case.get("status") == "notrun":
            continue
        name = (program, case.get("classname"), case.get("name"))
        if case.find("failure") is not None:
            outcome = "failed"
            failures.setdefault(name, []).extend(f.get("message", "") for f in case.iter("failure"))
        elif case.get("result") == "skipped" or case.find("skipped") is not None:
            outcome = "skipped"
        else:
            outcome = "passed"
        outcomes.setdefault(name, []).append(outcome)

# A try that wrote no report (it crashed or was ended) counts from its output:
# the tests it finished, and the one it was in as failed.
NO_REPORT = ("Passed", "Failed")
for entry, attempts in tries.items():
    program = entry.partition(".")[0]
    for outcome, output in attempts:
        if outcome in NO_REPORT:
            continue
        running = None
        for line in output:
            marker = GTEST.match(line)
            if not marker or "." not in marker.group(2):
                continue
            kind, test = marker.groups()
            if kind == "RUN":
                running = test
                continue
            suite, _, name = test.partition(".")
            outcomes.setdefault((program, suite, name), []).append(
                {"OK": "passed", "FAILED": "failed", "SKIPPED": "skipped"}[kind])
            if test == running:
                running = None
        if running is not None:
            suite, _, name = running.partition(".")
            outcomes.setdefault((program, suite, name), []).append("failed")


def final(results):
    return "passed" if "passed" in results else results[-1]


counts = {o: sum(1 for t in outcomes.values() if final(t) == o) for o in ("passed", "skipped", "failed")}
programs = len({name[0] for name in outcomes})
print(f"{counts['passed']} tests passed, {counts['skipped']} skipped, {counts['failed']} failed, in {programs} programs")

# program -> {test: why}
retried = {}
for (program, suite, test), results in outcomes.items():
    if "failed" in results and "passed" in results:
        retried.setdefault(program, {})[f"{suite}.{test}"] = "failed"

def named_in(outcome, output):
    """The tests a failed try's output names: those that failed, and the one
    begun and not finished when the try crashed or was ended."""
    named, running = {}, None
    for line in output:
        marker = GTEST.match(line)
        if not marker:
            continue
        kind, test = marker.groups()
        if kind == "RUN":
            running = test
        else:
            if kind == "FAILED" and "." in test:
                named.setdefault(test, outcome)
            if test == running:
                running = None
    if running is not None:
        named[running] = f"{outcome} while it ran"
    return named


failed_throughout = {}  # program -> {test: why}, from entries whose every try failed
for entry, attempts in tries.items():
    if all(outcome == "Passed" for outcome, _ in attempts):
        continue
    passed = attempts[-1][0] == "Passed"
    program, _, single = entry.partition(".")
    named = (retried if passed else failed_throughout).setdefault(program, {})
    if single and not single.startswith(("shard", "part")):
        # One test an entry: the entry names it.
        named.setdefault(single, attempts[0][0])
        continue
    for outcome, output in attempts[:-1] if passed else attempts:
        if outcome != "Passed":
            named.update(named_in(outcome, output))
    if not named:
        named["the whole program"] = f"{attempts[0][0]}, its output named no test"


def listing(tests):
    return [f"{program}: {test} ({why})" for program in sorted(tests) for test, why in sorted(tests[program].items())]


for line in listing(failed_throughout):
    print(f"failed: {line}")
for report in cut_off:
    print(f"cut off: {report}")

MESSAGES_SHOWN, MESSAGE_LINES = 3, 10


def reported(program, test):
    """What a retried test's failed try reported, indented under its line: the
    head and tail of each failed check's message (the tail holds the end of a
    child program's output), so that the run's closing summary shows why."""
    suite, _, name = test.partition(".")
    shown = []
    for message in failures.get((program, suite, name), [])[:MESSAGES_SHOWN]:
        text = message.splitlines()
        if len(text) > 2 * MESSAGE_LINES:
            text = text[:MESSAGE_LINES] + ["..."] + text[-MESSAGE_LINES:]
        shown += [f"    {line}" for line in text]
    return shown


lines = listing(retried)
print(f"passed only on a second try: {len(lines) if lines else 'none'}")
for line in lines:
    print(f"  {line}")
shown = []
for program in sorted(retried):
    for test in sorted(retried[program]):
        shown += [f"{program}: {test} ({retried[program][test]})"] + reported(program, test)
(folder / "retried.txt").write_text("".join(f"{line}\n" for line in shown))

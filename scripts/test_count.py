#!/usr/bin/env python3
"""Counts the tests of the gtest reports in a folder (GTEST_OUTPUT=xml:DIR/)
and names every test that passed only on its second try.

The test command runs a program's tests in shared processes, so ctest counts
processes; this counts the tests. A test that failed and then passed on its
second try counts as passed, and is listed: a retry must not hide a flaky
test. Two sources name them, as each sees what the other cannot:
- the reports: a test run twice (each try writes a report of its own, which
  gtest numbers) that failed in one and passed in the other;
- ctest's log (DIR/ctest.log, written with --output-log), for a try that wrote
  no report because it crashed or was ended by its time-out: ctest printed
  that try's output, whose last test begun and not finished is the one.
The names also go to DIR/retried.txt, for the summary at the end of the run.
A stage that failed is counted too, and the tests its failing entries name
(a program ended by its time-out names the test it was in) are listed.
"""
import pathlib
import re
import sys
import xml.etree.ElementTree as ElementTree

folder = pathlib.Path(sys.argv[1])

# (program, suite, test) -> the outcome of each try
outcomes = {}
for report in sorted(folder.glob("*.xml")):
    program = re.sub(r"_\d+$", "", report.stem)  # gtest numbers a program's further reports
    for case in ElementTree.parse(report).iter("testcase"):
        if case.get("status") == "notrun":
            continue
        name = (program, case.get("classname"), case.get("name"))
        if case.find("failure") is not None:
            outcome = "failed"
        elif case.get("result") == "skipped" or case.find("skipped") is not None:
            outcome = "skipped"
        else:
            outcome = "passed"
        outcomes.setdefault(name, []).append(outcome)


def final(tries):
    return "passed" if "passed" in tries else tries[-1]


counts = {o: sum(1 for t in outcomes.values() if final(t) == o) for o in ("passed", "skipped", "failed")}
programs = len({name[0] for name in outcomes})
print(f"{counts['passed']} tests passed, {counts['skipped']} skipped, {counts['failed']} failed, in {programs} programs")

# program -> {test: why}
retried = {}
for (program, suite, test), tries in outcomes.items():
    if "failed" in tries and "passed" in tries:
        retried.setdefault(program, {})[f"{suite}.{test}"] = "failed"

# ctest's log: "[k/n ]Test #i: entry ....***Failed  1.0 sec" (or Passed,
# ***Timeout, ***Exception: ...), each failure followed by that try's output.
RESULT = re.compile(r"^\s*(?:\d+/\d+\s+)?Test\s+#\d+: (\S+) \.*\s*(\*\*\*)?(.+?)\s+[\d.]+ sec\s*$")
START = re.compile(r"^\s*Start\s+\d+: ")
GTEST = re.compile(r"^\[ +(RUN|OK|FAILED|SKIPPED) +\] (\S+?)(?:,| \(|$)")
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
log_path = folder / "ctest.log"
if log_path.exists():
    tries = {}  # entry -> [(outcome, output lines)]
    current = None
    for line in log_path.read_text(errors="replace").splitlines():
        match = RESULT.match(line)
        if match:
            entry, failed, outcome = match.group(1), match.group(2), match.group(3)
            tries.setdefault(entry, []).append(("Passed" if not failed else outcome, []))
            current = tries[entry][-1][1] if failed else None
        elif START.match(line):
            current = None
        elif current is not None:
            current.append(line)
    for entry, attempts in tries.items():
        if all(outcome == "Passed" for outcome, _ in attempts):
            continue
        passed = attempts[-1][0] == "Passed"
        program, _, single = entry.partition(".")
        named = (retried if passed else failed_throughout).setdefault(program, {})
        if single and not single.startswith("shard"):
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
lines = listing(retried)
print(f"passed only on a second try: {len(lines) if lines else 'none'}")
for line in lines:
    print(f"  {line}")
(folder / "retried.txt").write_text("".join(f"{line}\n" for line in lines))

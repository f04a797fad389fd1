#!/usr/bin/env python3
"""Counts the tests of the gtest reports in a folder (GTEST_OUTPUT=xml:DIR/).

The test command runs a program's tests in shared processes, so ctest counts
processes; this counts the tests. A test that failed and then passed on its
second try counts as passed.
"""
import pathlib
import re
import sys
import xml.etree.ElementTree as ElementTree

results = {}
for report in sorted(pathlib.Path(sys.argv[1]).glob("*.xml")):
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
        if results.get(name) != "passed":
            results[name] = outcome
counts = {o: sum(1 for r in results.values() if r == o) for o in ("passed", "skipped", "failed")}
programs = len({name[0] for name in results})
print(f"{counts['passed']} tests passed, {counts['skipped']} skipped, {counts['failed']} failed, in {programs} programs")

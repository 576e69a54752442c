#!/usr/bin/python3
"""Every test of the build has a time limit, so that a hang is a failure and
not a run that never ends: ctest's own listing of the tests with their
properties, read as ctest reads them (the unit tests as their discovery left
them).

Usage: timeouts_test.py CTEST BUILD_DIR
"""

import json
import subprocess
import sys

if len(sys.argv) != 3:
    sys.exit(__doc__)
listing = subprocess.run([sys.argv[1], "--test-dir", sys.argv[2], "--show-only=json-v1"],
                         capture_output=True, text=True, timeout=60, check=True)
tests = json.loads(listing.stdout)["tests"]
# This test is among them, or the listing is not the build's.
if not any(t["name"] == "every_test_has_a_timeout" for t in tests):
    sys.exit(f"FAIL: the listing of {sys.argv[2]} does not hold this test")
missing = []
for test in tests:
    limits = [p["value"] for p in test.get("properties", []) if p["name"] == "TIMEOUT"]
    if not limits or not limits[0] > 0:
        missing.append(test["name"])
if missing:
    print("FAIL: these tests have no TIMEOUT:", file=sys.stderr)
    for name in missing:
        print(f"  {name}", file=sys.stderr)
    sys.exit(1)
print(f"{len(tests)} tests, each with a time limit")

#!/usr/bin/python3
"""Which stages the test command runs for each list of arguments, and in which order, as its dry
run tells.

Usage: check_stages.py SOURCE_DIR
"""

import sys
from pathlib import Path

from harness import exit_status, fail_on, run

STAGES = ["lint", "default", "asan", "windows", "fuzz", "debian13"]
# (what, arguments, the stages run, exit status)
CASES = [
    ("no argument runs every stage", [], STAGES, 0),
    ("one stage runs alone", ["windows"], ["windows"], 0),
    ("stages run in the order given", ["fuzz", "default", "asan"], ["fuzz", "default", "asan"], 0),
    ("the house style alone", ["lint"], ["lint"], 0),
    ("an unknown stage runs none, even after known ones", ["default", "style"], [], 2),
]


def main():
    script = Path(sys.argv[1]) / "scripts" / "test.sh"
    failures = []
    for what, arguments, stages, status in CASES:
        result = run([str(script), "--dry-run", *arguments], check=False)
        ran = [line.strip("= ") for line in result.stdout.splitlines() if line.startswith("===")]
        if (ran, result.returncode) != (stages, status):
            failures.append(f"{what}: ran {ran}, exit {result.returncode}; expected {stages}, "
                            f"exit {status}\n{result.stderr}")
        elif status != 0 and not all(stage in result.stderr for stage in STAGES):
            failures.append(f"{what}: the error does not list the stages: {result.stderr}")
        else:
            print(f"{what}: {' '.join(ran) or result.stderr.strip()}")
    fail_on(failures)


if __name__ == "__main__":
    sys.exit(exit_status(main))

#!/usr/bin/python3
"""The test command's lint stage passes a tree in the house style and fails on each kind of
fault, naming the file: C++ that clang-format would lay out otherwise, what shellcheck finds in a
shell script, what pyflakes finds in Python; files git tracks and those it would, never those it
ignores. It fails on a doc that names what is not there, naming the doc and the line: a path, a
script, a preset, a stage, a label or a test; never on a place the build or a user makes. Each
case is a git checkout of its own that holds the test command and a few sources.

Usage: check_lint.py SOURCE_DIR
"""

import shutil
import sys
from pathlib import Path

from harness import fail_on, in_scratch, run

CLEAN = {
    "lib.cpp": "int twice(int n) { return 2 * n; }\n",
    "lib.h": "#pragma once\n\nint twice(int n);\n",
    "run.sh": '#!/usr/bin/env bash\necho "$1"\n',
    "tool.py": "import sys\n\nprint(sys.argv)\n",
    "CMakePresets.json": '{"version": 6, "configurePresets": [{"name": "quick"}]}\n',
    "CMakeLists.txt": ("glyphwright_add_test(lib_tests LABEL unit SOURCES lib.cpp)\n"
                       "foreach(what IN ITEMS one two)\n"
                       "    glyphwright_add_test(lib_${what} LABEL e2e COMMAND run.sh)\n"
                       "endforeach()\n"),
    # What the tree has, named in each way a doc names things.
    "README.md": ("`run.sh` and `tool.py`, the `lint` and `default` stages, the `quick`\n"
                  "preset, label `e2e`, the test `lib_two`, `lib_tests` tests, `lib.*`.\n\n"
                  "```sh\nscripts/test.sh lint  # a stage\ncmake --preset quick && ctest -L unit\n"
                  "```\n\n| stage | what |\n|---|---|\n| `lint` | the style |\n"),
}
# (what, files written over the clean ones, whether git is told of them, the file the stage
# must fail on, or None where it must pass)
CASES = [
    ("a tree in the house style passes", {}, True, None),
    ("C++ laid out otherwise fails", {"lib.cpp": "int twice(int n){return 2*n;}\n"}, True,
     "lib.cpp"),
    ("a header laid out otherwise fails", {"lib.h": "#pragma once\nint  twice(int n);\n"}, True,
     "lib.h"),
    ("an unquoted expansion in shell fails", {"run.sh": "#!/usr/bin/env bash\necho $1\n"}, True,
     "run.sh"),
    ("an unused import in Python fails", {"tool.py": "import os\nimport sys\n\nprint(sys.argv)\n"},
     True, "tool.py"),
    ("a new file git has not been told of is linted too",
     {"new.cpp": "int  thrice(int n) { return 3 * n; }\n"}, False, "new.cpp"),
    ("a file git ignores is not", {".gitignore": "/build/\n", "build/made.py": "import os\n"},
     False, None),
    ("a doc naming a path that is not there fails", {"docs/guide.md": "\n`scripts/gone.cpp`\n"},
     True, "docs/guide.md:2"),
    ("a doc naming a file that is not there fails", {"docs/guide.md": "`gone.py`\n"}, True,
     "docs/guide.md:1"),
    ("a doc naming a script in a command that is not there fails",
     {"docs/guide.md": "```sh\nscripts/gone.sh --all\n```\n"}, True, "docs/guide.md:2"),
    ("a doc naming a stage that is not there fails",
     {"docs/guide.md": "the `nightly` stage\n"}, True, "docs/guide.md:1"),
    ("a doc giving a command a stage that is not there fails",
     {"docs/guide.md": "`scripts/test.sh lint nightly`\n"}, True, "docs/guide.md:1"),
    ("a doc naming a preset that is not there fails",
     {"docs/guide.md": "```sh\nctest --preset slow\n```\n"}, True, "docs/guide.md:2"),
    ("a doc naming a label that is not there fails", {"docs/guide.md": "label `nightly`\n"},
     True, "docs/guide.md:1"),
    ("a doc naming a test that is not there fails",
     {"docs/guide.md": "the `lib_three` test\n"}, True, "docs/guide.md:1"),
    ("a table's stage that is not there fails",
     {"docs/guide.md": "| stage | what |\n|---|---|\n| `nightly` | all |\n"}, True,
     "docs/guide.md:3"),
    ("a placeholder names nothing",
     {"docs/guide.md": "`scripts/test.sh <stage>` and `ctest --preset <preset> -L unit`\n"},
     True, None),
    ("places the build or a user makes are not looked for",
     {"docs/guide.md": ("`build/quick/` and `dist/lib_1.0.deb`, `~/.cache/lib`, `/usr/bin/`,\n"
                        "`$XDG_CACHE_HOME`, `bin/` of the prefix\n\n```sh\ncd build/quick && "
                        "ls ./made.deb\n```\n")}, True, None),
]


def checkout(source, scratch, files, tell_git):
    """A git checkout with the test command and the clean sources, then `files` written over
    them, added to git's index where `tell_git`."""
    tree = scratch / "tree"
    (tree / "scripts").mkdir(parents=True)
    for script in ("test.sh", "deps.sh", "check-docs.py"):
        shutil.copy2(source / "scripts" / script, tree / "scripts" / script)
    shutil.copy2(source / ".clang-format", tree / ".clang-format")
    for name, text in CLEAN.items():
        (tree / name).write_text(text)
    run(["git", "init", "--quiet", str(tree)])
    run(["git", "-C", str(tree), "add", "."])
    for name, text in files.items():
        (tree / name).parent.mkdir(parents=True, exist_ok=True)
        (tree / name).write_text(text)
        if tell_git:
            run(["git", "-C", str(tree), "add", name])
    return tree


def check(source, scratch):
    failures = []
    for number, (what, files, tell_git, faulty) in enumerate(CASES):
        tree = checkout(source, scratch / str(number), files, tell_git)
        result = run([str(tree / "scripts" / "test.sh"), "lint"], check=False, timeout=120)
        output = result.stdout + result.stderr
        if faulty is None and result.returncode != 0:
            failures.append(f"{what}: the stage failed:\n{output}")
        elif faulty is not None and (result.returncode == 0 or faulty not in output):
            failures.append(f"{what}: exit {result.returncode}, {faulty} not named:\n{output}")
        else:
            print(f"{what}: exit {result.returncode}")
    fail_on(failures)


if __name__ == "__main__":
    sys.exit(in_scratch("glyphwright-lint-", lambda scratch: check(Path(sys.argv[1]), scratch)))

#!/usr/bin/python3
"""Fails where README.md or a doc in docs/ names in backticks what is not there: a path or a
script that the tree lacks (git's files, those it tracks or would), a preset that
CMakePresets.json lacks, a stage that `scripts/test.sh --dry-run` does not list, or a test or a
label that no glyphwright_add_test gives. Each finding names the doc and its line.

Paths are read from code spans and fenced code blocks, commands word by word; a preset, stage,
label or test where the text says it is one ("the `lint` stage", "label `e2e`", a table whose
first column is of stages, `ctest --preset default`). What the build or a user makes is not
looked for in the tree: build/ and dist/, the cache and the system's paths, and the folders an
install or a package holds (MADE, INSTALLED).

Usage: scripts/check-docs.py [TREE]
"""

import json
import re
import shlex
import subprocess
import sys
from pathlib import Path

# The places the build or a user makes, by what their paths begin with.
MADE = (
    "build/", "dist/",  # the build folders and the releases
    "/", "~", "$",  # the system's paths, the home folder and the cache
    "fuzz/regressions/",  # where a fixed fuzz finding is kept
)
# The folders that an install prefix or a package holds, where the tree has none of the name.
INSTALLED = ("bin", "lib", "share", "platforms", "styles", "translations")
# The kinds of files the project writes itself: a name with one of these endings is a path.
SOURCES = re.compile(r"\.(sh|py|cpp|h|cmake|md|json|txt|in|svg|png|dict)$")
KINDS = {"preset": "preset", "presets": "preset", "stage": "stage", "stages": "stage",
         "label": "label", "labels": "label", "test": "test", "tests": "test"}
SPAN = re.compile(r"`([^`]+)`")


class Tree:
    """What the tree has that docs may name."""

    def __init__(self, root):
        self.root = root
        listed = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard"],
                                cwd=root, capture_output=True, text=True, check=True).stdout
        self.files = set(listed.split())
        self.folders = {str(parent) for name in self.files for parent in Path(name).parents}
        self.names = {Path(path).name for path in self.files | self.folders}
        self.kinds = {"preset": self.presets(), "stage": self.stages()}
        self.kinds["test"], self.kinds["label"] = self.tests()

    def presets(self):
        try:
            presets = json.loads((self.root / "CMakePresets.json").read_text())
        except FileNotFoundError:
            return set()
        return {preset["name"] for key, value in presets.items() if key.endswith("Presets")
                for preset in value if not preset.get("hidden")}

    def stages(self):
        script = self.root / "scripts" / "test.sh"
        if not script.exists():
            return set()
        listed = subprocess.run([str(script), "--dry-run"], capture_output=True, text=True,
                                check=True).stdout
        return set(re.findall(r"^=== (\S+) ===$", listed, re.M))

    def tests(self):
        """The names and labels the calls of glyphwright_add_test give, each name's variable
        taken from the foreach around it."""
        names, labels = set(), set()
        for path in sorted(self.files):
            if not (path.endswith("CMakeLists.txt") or path.endswith(".cmake")):
                continue
            loops = []
            for line in (self.root / path).read_text().splitlines():
                line = line.split("#")[0]
                if loop := re.match(r"\s*foreach\((\w+) IN ITEMS ([^)]*)\)", line):
                    loops.append((loop.group(1), loop.group(2).split()))
                elif re.match(r"\s*endforeach\(", line) and loops:
                    loops.pop()
                elif call := re.match(r"\s*glyphwright_add_test\((\S+)", line):
                    name = call.group(1)
                    for variable, items in reversed(loops):
                        if f"${{{variable}}}" in name:
                            names |= {name.replace(f"${{{variable}}}", item) for item in items}
                            break
                    else:
                        names.add(name)
                labels |= set(re.findall(r"\bLABEL (\w+)", line))
        return names, labels

    def has_path(self, path):
        """Whether the tree has `path`: a file or folder, a file's own name, or what a pattern
        (with * or a <placeholder>) matches."""
        path = path.removeprefix("./")
        top = path.split("/")[0]
        if path.startswith(MADE) or (top in INSTALLED and "/" in path and top not in self.folders):
            return True
        pattern = re.sub(r"<[^>]*>", "*", path).rstrip("/")
        if "*" in pattern or "?" in pattern:
            candidates = self.files | self.folders if "/" in pattern else self.names
            return any(Path(candidate).match(pattern) for candidate in candidates)
        return pattern in self.files or pattern in self.folders or pattern in self.names


def is_path(word):
    return ("/" in word or SOURCES.search(word) or re.fullmatch(r"[\w-]+\.\*", word)) and \
        "://" not in word and not word.startswith("-") and "(" not in word


def command_findings(tree, words, folder=""):
    """What a command names that is not there, word by word: its program and paths (relative to
    `folder`, where an earlier `cd` went), and the presets, stages and labels its options and
    arguments give."""
    found = []
    words = [word for word in words if not re.fullmatch(r"[A-Z_]+=.*", word)]  # settings
    for number, word in enumerate(words):
        previous = words[number - 1] if number else ""
        if re.fullmatch(r"<[^>]*>", word):
            continue  # a placeholder, such as <stage>
        if previous == "--preset" and word not in tree.kinds["preset"]:
            found.append(f"`{word}` is no preset")
        elif previous == "-L" and word not in tree.kinds["label"]:
            found.append(f"`{word}` is no label")
        elif is_path(word) and not tree.has_path(str(Path(folder, word.removeprefix("./")))):
            found.append(f"`{word}` is not in the tree")
    if words and words[0].endswith("scripts/test.sh"):
        found += [f"`{word}` is no stage" for word in words[1:]
                  if not word.startswith(("-", "<")) and word not in tree.kinds["stage"]]
    if words and words[0].endswith("scripts/debian-root.sh") and len(words) > 2:
        found += command_findings(tree, words[2:])
    return found


def span_kinds(line):
    """Each code span of a line with the kind the text gives it, if any: a word after a run of
    spans ("`a` and `b` stages"), or before one ("label `e2e`")."""
    spans = list(SPAN.finditer(line))
    kinds = [None] * len(spans)
    run_start = 0
    for number, span in enumerate(spans):
        before = re.findall(r"(\w+)\s+$", line[:span.start()])
        if before and before[0] in KINDS:
            kinds[number] = KINDS[before[0]]
        following = line[span.end():spans[number + 1].start()] if number + 1 < len(spans) \
            else line[span.end():]
        if re.fullmatch(r"\s*(,|and|or|,\s*and)\s*", following) and number + 1 < len(spans):
            continue  # the run goes on
        after = re.match(r"\s+(\w+)", line[span.end():])
        if after and after.group(1) in KINDS:
            for inside in range(run_start, number + 1):
                kinds[inside] = kinds[inside] or KINDS[after.group(1)]
        run_start = number + 1
    return [(span.group(1), kind) for span, kind in zip(spans, kinds)]


def doc_findings(tree, doc):
    found = []
    in_code, table_kind, folder = False, None, ""
    for number, line in enumerate(doc.read_text().splitlines(), start=1):
        said = []
        if line.startswith("```"):
            in_code, folder = not in_code, ""
            continue
        if in_code:
            try:
                words = shlex.split(line, comments=True)
            except ValueError:
                words = line.split()
            for command in " ".join(words).split("&&"):
                words = command.split()
                if words[:1] == ["cd"] and len(words) == 2:
                    # Into a folder the build made, or else into the tree or a clone of it.
                    made = str(Path(folder, words[1]))
                    folder = made if made.startswith(MADE) else folder
                    continue
                said += command_findings(tree, words, folder)
        else:
            # A table's header names the kind of what its first column holds.
            cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
            header = not SPAN.search(cells[0]) and not set(cells[0]) <= set("-:")
            if line.startswith("|") and header:
                table_kind = next((KINDS[word] for word in re.findall(r"\w+", cells[0])
                                   if word in KINDS), None)
            elif not line.startswith("|"):
                table_kind = None
            for text, kind in span_kinds(line):
                first_column = line.startswith("|") and f"`{text}`" in cells[0]
                kind = kind or (table_kind if first_column else None)
                if " " in text:
                    said += command_findings(tree, text.split())
                elif is_path(text):
                    if not tree.has_path(text):
                        said.append(f"`{text}` is not in the tree")
                elif kind and text not in tree.kinds[kind]:
                    said.append(f"`{text}` is no {kind}")
        found += [f"{doc.relative_to(tree.root)}:{number}: {finding}" for finding in said]
    return found


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    tree = Tree(root)
    docs = [root / "README.md", *sorted((root / "docs").glob("*.md"))]
    found = [finding for doc in docs if doc.exists() for finding in doc_findings(tree, doc)]
    for finding in found:
        print(finding, file=sys.stderr)
    checked = sum(doc.exists() for doc in docs)
    print(f"docs: {checked} docs name only what is there" if not found else
          f"docs: {len(found)} names of what is not there")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Runs the recipes of the README as a reader would, so that they cannot drift.

Every ```sh block of the README's Recipes section runs, in order, in one bash
shell that starts at the top of the source tree, with the built program's
folder first on PATH, standard input empty and `set -e`: a failing command
fails the test. Where the next fenced block after a sh block is a plain ```
block, it shows what that sh block prints on standard output, and must be it
byte for byte (blank lines at its two ends aside). Nothing may be written
into the source tree.

lp needs a printer, so the one thing substituted is the lp command: a shell
function of that name stands in for it, which checks that it is given the
text format, the order kept as the file holds it, and an existing, non-empty
file, and logs the call. Every lp line
of the recipes must reach it.

Usage: readme_recipes_test.py SOURCE_DIR PROGRAM_DIR
"""
import os
import re
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^(\s*)```(\w*)\s*$")

LP_STAND_IN = r'''
lp() {
  local file="${@: -1}"
  case " $* " in
    *" -o document-format=text/plain "*) ;;
    *) echo "lp without -o document-format=text/plain: lp $*" >&2; return 1 ;;
  esac
  case " $* " in
    *" -o outputorder=normal "*) ;;
    *) echo "lp without -o outputorder=normal (a face-up queue reorders): lp $*" >&2; return 1 ;;
  esac
  if [ ! -s "$file" ]; then
    echo "lp: no file to print: $file" >&2
    return 1
  fi
  printf 'lp %s\n' "$*" >>"$README_LP_LOG"
}
'''


def recipe_blocks(readme):
    """(language, text) of every fenced block in the Recipes section."""
    lines = readme.split("\n")
    start = lines.index("## Recipes")
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("## ")), len(lines))
    blocks = []
    i = start + 1
    while i < end:
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        indent, language = m.group(1), m.group(2)
        body = []
        i += 1
        while not re.match(r"^\s*```\s*$", lines[i]):
            line = lines[i]
            body.append(line[len(indent):] if line.startswith(indent) else line.lstrip())
            i += 1
        blocks.append((language, "\n".join(body) + "\n"))
        i += 1
    return blocks


def snapshot(source_dir):
    """Every file of the source tree but the build folders, with its size and time."""
    seen = {}
    for root, dirs, files in os.walk(source_dir):
        dirs[:] = [d for d in dirs if d != ".git" and not (root == source_dir and d.startswith("build"))]
        for name in files:
            path = os.path.join(root, name)
            st = os.lstat(path)
            seen[os.path.relpath(path, source_dir)] = (st.st_size, st.st_mtime_ns)
    return seen


def main():
    source_dir, program_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with open(os.path.join(source_dir, "README.md"), encoding="utf-8") as f:
        blocks = recipe_blocks(f.read())
    commands = [text for language, text in blocks if language == "sh"]
    if len(commands) < 4:
        print(f"only {len(commands)} sh blocks found in the Recipes section")
        return 1
    expected = {}  # index of a sh block -> what it prints
    count = -1
    for n, (language, text) in enumerate(blocks):
        if language == "sh":
            count += 1
        elif language == "" and n > 0 and blocks[n - 1][0] == "sh":
            expected[count] = text.strip("\n")
    lp_lines = sum(1 for text in commands for line in text.split("\n") if line.startswith("lp "))

    failures = []
    with tempfile.TemporaryDirectory() as work:
        lp_log = os.path.join(work, "lp.log")
        script = ["set -euo pipefail", LP_STAND_IN]
        for n, text in enumerate(commands):
            script.append("{\n" + text + "} >" + f'"{work}/out{n}"')
        before = snapshot(source_dir)
        env = dict(os.environ, PATH=program_dir + os.pathsep + os.environ.get("PATH", ""),
                   README_LP_LOG=lp_log, CI="true", TMPDIR=work)
        run = subprocess.run(["bash", "-c", "\n".join(script)], cwd=source_dir, env=env,
                             stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if run.returncode != 0:
            ran = [n for n in range(len(commands)) if os.path.exists(os.path.join(work, f"out{n}"))]
            last = ran[-1] if ran else 0
            printed = open(os.path.join(work, f"out{last}")).read() if ran else ""
            failures.append(f"the recipes ended with status {run.returncode} in block {last + 1} "
                            f"({commands[last].strip()!r}), which printed\n{printed}\n"
                            f"and on standard error\n{run.stderr}")
        for n, want in expected.items():
            path = os.path.join(work, f"out{n}")
            got = open(path, encoding="utf-8").read().strip("\n") if os.path.exists(path) else None
            if got != want:
                failures.append(f"block {n + 1} ({commands[n].strip()!r}) printed\n{got!r}\n"
                                f"where the README shows\n{want!r}")
        logged = open(lp_log).read().splitlines() if os.path.exists(lp_log) else []
        if len(logged) != lp_lines:
            failures.append(f"{len(logged)} lp calls for the {lp_lines} lp lines of the recipes")
        if snapshot(source_dir) != before:
            failures.append("the recipes wrote into the source tree")
    for failure in failures:
        print(failure)
    if failures:
        return 1
    print(f"{len(commands)} recipe blocks ran, {len(expected)} outputs as shown, "
          f"{lp_lines} lp lines printed through the stand-in")
    return 0


if __name__ == "__main__":
    sys.exit(main())

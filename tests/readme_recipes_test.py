#!/usr/bin/env python3
"""Runs the recipes of the README as a reader would, so that they cannot drift.

Every ```sh block of the README's Recipes section runs, in order, in one bash
shell that starts at the top of the source tree, with the built program's
folder first on PATH, standard input empty and `set -e`: a failing command
fails the test. Where the next fenced block after a sh block is a plain ```
block, it shows what that sh block prints on standard output, and must be it
byte for byte (blank lines at its two ends aside). Nothing may be written
into the source tree.

The recipes that print run against a print server of the test's own, as the
printing tests start one: a private cupsd in a temporary folder, reached by a
socket there, with one queue, the default, that keeps what it is sent in a
file; the machine's own print setup is neither read nor changed. A shell
function named lp checks each lp line for the options the recipes promise
(the text format, no banner sheets, the file's own page order) and an
existing, non-empty file, logs it and hands it to the real lp; lpstat is the
real one. After the run the server must hold one job for every lp line and
for every single-sided run to a printer name, and two for every two-sided
one. Where cupsd is not installed, lp and lpstat are stood in for, the
blocks that print to a printer name are skipped, and the test says so.

Every failure text the README quotes in backquotes (` - ... -`, `> - ... -`)
must be a line the program prints, byte for byte, as src/run/messages.h
holds it; and the README's install lines must name what CI installs.

A command written in the prose of the Recipes section (`quireset ...` or
`lp ...` in backquotes) must be one of the lines that the sh blocks run,
unless it is a form to fill in (`lp -d NAME`).

Usage: readme_recipes_test.py SOURCE_DIR PROGRAM_DIR
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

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
  case " $* " in
    *" -o job-sheets=none "*) ;;
    *) echo "lp without -o job-sheets=none (banner sheets in the pile): lp $*" >&2; return 1 ;;
  esac
  if [ ! -s "$file" ]; then
    echo "lp: no file to print: $file" >&2
    return 1
  fi
  printf 'lp %s\n' "$*" >>"$README_LP_LOG"
  if [ -n "${README_PRINT_SERVER:-}" ]; then command lp "$@"; fi
}
'''

# Without a print server: lpstat answers as for one default printer.
LPSTAT_STAND_IN = r'''
lpstat() {
  printf 'printer recipes is idle.  enabled since now\nsystem default destination: recipes\n'
}
'''

PRINTER_NAME = re.compile(r"(?<![\w/.])(PRN|prn|LST|lst|LPT|lpt|LPT1|lpt1):(?!\S)")

PPD = """*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "RECIPES.PPD"
*Manufacturer: "Test"
*Product: "(Recipes)"
*ModelName: "Recipes"
*ShortNickName: "Recipes"
*NickName: "Recipes"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*cupsVersion: 2.4
*cupsFilter2: "text/plain text/plain 0 gziptoany"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: Letter
*PageSize Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageSize
*DefaultPageRegion: Letter
*PageRegion Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*DefaultImageableArea: Letter
*ImageableArea Letter: "18 36 594 756"
*DefaultPaperDimension: Letter
*PaperDimension Letter: "612 792"
"""


def find_program(name):
    return shutil.which(name) or next(
        (os.path.join(d, name) for d in ("/usr/sbin", "/sbin")
         if os.access(os.path.join(d, name), os.X_OK)), None)


class print_server:
    """A private cupsd in its own folder, with one default queue, "recipes"."""

    def __init__(self, cupsd, folder):
        self.folder = folder
        os.makedirs(folder)
        os.chmod(folder, 0o755)  # the server's filters run as lp
        for sub in ("conf", "spool", "spool/tmp", "state", "cache", "log", "home"):
            os.makedirs(os.path.join(folder, sub), exist_ok=True)
        self.socket = os.path.join(folder, "cups.sock")
        conf = os.path.join(folder, "conf")
        log = os.path.join(folder, "log")
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        with open(os.path.join(conf, "cupsd.conf"), "w") as f:
            f.write(f"Listen 127.0.0.1:{port}\nListen {self.socket}\nBrowsing Off\n"
                    "WebInterface No\nLogLevel warn\n<Location />\n  Order allow,deny\n"
                    "  Allow all\n</Location>\n<Policy default>\n  <Limit All>\n"
                    "    Order deny,allow\n  </Limit>\n</Policy>\n")
        with open(os.path.join(conf, "cups-files.conf"), "w") as f:
            f.write(f"ServerRoot {conf}\nStateDir {folder}/state\nCacheDir {folder}/cache\n"
                    f"RequestRoot {folder}/spool\nTempDir {folder}/spool/tmp\n"
                    f"AccessLog {log}/access_log\nErrorLog {log}/error_log\n"
                    f"PageLog {log}/page_log\nFileDevice Yes\nUser lp\nGroup lp\n"
                    "SystemGroup root\n")
        self.env = {"CUPS_SERVER": self.socket, "CUPS_SERVERROOT": conf,
                    "HOME": os.path.join(folder, "home")}
        self.log = open(os.path.join(log, "cupsd.out"), "w")
        self.process = subprocess.Popen(
            [cupsd, "-f", "-c", os.path.join(conf, "cupsd.conf"), "-s",
             os.path.join(conf, "cups-files.conf")],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + 20
        while not self.answers():
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("the print server did not start: " + self.error_log())
            time.sleep(0.02)
        ppd = os.path.join(folder, "recipes.ppd")
        with open(ppd, "w") as f:
            f.write(PPD)
        try:
            self.admin(["lpadmin", "-p", "recipes", "-E", "-v",
                        "file://" + os.path.join(folder, "recipes.out"), "-P", ppd])
            self.admin(["lpadmin", "-d", "recipes"])
        except RuntimeError:
            self.stop()
            raise

    def answers(self):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            try:
                s.connect(self.socket)
                return True
            except OSError:
                return False

    def error_log(self):
        path = os.path.join(self.folder, "log", "error_log")
        return open(path).read() if os.path.exists(path) else ""

    def admin(self, words):
        run = subprocess.run([find_program(words[0])] + words[1:], env=dict(os.environ, **self.env),
                             stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if run.returncode != 0:
            raise RuntimeError(f"{' '.join(words)}: {run.stderr}")
        return run.stdout

    def jobs(self):
        """Every job the server holds, whatever its state."""
        return [line for line in self.admin(["lpstat", "-W", "all", "-o"]).splitlines() if line]

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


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


def prose_commands(readme):
    """The commands written in backquotes in the prose of the Recipes section."""
    lines = readme.split("\n")
    start = lines.index("## Recipes")
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("## ")), len(lines))
    found = []
    in_block = False
    for line in lines[start + 1:end]:
        if FENCE.match(line) or re.match(r"^\s*```\s*$", line):
            in_block = not in_block
            continue
        if not in_block:
            found += re.findall(r"`((?:quireset|lp) [^`]*)`", line)
    return found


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


def installed_by(lines):
    """The packages named by the apt-get install commands among the lines."""
    packages = set()
    for line in lines:
        if "apt-get install" not in line:
            continue
        for word in line.split("apt-get install", 1)[1].split():
            if word.startswith(">") or word in ("\\", "&&"):
                break
            if not word.startswith("-") and not word.startswith("./"):
                packages.add(word)
    return packages


def install_line_failures(source_dir, readme):
    """The README's install lines for the suite and the benchmark name what CI installs.

    CI installs every package the suite uses; a machine set up by the
    README alone must have them too, or checks go missing.
    """
    with open(os.path.join(source_dir, ".ci", "run"), encoding="utf-8") as f:
        ci_lines = f.read().replace("\\\n", " ").split("\n")
    ci = installed_by(ci_lines)
    sections = readme.split("\n## ")
    named = set()
    for section in sections:
        if section.startswith("Quick start") or section.startswith("Benchmark"):
            named |= installed_by(section.split("\n"))
    failures = []
    if not ci:
        failures.append(".ci/run installs no packages that this test can see")
    if ci - named:
        failures.append("the README's install lines (Quick start, Benchmark) leave out what CI "
                        "installs: " + " ".join(sorted(ci - named)))
    if named - ci:
        failures.append("the README's install lines name what CI does not install (and so "
                        "does not try): " + " ".join(sorted(named - ci)))
    return failures


def message_lines(source_dir):
    """Every line of the program's fixed console texts, as printed."""
    with open(os.path.join(source_dir, "src", "run", "messages.h"), encoding="utf-8") as f:
        header = f.read()
    lines = set()
    for value in re.findall(r"=\s*((?:\"(?:[^\"\\]|\\.)*\"\s*)+);", header):
        text = "".join(re.findall(r"\"((?:[^\"\\]|\\.)*)\"", value))
        text = text.replace("\\n", "\n").replace('\\"', '"').replace("\\\\", "\\")
        lines.update(line for line in text.split("\n") if line.strip())
    return lines


def failure_text_failures(source_dir, readme):
    """A failure message the README quotes (` - ... -`) is one the program prints, as printed."""
    known = message_lines(source_dir)
    failures = []
    for quoted in sorted(set(re.findall(r"`(>? ?- [^`]*-\s?)`", readme))):
        if quoted not in known:
            failures.append(f"the README quotes the failure text `{quoted}`, which the program "
                            "does not print so")
    if not known:
        failures.append("no console texts found in src/run/messages.h")
    return failures


def main():
    source_dir, program_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    # A program built without the print library writes the printer names to
    # the printer port: its printing recipes have no server to go to.
    prints_to_server = len(sys.argv) < 4 or sys.argv[3] == "cups"
    with open(os.path.join(source_dir, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    blocks = recipe_blocks(readme)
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
    run_lines = [line.strip() for text in commands for line in text.split("\n")]
    lp_lines = sum(1 for line in run_lines if line.startswith("lp "))
    # Jobs that the printer names make: one, or two for both sides.
    printed = [line for line in run_lines if line.startswith("quireset ") and
               PRINTER_NAME.search(line)]
    printer_jobs = sum(2 if re.search(r"\s/[bB]\b", line) else 1 for line in printed)
    if not prints_to_server:
        printed, printer_jobs = [], 0

    failures = install_line_failures(source_dir, readme) + failure_text_failures(source_dir, readme)
    for command in prose_commands(readme):
        # A form to fill in ("lp -d NAME") is no recipe.
        if re.search(r"\b[A-Z]{2,}\b(?!:)", command):
            continue
        if command not in run_lines:
            failures.append(f"the prose of the recipes gives `{command}`, which no sh block runs")
    cupsd = find_program("cupsd")
    skipped = []
    with tempfile.TemporaryDirectory() as work:
        lp_log = os.path.join(work, "lp.log")
        server = None
        env = dict(os.environ, PATH=program_dir + os.pathsep + os.environ.get("PATH", ""),
                   README_LP_LOG=lp_log, CI="true", TMPDIR=work)
        script = ["set -euo pipefail", LP_STAND_IN]
        if cupsd is not None:
            server = print_server(cupsd, os.path.join(work, "server"))
            env.update(server.env, README_PRINT_SERVER="1")
        else:
            script.append(LPSTAT_STAND_IN)
        for n, text in enumerate(commands):
            if (server is None or not prints_to_server) and any(
                    PRINTER_NAME.search(line) for line in text.split("\n")):
                skipped.append(n)
                expected.pop(n, None)
                continue
            script.append("{\n" + text + "} >" + f'"{work}/out{n}"')
        before = snapshot(source_dir)
        try:
            # A session of its own: no terminal for the guided printing to ask at.
            run = subprocess.run(["bash", "-c", "\n".join(script)], cwd=source_dir, env=env,
                                 stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                 start_new_session=True, timeout=240)
            jobs = server.jobs() if server is not None else None
        finally:
            if server is not None:
                server.stop()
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
        if jobs is not None and len(jobs) != lp_lines + printer_jobs:
            failures.append(f"the print server holds {len(jobs)} jobs where the recipes' "
                            f"{lp_lines} lp lines and {len(printed)} runs to a printer name make "
                            f"{lp_lines + printer_jobs}:\n" + "\n".join(jobs))
        if snapshot(source_dir) != before:
            failures.append("the recipes wrote into the source tree")
    for failure in failures:
        print(failure)
    if failures:
        return 1
    print(f"{len(commands) - len(skipped)} recipe blocks ran, {len(expected)} outputs as shown, "
          f"{lp_lines} lp lines printed" +
          (" through the stand-in" if cupsd is None else
           f", {printer_jobs} jobs from {len(printed)} runs to a printer name, all on the "
           "test's own print server"))
    if cupsd is None:
        print(f"skipped: no print server (cupsd is not installed): {len(skipped)} blocks that "
              "print to a printer name were not run, and lp and lpstat were stood in for")
        return 77
    if not prints_to_server:
        print(f"skipped: the program is built without the print library: {len(skipped)} blocks "
              "that print to a printer name were not run")
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())

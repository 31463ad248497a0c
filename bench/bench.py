#!/usr/bin/env python3
"""Times quireset against the everyday tools a user would reach for instead.

Generates its texts (seeded) in a temporary folder, checks quireset's output
against the peers' first, then times every command with hyperfine (warm
cache, medians) and measures peak resident memory with /usr/bin/time. Prints
one table per text and a line per target saying met or not met.

    bench/bench.py [--quireset PATH] [--runs N] [--scale F] [--quick]
    bench/bench.py --against OTHER [--runs N]    (/D of two builds, side by side)

The exit status is 0 when the checks pass (and, without --quick, when every
target is met), 1 otherwise.
"""

import argparse
import json
import os
import random
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FF, CR, LF, SUB = b"\f", b"\r", b"\n", b"\x1a"
LF_TEXT = "100 MB, LF"
GROUP = FF + CR + LF

WORDS = (
    "the of and to in is that for it as was with be by on not he this are or his from at "
    "which but have an they you were her she there been one all we their has would when if "
    "so no will more out up into do any your what some can than other then them these may "
    "sheet page paper printer stack feeder collate order text file form line blank"
).split()


# ---------------------------------------------------------------- texts


def make_line(rng, width):
    words = []
    n = 0
    while n < width:
        w = rng.choice(WORDS)
        words.append(w)
        n += len(w) + 1
    return " ".join(words)[:width]


def make_paged_text(rng, pages, page_size, line_end):
    """Pages of about page_size bytes, each ended by a form feed but the last.
    At most 61 lines a page, so that a page length of 66 makes no more pages."""
    width = max(20, page_size // 55)
    # A pool of lines keeps generation quick; the pages still differ.
    pool = [make_line(rng, rng.randint(width * 3 // 4, width * 5 // 4)).encode() + line_end
            for _ in range(4000)]
    out = []
    for p in range(pages):
        size = 0
        header = f"Page {p + 1} of {pages}".encode() + line_end
        chunk = [header]
        size += len(header)
        target = page_size + rng.randint(-page_size // 10, page_size // 10)
        while size + width < target and len(chunk) < 61:
            line = pool[rng.randrange(len(pool))]
            chunk.append(line)
            size += len(line)
        out.append(b"".join(chunk))
    return FF.join(out)


def make_line_text(rng, lines, width):
    """LF lines of about width bytes, no form feed: pages come by line count."""
    pool = [make_line(rng, width + rng.randint(-20, 20)).encode() + LF for _ in range(2000)]
    return b"".join(pool[rng.randrange(len(pool))] for _ in range(lines))


# ---------------------------------------------------------------- checks


def pages_of(data):
    return data.split(FF)


def check(ok, what, failures):
    if not ok:
        failures.append(what)
    return ok


def check_reversal(text, out, tac_out, failures):
    """The reversal, with its one appended group made a plain form feed again,
    holds tac's page sequence; tac joins the unterminated last page to the one
    before it, which is accounted for."""
    if not check(out.endswith(SUB), "reversal: no end-of-text byte", failures):
        return
    body = out[:-1]
    last = pages_of(text)[-1]
    if not check(body.startswith(last + GROUP), "reversal: first page lacks its group", failures):
        return
    body = last + FF + body[len(last) + len(GROUP):]
    ours = pages_of(body)
    check(ours[-1] == b"", "reversal: does not end with a form feed", failures)
    theirs = pages_of(tac_out)
    # tac: [last+second-last, ..., first, ""]; ours: [last, second-last, ...].
    check(len(ours) == len(theirs) + 1 and ours[0] + ours[1] == theirs[0]
          and ours[2:] == theirs[1:], "reversal: page sequence differs from tac's", failures)


def check_split(text, file_a, file_b, odd_out, even_out, failures):
    """Two-sided, non collating, odd page count: file B holds the odd pages and
    file A the even ones (B last page first, A in file order, so that the
    stack turned over meets B's pages), with the first page of B given a group
    and the last page of each file its final form feed as a blank."""
    pages = pages_of(text)
    if not check(len(pages) % 2 == 1, "split: the text needs an odd page count", failures):
        return

    def normalise(data, grouped, reverse):
        if not check(data.endswith(b" " + SUB), "split: file does not end in blank, 26", failures):
            return None
        data = data[:-2] + FF
        if grouped:
            first = data.find(GROUP)
            data = data[:first] + FF + data[first + len(GROUP):]
        found = pages_of(data)[:-1]
        return found[::-1] if reverse else found

    odd = normalise(file_b, True, True)
    even = normalise(file_a, False, False)
    awk_odd = pages_of(odd_out)[:-1]
    awk_even = pages_of(even_out)[:-1]
    check(odd == awk_odd, "split: the .B file does not hold exactly the odd pages", failures)
    check(even == awk_even, "split: the .A file does not hold exactly the even pages", failures)


def double_spaced(data):
    lines = re.findall(rb"[^\n\f]*[\n\f]|[^\n\f]+$", data)
    return b"".join(CR + LF + line for line in lines)


def check_double(text, out, failures):
    """One page without form feed, non collating: it gets a group, then every
    line, the group's form feed included, is preceded by CR LF."""
    expected = double_spaced(text + GROUP) + SUB
    check(out == expected, "double spacing: output differs from the reference", failures)


def check_page_length(text, out, n, failures):
    """Pages of n lines, last first, each followed by a group."""
    lines = text.split(LF)
    tail = lines.pop()  # empty when the text ends in a line feed
    pages = [b"".join(l + LF for l in lines[i:i + n]) for i in range(0, len(lines), n)]
    if tail:
        pages.append(tail)
    expected = b"".join(p + GROUP for p in reversed(pages)) + SUB
    check(out == expected, "page length: output differs from the reference", failures)


# ---------------------------------------------------------------- timing


OUTPUTS = ("out", "q.out", "q.A", "q.B", "odd", "even")


def clear_outputs(cwd, outputs=OUTPUTS):
    for junk in outputs:
        if os.path.exists(os.path.join(cwd, junk)):
            os.remove(os.path.join(cwd, junk))


def run_once(cmd, cwd):
    argv, stdout = cmd
    with open(os.path.join(cwd, stdout or os.devnull), "wb") as o:
        subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=o, stderr=subprocess.DEVNULL, cwd=cwd,
                       check=True)


def time_commands(cmds, cwd, runs, use_hyperfine, passes=3, outputs=OUTPUTS):
    """Median wall time in seconds of each command, warm cache, outputs
    removed before every run so that every command writes new files.

    The runs are split over several passes through all the commands, so that
    a burst of load from elsewhere on the machine falls on every command
    alike rather than on the one that happened to be running; the median is
    taken over the runs of all passes.

    hyperfine starts each command itself, with no shell in between (a shell
    would add its own start-up to every figure and flatter the ratios), and
    sends standard output to the file "out": the peers write their result
    there, quireset only its page count line."""
    names = list(cmds)
    per_pass = max(1, -(-runs // passes))
    samples = {name: [] for name in names}
    for _ in range(passes):
        if use_hyperfine:
            export = os.path.join(cwd, "times.json")
            args = ["hyperfine", "-N", "--style", "none", "--warmup", "1", "--runs",
                    str(per_pass), "--output", os.path.join(cwd, "out"), "--export-json", export]
            for name in names:
                args += ["--prepare", "rm -f " + " ".join(outputs),
                         " ".join(shlex.quote(a) for a in cmds[name][0])]
            done = subprocess.run(args, cwd=cwd, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE)
            if done.returncode != 0:
                sys.exit("hyperfine failed:\n" + done.stderr.decode(errors="replace"))
            with open(export) as f:
                results = json.load(f)["results"]
            for name, r in zip(names, results):
                samples[name] += r["times"]
            continue
        for name in names:
            for k in range(per_pass + 1):
                clear_outputs(cwd, outputs)
                t0 = time.perf_counter()
                run_once(cmds[name], cwd)
                if k >= 1:
                    samples[name].append(time.perf_counter() - t0)
    return {name: statistics.median(samples[name]) for name in names}


def peak_rss_kb(cmd, cwd, samples=5, outputs=OUTPUTS):
    """Peak resident set of the command, the median of a few runs: the same
    run varies by a couple of hundred KB (the C library's pages, mapped on
    demand)."""
    argv, stdout = cmd
    found = []
    for _ in range(samples):
        clear_outputs(cwd, outputs)
        if os.path.exists("/usr/bin/time"):
            report = os.path.join(cwd, "rss.txt")
            run_once((["/usr/bin/time", "-f", "%M", "-o", report] + argv, stdout), cwd)
            with open(report) as f:
                found.append(int(f.read().split()[-1]))
            continue
        with open(os.path.join(cwd, stdout or os.devnull), "wb") as o:
            p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=o, cwd=cwd)
            _, _, usage = os.wait4(p.pid, 0)
        found.append(usage.ru_maxrss)
    return int(statistics.median(found))


def side_by_side(binary, other, files, work, rounds, switch="/D"):
    """One mode of two builds of quireset on the same texts: runs alternate
    between them, the order flipped every round so that neither always goes
    first, and the medians are taken of each build's runs and of the ratio
    of the two runs of each round. The two builds must write the same
    bytes. Returns the table's rows, and False when the outputs differ."""
    rows = []
    same = True
    for label, path in files.items():
        outs = {}
        for b in (other, binary):
            clear_outputs(work)
            run_once(([b, path, "q.out", switch], "out"), work)
            with open(os.path.join(work, "q.out"), "rb") as f:
                outs[b] = f.read()
        same = same and outs[other] == outs[binary]
        times = {other: [], binary: []}
        for k in range(rounds):
            for b in ((other, binary) if k % 2 == 0 else (binary, other)):
                clear_outputs(work)
                t0 = time.perf_counter()
                run_once(([b, path, "q.out", switch], "out"), work)
                times[b].append(time.perf_counter() - t0)
        ratios = [n / o for n, o in zip(times[binary], times[other])]
        rows.append((label, statistics.median(times[other]) * 1000,
                     statistics.median(times[binary]) * 1000, statistics.median(ratios)))
    return rows, same


# ---------------------------------------------------------------- main


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--quireset", default=None, help="the binary (default: build/default/quireset)")
    ap.add_argument("--runs", type=int, default=15,
                    help="timed runs per command, over three passes (default 15)")
    ap.add_argument("--scale", type=float, default=1.0, help="text size factor (default 1)")
    ap.add_argument("--quick", action="store_true",
                    help="smoke test: small texts, 3 runs, targets reported but not required")
    ap.add_argument("--keep", action="store_true", help="keep the temporary folder")
    ap.add_argument("--against", default=None, metavar="OTHER",
                    help="only time /D side by side with another build OTHER, on the LF text "
                         "and on one of short LF lines (--runs rounds, default 15)")
    opt = ap.parse_args()
    if opt.quick:
        opt.scale = min(opt.scale, 0.02)
        opt.runs = 3

    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    binary = os.path.abspath(opt.quireset or os.path.join(root, "build", "default", "quireset"))
    if not os.access(binary, os.X_OK):
        sys.exit(f"no quireset binary at {binary}: build first, or give --quireset")
    use_hyperfine = shutil.which("hyperfine") is not None
    if not use_hyperfine:
        print("hyperfine not found: timing with a plain loop instead", file=sys.stderr)

    work = tempfile.mkdtemp(prefix="quireset-bench-")
    rng = random.Random(20261222)
    small_pages = 999
    texts = {
        "9 MB, CR LF": make_paged_text(rng, small_pages, int(9000 * opt.scale) + 40, CR + LF),
        "100 MB, CR LF": make_paged_text(rng, small_pages, int(100000 * opt.scale) + 40, CR + LF),
        # 985 pages of 66 lines, so that /L=66 stays within 999 pages.
        LF_TEXT: make_line_text(rng, 65000, max(20, int(1540 * opt.scale))),
    }
    files = {}
    for i, (label, data) in enumerate(texts.items()):
        path = os.path.join(work, f"text{i}.txt")
        with open(path, "wb") as f:
            f.write(data)
        files[label] = path

    if opt.against:
        # A text whose lines are as short as a letter's: the cost of each
        # line shows there, where the LF text's long lines hide it.
        short = os.path.join(work, "short.txt")
        with open(short, "wb") as f:
            f.write(make_line_text(rng, int(1400000 * opt.scale) + 10, 70))
        other = os.path.abspath(opt.against)
        rows, same = side_by_side(binary, other, {LF_TEXT: files[LF_TEXT],
                                                  "100 MB, short LF lines": short}, work, opt.runs)
        print(f"### /D side by side: {other} and {binary}\n")
        print("| text | other ms | this ms | this / other |\n|---|---:|---:|---:|")
        for label, o, n, r in rows:
            print(f"| {label} | {o:.1f} | {n:.1f} | {r:.3f} |")
        print("\nSame output from both:" + (" yes." if same else " NO."))
        if not opt.keep:
            shutil.rmtree(work)
        return 0 if same else 1

    def q(path, *switches):
        return ([binary, path, "q.out", *switches], "out")

    awk_split = ('BEGIN{RS="\\f"} NR%2{printf "%s\\f",$0 > "odd"; next} '
                 '{printf "%s\\f",$0 > "even"}')
    awk_ff = 'BEGIN{ORS="\\n"} {print} NR%66==0{printf "\\f"}'

    def commands(path, paged=True):
        """Every mode and the peers that do the same job on this text: the
        page reversal and the odd/even split only where form feeds make
        pages (without them tac and awk hold the whole text as one record)."""
        cmds = {
            "cat": (["cat", path], "out"),
            "quireset (reverse)": q(path),
            "quireset /C": q(path, "/C"),
            "quireset /B": q(path, "/B"),
            "quireset /D": q(path, "/D"),
            "quireset /L=66": q(path, "/L=66"),
            "tac -s FF": (["tac", "-s", "\f", path], "out"),
            "awk odd/even": (["awk", awk_split, path], "out"),
            "sed G": (["sed", "G", path], "out"),
            "awk FF/66 lines": (["awk", awk_ff, path], "out"),
            "pr -t -d": (["pr", "-t", "-d", path], "out"),
        }
        if not paged:
            del cmds["tac -s FF"], cmds["awk odd/even"]
        return cmds

    # Checks first: timings of wrong output are worth nothing.
    failures = []
    for label, path in files.items():
        cmds = commands(path, label != LF_TEXT)
        text = texts[label]

        def output_of(name, *extra):
            clear_outputs(work)
            run_once(cmds[name], work)
            got = []
            for n in extra or ("out",):
                with open(os.path.join(work, n), "rb") as f:
                    got.append(f.read())
            return got

        before = len(failures)
        if label != LF_TEXT:
            (tac_out,) = output_of("tac -s FF")
            (ours,) = output_of("quireset (reverse)", "q.out")
            check_reversal(text, ours, tac_out, failures)
            (ours,) = output_of("quireset /C", "q.out")
            check(ours == text + SUB, "in order: output is not the text and 26", failures)
            odd_out, even_out = output_of("awk odd/even", "odd", "even")
            a, b = output_of("quireset /B", "q.A", "q.B")
            check_split(text, a, b, odd_out, even_out, failures)
        else:
            (ours,) = output_of("quireset /D", "q.out")
            check_double(text, ours, failures)
            (ours,) = output_of("quireset /L=66", "q.out")
            check_page_length(text, ours, 66, failures)
        failures[before:] = [f"{label}: {f}" for f in failures[before:]]
    if failures:
        for f in failures:
            print("CHECK FAILED:", f)
        sys.exit(1)
    print("Output checked against tac, the awk split and reference models: right.\n")

    results = {}
    for label, path in files.items():
        cmds = commands(path, label != LF_TEXT)
        times = time_commands(cmds, work, opt.runs, use_hyperfine)
        rss = {name: peak_rss_kb(cmd, work) for name, cmd in cmds.items()}
        results[label] = (times, rss)
        size = len(texts[label]) / 1e6
        print(f"### {label} ({size:.1f} MB, {texts[label].count(FF) + 1} form-feed pages)\n")
        print("| command | median ms | x cat | peak RSS KB |")
        print("|---|---:|---:|---:|")
        for name in cmds:
            ratio = times[name] / times["cat"]
            print(f"| {name} | {times[name] * 1e3:.1f} | {ratio:.2f} | {rss[name]} |")
        print()

    # Targets.
    modes = [n for n in commands("x") if n.startswith("quireset")]
    peers = ["tac -s FF", "awk odd/even", "sed G", "awk FF/66 lines", "pr -t -d"]
    targets = []

    def target(ok, what):
        targets.append((ok, what))

    for label, limit in (("100 MB, CR LF", 1.5), ("9 MB, CR LF", 2.0)):
        times = results[label][0]
        for mode in ("quireset (reverse)", "quireset /B"):
            r = times[mode] / times["cat"]
            target(r <= limit, f"{mode} on {label}: {r:.2f} x cat (at most {limit})")
    times = results[LF_TEXT][0]
    for mode, peer in (("quireset /D", "sed G"), ("quireset /L=66", "awk FF/66 lines")):
        r = times[mode] / times["cat"]
        target(r <= 2.0, f"{mode} on 100 MB, LF: {r:.2f} x cat (at most 2)")
        f = times[peer] / times[mode]
        target(f >= 3.0, f"{mode} on 100 MB, LF: {f:.1f} x faster than {peer} (at least 3)")
    for label, (times, _) in results.items():
        slowest = max(modes, key=lambda m: times[m])
        fastest = min((p for p in peers if p in times), key=lambda p: times[p])
        target(times[slowest] < times[fastest],
               f"every mode faster than every peer on {label}: slowest {slowest} "
               f"{times[slowest] * 1e3:.1f} ms, fastest {fastest} {times[fastest] * 1e3:.1f} ms")
    small = results["9 MB, CR LF"][1]
    big = results["100 MB, CR LF"][1]
    top = max(max(small[m], big[m], results[LF_TEXT][1][m]) for m in modes)
    target(top <= 4096, f"peak RSS of every mode at most 4096 KB: {top} KB")
    spread = max(abs(big[m] - small[m]) for m in modes)
    target(spread <= 256, f"peak RSS the same for 9 MB and 100 MB within 256 KB: {spread} KB")

    print("### Targets\n")
    for ok, what in targets:
        print(f"- {'met' if ok else 'NOT MET'}: {what}")
    if opt.keep:
        print(f"\ntexts kept in {work}")
    else:
        shutil.rmtree(work)
    if opt.quick:
        print("\n(--quick: small texts; the targets are meant for the full sizes)")
        return 0
    return 0 if all(ok for ok, _ in targets) else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Times quireset on a PDF against the qpdf command line doing the same job.

Makes a PDF of 2,000 pages (40 lines of text each, in one shared font) in a
temporary folder, checks quireset's outputs against qpdf's page selections
first (the text of every page, read back with pdftotext), then times both
with hyperfine (warm cache, medians) and measures peak resident memory with
/usr/bin/time and the size of every output. Prints a table and a line per
target saying met or not met.

    bench/pdf_bench.py [--quireset PATH] [--runs N] [--pages N] [--quick]

Needs qpdf (the command line) and pdftotext (poppler-utils). The exit
status is 0 when the checks pass (and, without --quick, when every target is
met), 1 otherwise.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

# The timing and memory measures of the text benchmark beside this file.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import clear_outputs, peak_rss_kb, run_once, time_commands  # noqa: E402

WORDS = (
    "the of and to in is that for it as was with be by on not he this are or his from at "
    "which but have an they you were her she there been one all we their has would when if "
    "sheet page paper printer stack feeder collate order text file form line blank"
).split()

OUTPUTS = ("out", "q.pdf", "q.A.pdf", "q.B.pdf", "z.pdf", "even.pdf", "odd.pdf")


def make_pdf(path, pages, rng):
    """Pages that say "page N" on their first line, then 39 lines of words;
    the content streams stored as they are, one font for all pages."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", None,
               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for n in range(1, pages + 1):
        lines = [f"(page {n}) Tj"]
        for _ in range(39):
            words = " ".join(rng.choice(WORDS) for _ in range(12))
            lines.append(f"0 -17 Td ({words}) Tj")
        text = "BT /F1 11 Tf 50 740 Td\n" + "\n".join(lines) + "\nET"
        page_object = len(objects) + 1
        objects.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                       f"/Resources << /Font << /F1 3 0 R >> >> /Contents {page_object + 1} 0 R >>")
        objects.append(f"<< /Length {len(text)} >>\nstream\n{text}\nendstream")
        kids.append(f"{page_object} 0 R")
    objects[1] = f"<< /Type /Pages /Kids [{' '.join(kids)}] /Count {pages} >>"
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{i} 0 obj\n{body}\nendobj\n".encode()
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    out += "".join(f"{o:010d} 00000 n \n" for o in offsets).encode()
    out += (f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n"
            .encode())
    with open(path, "wb") as f:
        f.write(out)


def page_texts(path):
    """The first line of every page: "page N" or "" for a blank one."""
    done = subprocess.run(["pdftotext", "-q", "-layout", path, "-"], capture_output=True,
                          check=True)
    pages = done.stdout.decode(errors="replace").split("\f")
    if pages and pages[-1].strip() == "":
        pages.pop()
    return [p.strip().split("\n")[0].strip() if p.strip() else "" for p in pages]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--quireset", default=None, help="the binary (default: build/default/quireset)")
    ap.add_argument("--runs", type=int, default=15,
                    help="timed runs per command, over three passes (default 15)")
    ap.add_argument("--pages", type=int, default=2000, help="pages of the PDF (default 2000)")
    ap.add_argument("--quick", action="store_true",
                    help="smoke test: 200 pages, 3 runs, targets reported but not required")
    opt = ap.parse_args()
    if opt.quick:
        opt.pages = min(opt.pages, 200)
        opt.runs = 3
    for tool in ("qpdf", "pdftotext"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} not found: apt-get install qpdf poppler-utils")
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    binary = os.path.abspath(opt.quireset or os.path.join(root, "build", "default", "quireset"))
    if not os.access(binary, os.X_OK):
        sys.exit(f"no quireset binary at {binary}: build first, or give --quireset")
    use_hyperfine = shutil.which("hyperfine") is not None
    if not use_hyperfine:
        print("hyperfine not found: timing with a plain loop instead", file=sys.stderr)
    if not os.path.exists("/usr/bin/time"):
        sys.exit("/usr/bin/time not found: apt-get install time")

    work = tempfile.mkdtemp(prefix="quireset-pdf-bench-")
    source = os.path.join(work, "in.pdf")
    make_pdf(source, opt.pages, random.Random(20261225))
    cmds = {
        "quireset (reverse)": [binary, "in.pdf", "q.pdf"],
        "quireset /B": [binary, "in.pdf", "q.pdf", "/B"],
        "qpdf z-1": ["qpdf", "--empty", "--pages", "in.pdf", "z-1", "--", "z.pdf"],
        "qpdf even": ["qpdf", "--empty", "--pages", "in.pdf", "1-z:even", "--", "even.pdf"],
        "qpdf odd": ["qpdf", "--empty", "--pages", "in.pdf", "1-z:odd", "--", "odd.pdf"],
    }

    # Checks first: timings of wrong output are worth nothing.
    failures = []
    outputs = {}
    clear_outputs(work, OUTPUTS)
    for name, argv in cmds.items():
        run_once((argv, None), work)
    for name in ("q.pdf", "q.A.pdf", "q.B.pdf", "z.pdf", "even.pdf", "odd.pdf"):
        outputs[name] = page_texts(os.path.join(work, name))
    want = [f"page {n}" for n in range(1, opt.pages + 1)]
    if outputs["z.pdf"] != want[::-1]:
        failures.append("qpdf's reversal is not the pages last first")
    if outputs["q.pdf"] != outputs["z.pdf"]:
        failures.append("quireset's reversal differs from qpdf's")
    # Face up, side A takes the even pages in turn and side B the odd ones
    # last first; with an even count no blank page is needed.
    if outputs["q.A.pdf"] != outputs["even.pdf"]:
        failures.append("quireset's side A differs from qpdf's even pages")
    if outputs["q.B.pdf"] != outputs["odd.pdf"][::-1]:
        failures.append("quireset's side B differs from qpdf's odd pages, last first")
    if failures:
        for f in failures:
            print("CHECK FAILED:", f)
        return 1
    print(f"Pages checked against qpdf's selections ({opt.pages} pages): right.\n")

    sizes = {}
    for name, files in (("quireset (reverse)", ["q.pdf"]), ("quireset /B", ["q.A.pdf", "q.B.pdf"]),
                        ("qpdf z-1", ["z.pdf"]), ("qpdf even", ["even.pdf"]),
                        ("qpdf odd", ["odd.pdf"])):
        sizes[name] = sum(os.path.getsize(os.path.join(work, f)) for f in files)
    times = time_commands({name: (argv, None) for name, argv in cmds.items()}, work, opt.runs,
                          use_hyperfine, outputs=OUTPUTS)
    rss = {name: peak_rss_kb((argv, None), work, outputs=OUTPUTS) for name, argv in cmds.items()}
    print(f"### {opt.pages} pages, {os.path.getsize(source) / 1e6:.1f} MB\n")
    print("| command | median ms | peak RSS KB | output bytes |")
    print("|---|---:|---:|---:|")
    for name in cmds:
        print(f"| {name} | {times[name] * 1e3:.1f} | {rss[name]} | {sizes[name]} |")
    print()

    targets = []
    r = times["quireset (reverse)"] / times["qpdf z-1"]
    targets.append((r <= 1.0, f"reversal: {r:.2f} x qpdf z-1 (at most 1)"))
    both = times["qpdf even"] + times["qpdf odd"]
    r = times["quireset /B"] / both
    targets.append((r <= 0.70, f"two-sided: {r:.2f} x qpdf even + odd (at most 0.70)"))
    r = sizes["quireset (reverse)"] / sizes["qpdf z-1"]
    targets.append((r <= 1.05, f"reversal output: {r:.3f} x qpdf's size (at most 1.05)"))
    r = sizes["quireset /B"] / (sizes["qpdf even"] + sizes["qpdf odd"])
    targets.append((r <= 1.05, f"two-sided outputs: {r:.3f} x qpdf's size (at most 1.05)"))
    r = rss["quireset (reverse)"] / rss["qpdf z-1"]
    targets.append((r <= 1.10, f"reversal peak RSS: {r:.2f} x qpdf z-1's (at most 1.10)"))
    # Two-sided, qpdf's peak is the larger of its two runs'.
    r = rss["quireset /B"] / max(rss["qpdf even"], rss["qpdf odd"])
    targets.append((r <= 1.10, f"two-sided peak RSS: {r:.2f} x the larger of qpdf even's and "
                               f"odd's (at most 1.10)"))
    print("### Targets\n")
    for ok, what in targets:
        print(f"- {'met' if ok else 'NOT MET'}: {what}")
    shutil.rmtree(work)
    if opt.quick:
        print("\n(--quick: a small PDF; the targets are meant for 2,000 pages)")
        return 0
    return 0 if all(ok for ok, _ in targets) else 1


if __name__ == "__main__":
    sys.exit(main())

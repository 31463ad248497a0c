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
import re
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

OUTPUTS = ("out", "q.pdf", "q.A.pdf", "q.B.pdf", "z.pdf", "even.pdf", "odd.pdf", "bk.pdf",
           "bk.A.pdf", "bk.B.pdf", "zz.pdf", "bko.pdf", "zzo.pdf")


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


def face_pages(path):
    """The two page numbers of every face of a booklet, left and right, as
    its text reads ("page N" at the top of each half); None where a face
    does not read so."""
    done = subprocess.run(["pdftotext", "-q", "-layout", path, "-"], capture_output=True,
                          check=True)
    faces = done.stdout.decode(errors="replace").split("\f")
    if faces and faces[-1].strip() == "":
        faces.pop()
    found = []
    for face in faces:
        numbers = [int(n) for n in re.findall(r"page (\d+)", face)]
        found.append(tuple(numbers[:2]) if len(numbers) >= 2 else None)
    return found


def folded(faces):
    """The pages of a booklet printed on both sides and folded: sheet k's
    outer face (left, right) then its inner face, read from the cover."""
    sheets = [(faces[i], faces[i + 1]) for i in range(0, len(faces) - 1, 2)]
    pages = []
    for outer, inner in sheets:
        pages += [outer[1], inner[0]]
    for outer, inner in reversed(sheets):
        pages += [inner[1], outer[0]]
    return pages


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
    # The same document with its objects in object streams, as qpdf writes them.
    packed = os.path.join(work, "packed.pdf")
    subprocess.run(["qpdf", "--object-streams=generate", source, packed], check=True)
    cmds = {
        "quireset (reverse)": [binary, "in.pdf", "q.pdf"],
        "quireset /B": [binary, "in.pdf", "q.pdf", "/B"],
        "qpdf z-1": ["qpdf", "--empty", "--pages", "in.pdf", "z-1", "--", "z.pdf"],
        "qpdf even": ["qpdf", "--empty", "--pages", "in.pdf", "1-z:even", "--", "even.pdf"],
        "qpdf odd": ["qpdf", "--empty", "--pages", "in.pdf", "1-z:odd", "--", "odd.pdf"],
        "quireset /Q": [binary, "in.pdf", "bk.pdf", "/Q"],
        "quireset /Q /B": [binary, "in.pdf", "bk.pdf", "/Q", "/B"],
        "qpdf . z-1": ["qpdf", "in.pdf", "--pages", ".", "z-1", "--", "zz.pdf"],
        "quireset /Q, object streams": [binary, "packed.pdf", "bko.pdf", "/Q"],
        "qpdf . z-1, object streams": ["qpdf", "packed.pdf", "--pages", ".", "z-1", "--",
                                       "zzo.pdf"],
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
    # The booklet, folded, reads 1 to the last page and then blanks; its two
    # passes hold every face once.
    pages_q = ((opt.pages + 3) // 4) * 4
    faces = face_pages(os.path.join(work, "bk.pdf"))
    if None in faces or len(faces) != pages_q // 2:
        failures.append("quireset /Q: a face does not read as two pages")
    elif [p for p in folded(faces) if p <= opt.pages] != list(range(1, opt.pages + 1)):
        failures.append("quireset /Q: the folded faces do not read in order")
    both = [p for f in ("bk.A.pdf", "bk.B.pdf") for p in page_texts(os.path.join(work, f))]
    if len(both) != pages_q // 2:
        failures.append("quireset /Q /B: not one face for each face of the booklet")
    if failures:
        for f in failures:
            print("CHECK FAILED:", f)
        return 1
    print(f"Pages checked against qpdf's selections ({opt.pages} pages): right.\n")

    sizes = {}
    for name, files in (("quireset (reverse)", ["q.pdf"]), ("quireset /B", ["q.A.pdf", "q.B.pdf"]),
                        ("qpdf z-1", ["z.pdf"]), ("qpdf even", ["even.pdf"]),
                        ("qpdf odd", ["odd.pdf"]), ("quireset /Q", ["bk.pdf"]),
                        ("quireset /Q /B", ["bk.A.pdf", "bk.B.pdf"]), ("qpdf . z-1", ["zz.pdf"]),
                        ("quireset /Q, object streams", ["bko.pdf"]),
                        ("qpdf . z-1, object streams", ["zzo.pdf"])):
        sizes[name] = sum(os.path.getsize(os.path.join(work, f)) for f in files)
    times = time_commands({name: (argv, None) for name, argv in cmds.items()}, work, opt.runs,
                          use_hyperfine, outputs=OUTPUTS)
    rss = {name: peak_rss_kb((argv, None), work, outputs=OUTPUTS) for name, argv in cmds.items()}
    print(f"### {opt.pages} pages, {os.path.getsize(source) / 1e6:.1f} MB "
          f"({os.path.getsize(packed) / 1e6:.1f} MB with object streams)\n")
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
    # Booklets against qpdf's own page selection within the document.
    for mode in ("quireset /Q", "quireset /Q /B"):
        r = times[mode] / times["qpdf . z-1"]
        targets.append((r <= 1.0, f"booklet {mode[9:]}: {r:.2f} x qpdf . z-1 (at most 1)"))
        r = rss[mode] / rss["qpdf . z-1"]
        targets.append((r <= 1.3, f"booklet {mode[9:]} peak RSS: {r:.2f} x qpdf . z-1's "
                                  f"(at most 1.3)"))
        r = sizes[mode] / os.path.getsize(source)
        targets.append((r <= 1.10, f"booklet {mode[9:]} output: {r:.3f} x the input's size "
                                   f"(at most 1.10)"))
    r = sizes["quireset /Q, object streams"] / os.path.getsize(packed)
    targets.append((r <= 1.30, f"booklet /Q of the object-stream input: {r:.3f} x its size "
                               f"(at most 1.30)"))
    r = times["quireset /Q, object streams"] / times["qpdf . z-1, object streams"]
    targets.append((r <= 1.0, f"booklet /Q of the object-stream input: {r:.2f} x qpdf . z-1 "
                              f"(at most 1)"))
    print("pdfjam --booklet: " + ("installed, not timed here" if shutil.which("pdfjam")
                                  else "not installed (it needs LaTeX): not compared") + "\n")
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

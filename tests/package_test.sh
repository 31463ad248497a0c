#!/usr/bin/env bash
# Builds the Debian package, installs it into this machine with apt-get,
# checks the installed program, its manual page and one real two-sided job,
# then removes the package again. Needs root (apt-get); run from anywhere.
# Extra arguments go to the configure step (e.g. -DQUIRESET_CUPS=OFF).
set -euo pipefail
# No question may wait for an answer: CI runs this with no terminal.
export DEBIAN_FRONTEND=noninteractive
exec </dev/null
if [ "$(id -u)" != 0 ]; then
  echo "package test: needs root, for apt-get" >&2
  exit 1
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/quireset_package.XXXXXX)
installed_here=0
failures=0

finish() {
  if [ "$installed_here" = 1 ]; then
    apt-get remove -y -qq quireset >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap finish EXIT

check() {  # check DESCRIPTION COMMAND...: runs the command, notes the result
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

if dpkg-query -W -f='${Status}' quireset 2>/dev/null | grep -q 'install ok installed'; then
  echo "quireset is installed already; remove it first (apt-get remove quireset)" >&2
  exit 1
fi

echo "== building the package"
cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DQUIRESET_TESTS=OFF "$@" \
  >"$work/configure.log"
cmake --build "$work/build" -j4 >"$work/build.log"
(cd "$work/build" && cpack -G DEB >"$work/cpack.log" 2>&1)
shopt -s nullglob
debs=("$work"/build/quireset_1.0*.deb)
if [ "${#debs[@]}" -ne 1 ]; then
  echo "expected one quireset_1.0*.deb, found ${#debs[@]}" >&2
  cat "$work/cpack.log" >&2
  exit 1
fi
deb=${debs[0]}
echo "built $(basename "$deb")"

# Every library the program is linked with must be a dependency of the
# package, or apt-get would install a program that cannot start.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The package names alone, one a line: versions and alternatives dropped.
depends_names=$(sed 's/ *([^)]*)//g; s/ *[|,] */\n/g' <<<"$depends")
needed=$(readelf -d "$work/build/quireset" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for library in $needed; do
  case $library in
    libc.so.6) package=libc6 ;;
    libstdc++.so.6) package=libstdc++6 ;;
    libgcc_s.so.1) package=libgcc-s1 ;;
    libm.so.6) package=libc6 ;;
    ld-linux-x86-64.so.2) package=libc6 ;;  # the dynamic loader, part of the C library
    libcups.so.2) package=libcups2 ;;
    *) package="(a package for $library)" ;;
  esac
  check "$library is covered by Depends: $package" grep -qxF "$package" <<<"$depends_names"
done
# The print library is loaded at run time, so it is no NEEDED entry: the
# package must name it when the build prints through CUPS, and only then.
cups_built=$(sed -n 's/^QUIRESET_CUPS:BOOL=//p' "$work/build/CMakeCache.txt")
if [ "$cups_built" = ON ]; then
  check "Depends names libcups2 for the print support" grep -qxF libcups2 <<<"$depends_names"
else
  check "Depends leaves libcups2 out without the print support" \
    bash -c '! grep -qxF libcups2 <<<"$1"' _ "$depends_names"
fi

# The PDF module is linked with the PDF library: shlibdeps finds it there.
check "Depends names libqpdf for the PDF module" grep -q '^libqpdf[0-9]' <<<"$depends_names"

echo "== installing it"
(cd "$(dirname "$deb")" && apt-get install -y -qq "./$(basename "$deb")") >"$work/install.log" 2>&1 || {
  cat "$work/install.log" >&2
  exit 1
}
installed_here=1
hash -r

check "quireset is in /usr/bin" test "$(command -v quireset)" = /usr/bin/quireset
check "quireset --version" test "$(quireset --version)" = "quireset 1.0"
check "quireset --help names the manual page" \
  bash -c 'quireset --help | grep -q "man quireset"'
check "the package holds the manual page" \
  bash -c 'dpkg -L quireset | grep -qxF /usr/share/man/man1/quireset.1.gz'
check "man -w finds the manual page" \
  test "$(man -w quireset)" = /usr/share/man/man1/quireset.1.gz
check "man renders the manual page" \
  bash -c 'MANPAGER=cat MANWIDTH=80 man quireset 2>/dev/null | grep -q "EXIT STATUS"'

# The print queues' backend and description, where the print server and
# --add-queue look for them. The server runs a backend that is root's and
# not writable by others as its own unprivileged user when others may run
# it (0755), and refuses one that others may write.
if [ "$cups_built" = ON ]; then
  backend=/usr/lib/cups/backend/quireset
  check "the backend is a link to the program" \
    test "$(readlink -f "$backend")" = /usr/bin/quireset
  check "the backend runs as the print server's own user: mode 755, root's" \
    test "$(stat -L -c '%a %U:%G' "$backend")" = "755 root:root"
  check "the backend's folder is root's and not writable by others" \
    test "$(stat -c '%U' /usr/lib/cups/backend)" = root -a \
    "$(( 0$(stat -c '%a' /usr/lib/cups/backend) & 022 ))" = 0
  check "the queues' description is installed readable by all: mode 644, root's" \
    test "$(stat -c '%a %U:%G' /usr/share/quireset/quireset.ppd)" = "644 root:root"
  check "the package holds the backend and the description" \
    bash -c 'dpkg -L quireset | grep -qxF /usr/lib/cups/backend/quireset &&
             dpkg -L quireset | grep -qxF /usr/share/quireset/quireset.ppd'
  if command -v cupstestppd >/dev/null; then
    check "the queues' description passes cupstestppd" \
      bash -c 'cupstestppd -q /usr/share/quireset/quireset.ppd'
  fi
  check "--help names --add-queue" bash -c 'quireset --help | grep -q -- "--add-queue PRINTER"'
fi

# One real two-sided job: three pages on the default printer.
job=$work/job
mkdir "$job"
printf 'P1\fP2\fP3' >"$job/in.txt"
printf 'P2 \032' >"$job/expected.A"
printf 'P3\f\r\nP1 \032' >"$job/expected.B"
printf '%s' $'\n ... number of pages to process = 3\n' \
  $'\n ... do NOT remove blank sheet at end of [user file.a], \n' \
  $'     add blank sheet if none present  \n' \
  $'\n ... also remove any header sheets at front of [user file.a], if any  \n' \
  >"$job/expected.console"
status=0
(cd "$job" && quireset in.txt out.txt /B >console) || status=$?
check "two-sided job exits 0" test "$status" = 0
check "two-sided job prints the page count and the notes" cmp "$job/expected.console" "$job/console"
check "out.A holds the even page" cmp "$job/expected.A" "$job/out.A"
check "out.B holds the odd pages" cmp "$job/expected.B" "$job/out.B"
check "out.txt itself is not written" test ! -e "$job/out.txt"

# The example letter that the package ships, two-sided as the README's
# recipe and picture show it: the even pages in letter.A, the odd ones last
# first in letter.B.
pages_in() { grep -ao 'Page [0-9]* of the example letter' "$1" | cut -d' ' -f2 | tr '\n' ' '; }
(cd "$job" && quireset /usr/share/doc/quireset/examples/letter.txt letter /B >letter.console)
check "the shipped letter has five pages" \
  grep -q '^ ... number of pages to process = 5$' "$job/letter.console"
check "letter.A holds pages 2 and 4" test "$(pages_in "$job/letter.A")" = "2 4 "
check "letter.B holds pages 5, 3 and 1" test "$(pages_in "$job/letter.B")" = "5 3 1 "

# A PDF two-sided: the installed program loads the installed PDF module.
python3 - "$job/in.pdf" <<'PYTHON'
import sys
pages = 3
objects = ["<< /Type /Catalog /Pages 2 0 R >>",
           "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % (4 + 2 * i) for i in range(pages)), pages),
           "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
for i in range(pages):
    text = "BT /F1 24 Tf 72 700 Td (P%d) Tj ET" % (i + 1)
    objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (5 + 2 * i))
    objects.append("<< /Length %d >>\nstream\n%s\nendstream" % (len(text), text))
pdf, offsets = "%PDF-1.4\n", []
for n, body in enumerate(objects, 1):
    offsets.append(len(pdf))
    pdf += "%d 0 obj\n%s\nendobj\n" % (n, body)
xref = len(pdf)
pdf += "xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1) + "".join("%010d 00000 n \n" % o for o in offsets)
pdf += "trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open(sys.argv[1], "w").write(pdf)
PYTHON
status=0
(cd "$job" && quireset in.pdf out.pdf /B >pdf.console) || status=$?
check "a two-sided PDF exits 0" test "$status" = 0
check "a PDF prints the same notes as a text" cmp "$job/expected.console" "$job/pdf.console"
check "out.A.pdf holds the even page" test "$(pdftotext "$job/out.A.pdf" - | tr -d '\f\n')" = "P2"
check "out.B.pdf holds the odd pages" test "$(pdftotext "$job/out.B.pdf" - | tr -d '\f\n')" = "P3P1"

# A printer name with the print support: the installed program must load the
# print library that came in with the package, and then find no server at
# a socket that does not exist (no print job can start by mistake).
if [ "$cups_built" = ON ]; then
  status=0
  (cd "$job" && CUPS_SERVER="$job/no-server.sock" quireset in.txt PRN: >printer.console) || status=$?
  check "printing with no server fails with status 1" test "$status" = 1
  check "the print library is loaded and finds no server" \
    grep -qxF "Cannot reach the print server at $job/no-server.sock." "$job/printer.console"
fi

echo "== removing it"
apt-get remove -y -qq quireset >"$work/remove.log" 2>&1 || {
  cat "$work/remove.log" >&2
  exit 1
}
installed_here=0
hash -r
check "quireset is gone" test ! -e /usr/bin/quireset
check "its manual page is gone" test ! -e /usr/share/man/man1/quireset.1.gz
check "its backend is gone" test ! -L /usr/lib/cups/backend/quireset
check "its queues' description is gone" test ! -e /usr/share/quireset/quireset.ppd

if [ "$failures" -ne 0 ]; then
  echo "package test: $failures check(s) FAILED"
  exit 1
fi
echo "package test: all checks ok"

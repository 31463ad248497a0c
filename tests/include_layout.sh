#!/bin/sh
# Includes point only down: the run sequence on top (only main.cc includes
# it), pdfrun/ (the run of a PDF) below it, entry/, pages/ and output/ below
# that, run/ the ground they share, and host/, video/, print/ and pdf/ (the
# PDF module and its loader) at the bottom. Folders of one level do not
# include each other, except where the layout says so below (video/, print/
# and pdf/ draw on host/). No two files include each other, counting a
# header and its .cc as one: the pair guided_print.cc -> output_files.h
# and output_files.cc -> guided_print.h is such a circle.
#
# Prints every include line that breaks a rule, and fails when there is one.
#
#   include_layout.sh SOURCE_DIR    (the folder that holds src/)
set -eu
cd "${1:-.}/src"

# Each rule: a folder of src/, then the folders its files may include
# besides their own. A folder without a rule is refused: a new folder gets
# a row here.
rules='host
video host
print host
pdf host
run host video print
entry run host video print pdf
pages run host video print
output run host video print pdf
pdfrun output pages run host video print pdf'

# Every quoted include of every file, as "file line path" rows.
includes=$(find . \( -name '*.h' -o -name '*.cc' \) | sed 's|^\./||' | sort |
  while read -r file; do
    grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
      sed "s|^\([0-9]*\):[^\"]*\"\([^\"]*\)\".*|$file \1 \2|"
  done)

status=0
report=$(printf '%s\n' "$includes" | awk -v rules="$rules" '
  BEGIN {
    n = split(rules, lines, "\n")
    for (i = 1; i <= n; ++i) {
      k = split(lines[i], words, " ")
      known[words[1]] = 1
      allowed[words[1], words[1]] = 1
      for (j = 2; j <= k; ++j) allowed[words[1], words[j]] = 1
    }
  }
  NF == 3 {
    file = $1; line = $2; path = $3
    folder = file; sub(/\/.*/, "", folder)
    top = path; sub(/\/.*/, "", top)
    if (file !~ /\//) {
      # main.cc and the run sequence: on top, only their circles count.
    } else if (!(folder in known)) {
      if (!(folder in told)) print "src/" folder "/: a folder the layout has no rule for"
      told[folder] = 1
    } else if (path !~ /\//) {
      print "src/" file ":" line ": " folder "/ includes \"" path "\", which is above it"
    } else if (!((folder, top) in allowed)) {
      print "src/" file ":" line ": " folder "/ includes \"" path "\", which is " \
            (top in known && (top, folder) in allowed ? "above it" : "not below it")
    }
    # The edge between the two files, a header and its .cc counted as one.
    from = file; sub(/\.(h|cc)$/, "", from)
    to = path; sub(/\.(h|cc)$/, "", to)
    if (from != to) {
      if (!((from, to) in edge)) edge[from, to] = "src/" file ":" line
      order[++edges] = from SUBSEP to
    }
  }
  END {
    for (e = 1; e <= edges; ++e) {
      split(order[e], ends, SUBSEP)
      a = ends[1]; b = ends[2]
      if ((b, a) in edge && a < b && !((a, b) in said)) {
        said[a, b] = 1
        print edge[a, b] " and " edge[b, a] ": " a " and " b " include each other"
      }
    }
  }')
if [ -n "$report" ]; then
  printf '%s\n' "$report"
  status=1
fi
exit $status

#!/bin/sh
# Includes point only down: the run sequence on top (only main.cc includes
# it), pdfrun/ (the run of a PDF) below it, entry/, pages/ and output/ below
# that, run/ the ground they share, and host/, video/, print/ and pdf/ (the
# PDF module and its loader) at the bottom. Prints every include line that
# points the wrong way and fails when there is one.
#
#   include_layout.sh SOURCE_DIR    (the folder that holds src/)
set -eu
cd "${1:-.}/src"

# Each rule: a folder of src/ (or "*" for all of it), then the folders and
# headers that its files must not include.
rules='host run entry pages output pdfrun pdf run_sequence.h
video run entry pages output pdfrun pdf run_sequence.h
print run entry pages output pdfrun pdf run_sequence.h
pdf run entry pages output pdfrun video print run_sequence.h
run entry pages output pdfrun pdf run_sequence.h
pages entry output pdfrun pdf run_sequence.h
entry pdfrun run_sequence.h
output pdfrun run_sequence.h
pdfrun entry run_sequence.h'

status=0
for file in $(find . -name '*.h' -o -name '*.cc' | sed 's|^\./||' | sort); do
  folder=${file%%/*}
  [ "$folder" = "$file" ] && continue  # main.cc and the run sequence itself
  forbidden=$(printf '%s\n' "$rules" | awk -v f="$folder" '$1 == f { $1 = ""; print }')
  [ -n "$forbidden" ] || continue
  # Every quoted include: its line number and the path it names.
  for found in $(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
                 sed 's|^\([0-9]*\):[^"]*"\([^"]*\)".*|\1:\2|'); do
    line=${found%%:*}
    path=${found#*:}
    top=${path%%/*}
    for word in $forbidden; do
      if [ "$top" = "$word" ]; then
        echo "src/$file:$line: $folder/ includes \"$path\", which is above it"
        status=1
      fi
    done
  done
done
exit $status

#!/bin/sh
# The include check itself, on a small tree of its own: every kind of
# include it must refuse is refused, on its line, and the includes the
# layout allows pass.
#
#   include_layout_test.sh CHECK    (the path of include_layout.sh)
set -eu
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

put() {  # put FILE LINE...: a source file of the tree, one include a line
  mkdir -p "$tree/src/$(dirname "$1")"
  file=$1
  shift
  printf '%s\n' "$@" >"$tree/src/$file"
}

# Allowed: down the levels, video/ and print/ on host/, a .cc on its own
# header, main.cc on the run sequence.
put main.cc '#include "run_sequence.h"' '#include "host/host.h"'
put run_sequence.cc '#include "run_sequence.h"' '#include "output/out.h"'
put host/host.h '#include <cstdio>'
put video/screen.cc '#include "video/screen.h"' '#include "host/host.h"'
put print/job.cc '#include "host/host.h"'
put run/state.h '#include "print/job.h"' '#include "video/screen.h"'
put output/out.cc '#include "output/out.h"' '#include "run/state.h"' '#include "output/sheets.h"'
put output/sheets.cc '#include "run/state.h"'
if ! out=$(sh "$check" "$tree"); then
  echo "a tree the layout allows is refused:"
  echo "$out"
  exit 1
fi

# Refused: up a level, across one floor (both floors), a root header from a
# folder, a folder without a rule, and a circle of two files.
put run/state.cc '#include "entry/words.h"'
put print/job.h '#include "video/screen.h"'
put entry/words.cc '#include "pages/scan.h"'
put host/host.cc '#include "host/host.h"' '#include "video/screen.h"'
put pages/scan.cc '#include "run_sequence.h"'
put extra/more.cc '#include "host/host.h"'
put output/sheets.h '#include "output/out.h"'
want='src/entry/words.cc:1: entry/ includes "pages/scan.h", which is not below it
src/extra/: a folder the layout has no rule for
src/host/host.cc:2: host/ includes "video/screen.h", which is above it
src/pages/scan.cc:1: pages/ includes "run_sequence.h", which is above it
src/print/job.h:1: print/ includes "video/screen.h", which is not below it
src/run/state.cc:1: run/ includes "entry/words.h", which is above it
src/host/host.cc:2 and src/video/screen.cc:2: host/host and video/screen include each other
src/output/out.cc:3 and src/output/sheets.h:1: output/out and output/sheets include each other'
if out=$(sh "$check" "$tree"); then
  echo "a tree with wrong includes passes"
  exit 1
fi
if [ "$out" != "$want" ]; then
  echo "the refusals are not the ones expected; got:"
  echo "$out"
  echo "wanted:"
  echo "$want"
  exit 1
fi

#!/bin/sh
# The link check on trees of its own: a call from run/ down into host/
# links; the same tree with a call from run/ up into output/ is refused,
# and the symbol is named.
#
#   link_layout_test.sh LINK_LAYOUT_SH WORK_DIR [C++ compiler]
set -eu
check=$1
work=$2
cxx=${3:-c++}
rm -rf "$work"
mkdir -p "$work/tree/src/host" "$work/tree/src/run" "$work/tree/src/output"
cat >"$work/tree/src/host/low.cc" <<'END'
int low() { return 1; }
END
cat >"$work/tree/src/output/high.cc" <<'END'
int high() { return 2; }
END
cat >"$work/tree/src/run/middle.cc" <<'END'
int low();
int middle() { return low(); }
END
sh "$check" "$work/tree" "$work/down" "$cxx" >"$work/down.out" || {
  echo "a call down was refused:"
  cat "$work/down.out"
  exit 1
}
cat >>"$work/tree/src/run/middle.cc" <<'END'
int high();
int up() { return high(); }
END
if sh "$check" "$work/tree" "$work/up" "$cxx" >"$work/up.out"; then
  echo "a call from run/ up into output/ was let through"
  exit 1
fi
grep -q "src/run/ calls what no folder below it defines" "$work/up.out"
grep -q "high()" "$work/up.out"

#!/bin/sh
# Calls point only down, as includes do: each folder of src/ is linked as a
# shared object with -Wl,--no-undefined against the folders below it alone,
# so that a call into a folder above it (or beside it) is a symbol that
# nothing given defines, and the link fails. Static archives cannot show
# this: they take whatever the program links after them.
#
# Prints the symbols that a folder takes from no folder below it, and fails
# when there is one.
#
#   link_layout.sh SOURCE_DIR WORK_DIR [C++ compiler]
set -eu
src=$(cd "$1/src" && pwd)
work=$2
cxx=${3:-c++}
mkdir -p "$work"
cd "$work"

# Each rule: a folder, then the folders below it that it may call, as in
# the include check. "top" is the run sequence and the print queue's
# backend, above them all.
rules='host
video host
print host
pdf host
run host video print
entry run host video print pdf
pages run host video print
output run host video print pdf
pdfrun output pages run host video print pdf
top pdfrun entry pages output run host video print pdf'

# The sources of a folder that the program is built from: the in-memory
# host and turn are the tests', the PDF module (the files on the PDF
# library) a shared object of its own.
sources() {
  if [ "$1" = top ]; then
    find "$src" -maxdepth 1 -name '*.cc' ! -name main.cc
  elif [ -d "$src/$1" ]; then
    # The module's files are those on the PDF library.
    find "$src/$1" -name '*.cc' ! -name 'memory_*.cc' -exec grep -L '#include <qpdf/' {} +
  fi | sort
}

# Compiled as the program is, without optimising; the paths the build
# defines for the program's files stand in as any text.
cat >compile.sh <<END
exec $cxx -std=c++20 -fPIC -O0 -w -I$src -DQUIRESET_CUPS -DQUIRESET_PDF_MODULE_PATH='"x"' \\
  -DQUIRESET_DESCRIPTION_PATH='"x"' -c "\$1" -o "\$2"
END
for folder in $(printf '%s\n' "$rules" | cut -d' ' -f1); do
  for file in $(sources "$folder"); do
    echo "$file $folder-$(basename "$file" .cc).o"
  done
done | xargs -P 8 -n 2 sh compile.sh

printf '%s\n' "$rules" | while read -r folder below; do
  objects=""
  for file in $(sources "$folder"); do
    objects="$objects $folder-$(basename "$file" .cc).o"
  done
  libraries=""
  for lower in $below; do
    libraries="$libraries ./lib$lower.so"
  done
  # shellcheck disable=SC2086
  if ! $cxx -shared -o "lib$folder.so" $objects $libraries -ldl -Wl,--no-undefined \
    2>"$folder.errors"; then
    echo "src/$folder/ calls what no folder below it defines:"
    grep -o "undefined reference to .*" "$folder.errors" | sort -u | sed 's/^/  /'
    exit 1
  fi
done

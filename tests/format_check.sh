#!/bin/sh
# The C++ sources of src/, tests/ and fuzz/ as clang-format (with the
# repository's .clang-format) would leave them. Prints what it would change
# and fails when anything; skipped (status 77) without clang-format.
#
#   format_check.sh SOURCE_DIR [CLANG_FORMAT]
set -eu
cd "${1:-.}"
format=${2:-clang-format}
if ! command -v "$format" >/dev/null 2>&1; then
  echo "skipped: no $format"
  exit 77
fi
find src tests fuzz \( -name '*.cc' -o -name '*.h' \) -print | sort |
  xargs "$format" --dry-run --Werror

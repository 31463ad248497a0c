#!/bin/sh
# Checks a manual page: rendered by groff with every warning on, or, with
# "mandoc" first, linted by mandoc, which also sees what groff passes over
# (such as a block closed twice). Any warning fails; the mandoc check is
# skipped (status 77) where mandoc is not installed.
# Usage: man_page_lint.sh [mandoc] PAGE
set -u
if [ "$1" = mandoc ]; then
  page=$2
  [ -r "$page" ] || { echo "cannot read $page"; exit 1; }
  if ! command -v mandoc >/dev/null 2>&1; then
    echo "skipped: no mandoc (apt-get install mandoc): the manual page is not linted"
    exit 77
  fi
  warnings=$(mandoc -Tlint -W warning "$page" 2>&1)
  status=$?
  if [ "$status" -ne 0 ] || [ -n "$warnings" ]; then
    printf 'mandoc status %s on %s:\n%s\n' "$status" "$page" "$warnings"
    exit 1
  fi
  echo "$page lints with no mandoc warnings"
  exit 0
fi
page=$1
[ -r "$page" ] || { echo "cannot read $page"; exit 1; }
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1 >/dev/null)
status=$?
if [ "$status" -ne 0 ] || [ -n "$warnings" ]; then
  printf 'groff status %s on %s:\n%s\n' "$status" "$page" "$warnings"
  exit 1
fi
echo "$page renders with no groff warnings"

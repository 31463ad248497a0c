#!/bin/sh
# Renders a manual page with every groff warning on, and lints it with
# mandoc where mandoc is installed (CI installs it); any warning fails.
# Usage: man_page_lint.sh PAGE
set -u
page=$1
[ -r "$page" ] || { echo "cannot read $page"; exit 1; }
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1 >/dev/null)
status=$?
if [ "$status" -ne 0 ] || [ -n "$warnings" ]; then
  printf 'groff status %s on %s:\n%s\n' "$status" "$page" "$warnings"
  exit 1
fi
echo "$page renders with no groff warnings"
if command -v mandoc >/dev/null 2>&1; then
  # mandoc also sees what groff passes over, such as a block closed twice.
  warnings=$(mandoc -Tlint -W warning "$page" 2>&1)
  status=$?
  if [ "$status" -ne 0 ] || [ -n "$warnings" ]; then
    printf 'mandoc status %s on %s:\n%s\n' "$status" "$page" "$warnings"
    exit 1
  fi
  echo "$page lints with no mandoc warnings"
else
  echo "mandoc is not installed: groff check only"
fi

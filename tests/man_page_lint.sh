#!/bin/sh
# Renders a manual page with every groff warning on; any warning fails.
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
echo "$page renders with no warnings"

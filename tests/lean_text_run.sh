#!/bin/sh
# A text run pays for nothing it does not use: the program links none of the
# C++ runtime's exception support (whose emergency pool is allocated at
# start-up by every run), and, where strace is installed, a one-page run
# asks for no random bytes, no memory beyond the loader's own and no
# descriptor flags.
#   lean_text_run.sh PROGRAM
set -u
program=$1
# A sanitized build links the sanitizers' runtime, which allocates at
# start-up and brings the exception support with it: nothing to measure.
if nm "$program" | grep -q -e ' __asan_init$' -e ' __ubsan_handle_' -e ' __sanitizer_'; then
  echo "a sanitized build: skipped" >&2
  exit 77
fi
if nm "$program" | grep -q -e ' __cxa_allocate_exception$' -e ' __gxx_personality_v0$'; then
  echo "the program links the exception runtime:" >&2
  nm "$program" | grep -e __cxa_allocate_exception -e __gxx_personality_v0 >&2
  exit 1
fi
command -v strace > /dev/null 2>&1 || exit 0
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
printf 'one page\n' > "$work/in.txt"
strace -f -o "$work/calls" "$program" "$work/in.txt" "$work/out.txt" > /dev/null 2>&1 || {
  echo "the one-page run failed under strace" >&2
  exit 1
}
status=0
for call in getrandom fcntl; do
  if grep -q "^[0-9]* *$call(" "$work/calls"; then
    echo "a one-page run calls $call:" >&2
    grep "^[0-9]* *$call(" "$work/calls" >&2
    status=1
  fi
done
brks=$(grep -c "^[0-9]* *brk(" "$work/calls")
if [ "$brks" -gt 1 ]; then
  echo "a one-page run allocates: $brks brk calls (the loader makes one)" >&2
  grep "^[0-9]* *brk(" "$work/calls" >&2
  status=1
fi
exit $status

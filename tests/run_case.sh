#!/usr/bin/env bash
# Runs one end-to-end case folder against the binary and compares the report, the messages on
# standard error and the exit status.
#
# A case folder holds:
#   input.txt     the input file (absent: the input path does not exist)
#   args          optional: the argument words, IN and OUT standing for the two paths
#                 (default "IN OUT"); "OUT" may be written as "missing/OUT" for a missing folder;
#                 FOLDER stands for an existing folder; a word naming a /dev device that this
#                 system lacks skips the case
#   before.txt    optional: content the output file holds before the run
#   expected.txt  the expected report (absent: the output file must be missing, or hold
#                 before.txt unchanged when that exists: a failed run leaves it as it was); with args that name no OUT, it is
#                 compared with the file at the input path
#   stderr.txt    the expected messages (absent: none)
#   status        the expected exit status (default 0)
#   memory_limit  optional: the run's address-space limit in KB (ulimit -v); the case is skipped
#                 (status 77) under a wrapper or when RELALG_NO_MEMORY_LIMIT is set, since
#                 sanitizers and emulators need more address space than any such limit
# Nothing else may appear: standard output stays empty but for the line that Windows' PAUSE
# prints, and the Linux shell's complaint about the PAUSE command may follow the messages.
# RELALG_WRAPPER (e.g. a valgrind or wine command line) is put in front of the binary when set.
set -u
bin=$1
dir=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
in="$work/input.txt"
out="$work/report.txt"
[ -f "$dir/input.txt" ] && cp "$dir/input.txt" "$in"
[ -f "$dir/before.txt" ] && cp "$dir/before.txt" "$out"

words="IN OUT"
[ -f "$dir/args" ] && words=$(cat "$dir/args")
args=()
for w in $words; do
  w=${w//IN/$in}
  w=${w//OUT/$out}
  w=${w//missing\//$work/missing/}
  w=${w//FOLDER/$work}
  case $w in /dev/*) [ -e "$w" ] || { echo "skipped: no $w here"; exit 77; } ;; esac
  args+=("$w")
done

limit=
if [ -f "$dir/memory_limit" ]; then
  if [ -n "${RELALG_WRAPPER:-}" ] || [ -n "${RELALG_NO_MEMORY_LIMIT:-}" ]; then
    echo "skipped: a memory limit cannot hold under a wrapper or a sanitizer"
    exit 77
  fi
  limit=$(tr -d '[:space:]' <"$dir/memory_limit")
fi

# shellcheck disable=SC2086
(
  [ -n "$limit" ] && ulimit -v "$limit"
  exec ${RELALG_WRAPPER:-} "$bin" "${args[@]}"
) >"$work/stdout.raw" 2>"$work/stderr.raw"
status=$?
fail=0

want_status=0
[ -f "$dir/status" ] && want_status=$(tr -d '[:space:]' <"$dir/status")
if [ "$status" != "$want_status" ]; then
  echo "exit status: expected $want_status, got $status"
  fail=1
fi

grep -v -E '^sh: [0-9]+: PAUSE: not found$' "$work/stderr.raw" >"$work/stderr.txt"
if grep -q -v -E '^(Press any key to continue( \. \. \.|\.\.\.) ?)?'$'\r''?$' "$work/stdout.raw"; then
  echo "standard output holds more than the PAUSE line:"
  head -5 "$work/stdout.raw"
  fail=1
fi
want_err=/dev/null
[ -f "$dir/stderr.txt" ] && want_err="$dir/stderr.txt"
if ! cmp -s "$want_err" "$work/stderr.txt"; then
  echo "standard error differs:"
  diff "$want_err" "$work/stderr.txt" | head -40
  fail=1
fi

# A case whose arguments name no OUT writes its report where its arguments say: the input path.
report="$out"
case " $words " in *OUT*) ;; *) report="$in" ;; esac

if [ -f "$dir/expected.txt" ]; then
  if ! cmp -s "$dir/expected.txt" "$report"; then
    echo "report differs:"
    diff "$dir/expected.txt" "$report" | head -40
    fail=1
  fi
elif [ -f "$dir/before.txt" ]; then
  if ! cmp -s "$dir/before.txt" "$out"; then
    echo "the existing output file was changed"
    fail=1
  fi
elif [ -e "$out" ]; then
  echo "an output file was created"
  fail=1
fi
# The report is written beside OUTPUT under a hidden name and renamed over it: none may be left.
leftover=$(find "$work" -name '.*' -type f)
if [ -n "$leftover" ]; then
  echo "a run left files behind: $leftover"
  fail=1
fi
exit $fail

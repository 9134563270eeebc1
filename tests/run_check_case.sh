#!/usr/bin/env bash
# Runs one relalg-check case folder and compares standard output, standard error and the exit
# status. The checker runs inside a scratch folder, so the paths it prints are the short names
# below.
#
# A case folder holds:
#   input.txt   the input file, copied to input.txt (absent: there is no input file)
#   reference.txt  optional: a second input file (relalg-compare's), copied beside it
#   constraints.txt  optional: relalg-compare's constraint lines, copied beside it
#   args        optional: the argument words (default "IN"); IN stands for input.txt, OUT for
#               report.txt, missing/OUT for a file in a folder that does not exist
#   stdout.txt  the expected findings (absent: none)
#   stderr.txt  the expected messages (absent: none)
#   status      the expected exit status (default 0)
#   fixed.txt   optional: what report.txt (OUT) must hold afterwards, for --fix
set -u
bin=$1
dir=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
[ -f "$dir/input.txt" ] && cp "$dir/input.txt" "$work/input.txt"
[ -f "$dir/reference.txt" ] && cp "$dir/reference.txt" "$work/reference.txt"
[ -f "$dir/constraints.txt" ] && cp "$dir/constraints.txt" "$work/constraints.txt"
words="IN"
[ -f "$dir/args" ] && words=$(cat "$dir/args")
args=()
for w in $words; do
  w=${w//IN/input.txt}
  w=${w//OUT/report.txt}
  args+=("$w")
done

(cd "$work" && ${RELALG_WRAPPER:-} "$bin" "${args[@]}" >stdout.raw 2>stderr.raw)
status=$?
fail=0
want_status=0
[ -f "$dir/status" ] && want_status=$(tr -d '[:space:]' <"$dir/status")
if [ "$status" != "$want_status" ]; then
  echo "exit status: expected $want_status, got $status"
  fail=1
fi
for stream in stdout stderr; do
  want=/dev/null
  [ -f "$dir/$stream.txt" ] && want="$dir/$stream.txt"
  if ! cmp -s "$want" "$work/$stream.raw"; then
    echo "$stream differs:"
    diff "$want" "$work/$stream.raw" | head -40
    fail=1
  fi
done
if [ -f "$dir/fixed.txt" ] && ! cmp -s "$dir/fixed.txt" "$work/report.txt"; then
  echo "report.txt differs:"
  diff "$dir/fixed.txt" "$work/report.txt" | head -40
  fail=1
fi
exit $fail

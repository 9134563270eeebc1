#!/usr/bin/env bash
# The fault test: each program that writes a file (relalg's OUTPUT, relalg-check --fix's FIXED,
# relalg-sql's CSV files), in its test build (fault_hook.cpp), with the target holding known
# bytes, is run
#   (a) with every allocation of a small run failing in turn,
#   (b) under file size limits (SIGXFSZ ignored, so writes fail with "file too large"),
#   (c) killed (SIGKILL) at several points of a large run,
# and after each the target must hold its old bytes or the complete new report, and the exit
# status and message must be the documented ones; a failed run leaves no other file behind.
# Then: two runs writing one OUTPUT, a stream OUTPUT, a link, permissions, standard output that
# cannot be written, threads that cannot start, a refused query and INPUT among the CSV names.
#
# usage: run_fault.sh BINARY_FOLDER WORK_FOLDER
set -u
bin=$1
work=$2
relalg=$bin/relalg-faulty
check=$bin/relalg-check-faulty
explain=$bin/relalg-explain-faulty
sql=$bin/relalg-sql-faulty

rm -rf "$work"
# Every run flushes its file to disk, which a memory-backed folder makes free: there, the
# thousand runs take seconds instead of minutes.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  shm=$(mktemp -d /dev/shm/relalg-fault.XXXXXX) && ln -s "$shm" "$work" &&
    trap 'rm -rf "$shm"' EXIT
fi
mkdir -p "$work/path"
cd "$work" || exit 1
# PAUSE is a command that does nothing, so that relalg's messages are its own.
printf '#!/bin/sh\n' >path/PAUSE
chmod +x path/PAUSE
export PATH="$work/path:$PATH"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

printf 'old bytes\n' >old.txt

# The inputs: small ones for the allocation sweep, large ones for limits and kills.
cat >small.txt <<'EOF'
project(select(union(R, S), GT(a, 1)), b)

R(a int, b char(5))
1,'x'
2,'y'

S(a int, b char(5))
3,'z'
EOF
cat >fixme.txt <<'EOF'
project(select(Boats, EQ(color, 'red')), bname)

Boats(bid int,bname char(20), color char(10))
101, 'Interlake', 'blue'
102,'Interlake','red'
EOF
cat >sqlin.txt <<'EOF'
project(select(Staff, GT(salary, 3000)), name)

Staff(id int, name char(12), salary int)
1,'Ann',4200
2,'Bob',2800

Dept(dno int, dname char(10))
10,'Research'
EOF
# A large report (a product), large files to fix and to export, and blocks large enough to be
# read on several threads.
awk 'BEGIN {
  print "product(R, S)\n\nR(a int, b char(10))"
  for (i = 0; i < 3000; i++) printf "%d,\047name%d\047\n", i, i
  print "\nS(c int)"
  for (i = 0; i < 300; i++) print i
  print ""
}' >large.txt
awk 'BEGIN {
  print "R\n\nR(a int,b char(10))"
  for (i = 0; i < 200000; i++) printf "%d, \047v%d\047\n", i, i
  print ""
}' >largefix.txt
awk 'BEGIN {
  print "R\n\nR(a int, b char(10))"
  for (i = 0; i < 150000; i++) printf "%d,\047v%d\047\n", i, i
  print "\nS(c int)"
  for (i = 0; i < 150000; i++) print i
  print ""
}' >largesql.txt
awk 'BEGIN {
  print "select(R, GT(a, 5))\n\nR(a int, b char(10))"
  for (i = 0; i < 400000; i++) printf "%d,\047wwwwwwww\047\n", i
  print ""
}' >threads.txt

shopt -s dotglob nullglob
# The sweeps below make a thousand runs: what they do between runs avoids starting processes.
# text FILE: sets `content` to the bytes of FILE (without a NUL).
text() {
  [ -f "$1" ] || return 1
  IFS= read -r -d '' content <"$1"
  return 0
}
# put FILE TARGET: copies FILE to TARGET (in bash for the small files of the sweeps).
put() {
  if [ "$compare" = same ]; then
    text "$1" && printf '%s' "$content" >"$2"
  else
    cp "$1" "$2"
  fi
}
# same FILE1 FILE2: whether the two files hold the same bytes.
same() {
  local a
  text "$1" && a=$content
  [ -f "$1" ] && [ -f "$2" ] && text "$2" && [ "$a" = "$content" ]
}
# Whether the files in folder $1 are exactly the names given after it (no file left behind).
only() {
  local dir=$1
  shift
  local found=("$dir"/*) name
  [ ${#found[@]} = $# ] || return 1
  for name in "$@"; do [ -e "$dir/$name" ] || return 1; done
}
# How the judges compare files: in bash for the small files of the sweeps, by cmp for large ones.
compare=same
# last FILE: its last line.
last() {
  local lines
  mapfile -t lines <"$1"
  [ ${#lines[@]} -gt 0 ] && printf '%s' "${lines[-1]}"
}

# --- The reference runs, without faults --------------------------------------------------------
ref() {  # ref NAME: the complete new files of each program, from a run without faults
  rm -rf "ref-$1" && mkdir "ref-$1"
}
ref relalg
cp small.txt ref-relalg/in.txt
"$relalg" ref-relalg/in.txt ref-relalg/in.txt || fail "relalg reference run"
ref check
cp fixme.txt ref-check/in.txt
"$check" --fix ref-check/in.txt ref-check/fixed.txt >ref-check/stdout 2>ref-check/stderr
echo $? >ref-check/status
ref sql
mkdir -p t/csv
cp sqlin.txt t/in.txt
"$sql" t/in.txt --dialect duckdb --data csv t/csv >ref-sql/stdout || fail "relalg-sql reference run"
cp -r t/csv ref-sql/csv
csv_names=$(ls ref-sql/csv)
[ -n "$csv_names" ] || fail "relalg-sql reference run wrote no CSV file"

# --- Per program: prepare the targets with their old bytes, run, judge what is left -----------
# Each judge gets the exit status, and sets `state` to new, old or mixed.
# prepare_PROGRAM INPUT: the folder t as the run finds it, the targets holding their old bytes.
prepare_relalg() {
  [ -e t/fixed.txt ] && rm t/fixed.txt
  [ -d t/csv ] && rm -r t/csv
  [ -d t ] || mkdir t
  put "$1" t/in.txt
}
run_relalg() { "$relalg" t/in.txt t/in.txt; }
judge_relalg() {  # judge_relalg STATUS OLD NEW [oom]: OUTPUT = INPUT
  if $compare t/in.txt "$3"; then
    state=new
    [ "$1" = 0 ] || fail "$label: relalg wrote the report but exits $1"
  elif $compare t/in.txt "$2"; then
    state=old
    [ "$1" = 255 ] || fail "$label: relalg kept INPUT but exits $1"
  else
    state=mixed
    fail "$label: INPUT holds neither its old bytes nor the report"
  fi
  only t in.txt || { fail "$label: left $(ls -A t)" && rm -rf t; }
}

prepare_check() {
  [ -d t/csv ] && rm -r t/csv
  [ -d t ] || mkdir t
  put "$1" t/in.txt && printf 'old bytes\n' >t/fixed.txt
}
run_check() { "$check" --fix t/in.txt t/fixed.txt; }
judge_check() {  # judge_check STATUS NEW_FIXED
  if $compare t/fixed.txt "$2"; then
    state=new
    # Memory may run out after FIXED is in place, while FIXED is checked.
    [ "$1" = 0 ] || [ "$1" = 1 ] || { [ "$1" = 2 ] && [ "$(last stderr)" = "relalg-check: out of memory" ]; } ||
      fail "$label: relalg-check wrote FIXED but exits $1"
  elif $compare t/fixed.txt old.txt; then
    state=old
    [ "$1" = 2 ] || fail "$label: relalg-check kept FIXED but exits $1"
  else
    state=mixed
    fail "$label: FIXED holds neither its old bytes nor the fixed input"
  fi
  only t in.txt fixed.txt || { fail "$label: left $(ls -A t)" && rm -rf t; }
}

prepare_sql() {
  [ -e t/fixed.txt ] && rm t/fixed.txt
  [ -d t/csv ] || mkdir -p t/csv
  put "$1" t/in.txt
  local name
  for name in $csv_names; do printf 'old bytes\n' >"t/csv/$name"; done
}
run_sql() { "$sql" t/in.txt --dialect duckdb --data csv t/csv; }
judge_sql() {  # judge_sql STATUS NEW_CSV_FOLDER
  local name news=0 olds=0 count=0
  for name in $csv_names; do
    count=$((count + 1))
    if $compare "t/csv/$name" "$2/$name"; then
      news=$((news + 1))
    elif $compare "t/csv/$name" old.txt; then
      olds=$((olds + 1))
    fi
  done
  if [ $news = $count ]; then
    state=new
    [ "$1" = 0 ] || fail "$label: relalg-sql wrote its CSV files but exits $1"
  elif [ $olds = $count ]; then
    state=old
    [ "$1" = 2 ] || fail "$label: relalg-sql kept its CSV files but exits $1"
  else
    state=mixed
    fail "$label: the CSV files are $news new, $olds old of $count"
  fi
  # shellcheck disable=SC2086
  only t/csv $csv_names || { fail "$label: left $(ls -A t/csv)" && rm -rf t; }
}

# --- (a) Every allocation fails in turn ----------------------------------------------------------
# sweep PROGRAM INPUT OOM_LINE JUDGE_ARGS...: the Nth allocation fails, for N = 1, 2, ... until a
# run makes fewer than N.
sweep() {
  local program=$1 input=$2 oom=$3
  shift 3
  local n status runs=0
  for ((n = 1; n <= 100000; n++)); do
    label="$program, allocation $n failing"
    "prepare_$program" "$input"
    [ -e log ] && rm log
    RELALG_FAIL_ALLOC=$n RELALG_FAULT_LOG="$work/log" "run_$program" >stdout 2>stderr
    status=$?
    [ -s log ] || break
    runs=$((runs + 1))
    "judge_$program" "$status" "$@"
    if [ "$state" = old ] && [ "$(last stderr)" != "$oom" ]; then
      fail "$label: the last message is \"$(last stderr)\", not \"$oom\""
    fi
  done
  [ $runs -gt 0 ] || fail "$program: no allocation failed"
  "judge_$program" "$status" "$@"  # the run with no failure: complete
  [ "$state" = new ] || fail "$program: the run without a failed allocation did not complete"
  echo "$program: $runs allocations failed in turn"
}
sweep relalg small.txt "out of memory" small.txt ref-relalg/in.txt
sweep check fixme.txt "relalg-check: out of memory" ref-check/fixed.txt
sweep sql sqlin.txt "relalg-sql: out of memory" ref-sql/csv

echo "allocations: ${SECONDS}s"
compare="cmp -s"
# --- (b) The file size limit at several sizes ---------------------------------------------------
# limited KB COMMAND...: runs with a file size limit of KB kilobytes, SIGXFSZ ignored.
limited() {
  local kb=$1
  shift
  (
    trap '' XFSZ
    ulimit -f "$kb"
    "$@"
  )
}
ref relalg-large
cp large.txt ref-relalg-large/in.txt
"$relalg" ref-relalg-large/in.txt ref-relalg-large/in.txt || fail "relalg large reference run"
ref check-large
cp largefix.txt ref-check-large/in.txt
"$check" --fix ref-check-large/in.txt ref-check-large/fixed.txt >/dev/null
for kb in 1 64 1024; do
  label="relalg, file size limit $kb KB"
  prepare_relalg large.txt
  limited "$kb" "$relalg" t/in.txt t/in.txt >stdout 2>stderr
  judge_relalg $? large.txt ref-relalg-large/in.txt
  [ "$state" = old ] || fail "$label: the report was put in place"
  [ ! -s stderr ] || fail "$label: relalg wrote \"$(cat stderr)\" on a file failure"

  label="relalg-check --fix, file size limit $kb KB"
  prepare_check largefix.txt
  limited "$kb" "$check" --fix t/in.txt t/fixed.txt >stdout 2>stderr
  judge_check $? ref-check-large/fixed.txt
  [ "$(cat stderr)" = "relalg-check: cannot write t/fixed.txt: file too large" ] ||
    fail "$label: the message is \"$(cat stderr)\""
done
# relalg-sql: its CSV files (each one small in relation to the limit but the last).
csv_names_small=$csv_names
rm -rf t && mkdir -p t/csv && cp largesql.txt t/in.txt
"$sql" t/in.txt --dialect duckdb --data csv t/csv >/dev/null || fail "relalg-sql large reference"
rm -rf ref-sql-large && cp -r t/csv ref-sql-large
csv_names=$(ls ref-sql-large)
for kb in 1 64 1024; do
  label="relalg-sql, file size limit $kb KB"
  prepare_sql largesql.txt
  limited "$kb" "$sql" t/in.txt --dialect duckdb --data csv t/csv >stdout 2>stderr
  judge_sql $? ref-sql-large
  case $(cat stderr) in
    "relalg-sql: cannot write t/csv/"*": file too large") ;;
    *) fail "$label: the message is \"$(cat stderr)\"" ;;
  esac
done
csv_names=$csv_names_small

# Standard output that cannot take the output: a limit, and a full device.
for program in check explain sql; do
  binary=$bin/relalg-$program-faulty
  words=(large.txt)
  [ $program = sql ] && words=(large.txt --dialect sqlite)
  case $program in
    check) what="the findings" ;;
    explain) what="the explanation" ;;
    sql) what="the script" ;;
  esac
  # relalg-check finds nothing in large.txt, so it writes nothing: a finding is made for it.
  [ $program = check ] && words=(largefix.txt)
  # The limit is reached at the first byte: standard output already holds that much.
  head -c 1024 large.txt >stdout
  limited 1 "$binary" "${words[@]}" >>stdout 2>stderr
  status=$?
  [ $status = 2 ] && [ "$(cat stderr)" = "relalg-$program: cannot write $what: file too large" ] ||
    fail "relalg-$program, standard output limited: exit $status, \"$(cat stderr)\""
  if [ -w /dev/full ]; then
    "$binary" "${words[@]}" >/dev/full 2>stderr
    status=$?
    [ $status = 2 ] &&
      [ "$(cat stderr)" = "relalg-$program: cannot write $what: no space left on device" ] ||
      fail "relalg-$program, standard output full: exit $status, \"$(cat stderr)\""
  fi
done

echo "limits: ${SECONDS}s"
# --- (c) SIGKILL at several points of a large run -------------------------------------------------
for delay in 0.01 0.05 0.1 0.2 0.4 0.8; do
  label="relalg, killed after $delay s"
  prepare_relalg large.txt
  "$relalg" t/in.txt t/in.txt 2>/dev/null &
  pid=$!
  sleep "$delay"
  kill -KILL $pid 2>/dev/null
  { wait $pid; } 2>/dev/null
  # A kill after the rename (while PAUSE runs) finds the report complete and in place.
  cmp -s t/in.txt large.txt || cmp -s t/in.txt ref-relalg-large/in.txt ||
    fail "$label: INPUT holds neither its old bytes nor the report"

  label="relalg-check --fix, killed after $delay s"
  prepare_check largefix.txt
  "$check" --fix t/in.txt t/fixed.txt >/dev/null 2>&1 &
  pid=$!
  sleep "$delay"
  kill -KILL $pid 2>/dev/null
  { wait $pid; } 2>/dev/null
  cmp -s t/fixed.txt old.txt || cmp -s t/fixed.txt ref-check-large/fixed.txt ||
    fail "$label: FIXED holds neither its old bytes nor the fixed input"

  label="relalg-sql, killed after $delay s"
  csv_names=$(ls ref-sql-large)
  prepare_sql largesql.txt
  "$sql" t/in.txt --dialect duckdb --data csv t/csv >/dev/null 2>&1 &
  pid=$!
  sleep "$delay"
  kill -KILL $pid 2>/dev/null
  { wait $pid; } 2>/dev/null
  olds=0 news=0 count=0
  for name in $csv_names; do
    count=$((count + 1))
    cmp -s "t/csv/$name" old.txt && olds=$((olds + 1))
    cmp -s "t/csv/$name" "ref-sql-large/$name" && news=$((news + 1))
  done
  [ $olds = "$count" ] || [ $news = "$count" ] ||
    fail "$label: the CSV files are $news new, $olds old of $count"
done
csv_names=$csv_names_small

echo "kills: ${SECONDS}s"
# --- Two runs writing one OUTPUT --------------------------------------------------------------------
ref relalg-other
sed '1s/.*/R/' large.txt >ref-relalg-other/in.txt
cp ref-relalg-other/in.txt other.txt
"$relalg" ref-relalg-other/in.txt ref-relalg-other/in.txt || fail "relalg second reference run"
for round in 1 2 3 4; do
  cp old.txt both.txt
  "$relalg" large.txt both.txt &
  first=$!
  "$relalg" other.txt both.txt &
  second=$!
  wait $first || fail "two runs, round $round: the first failed"
  wait $second || fail "two runs, round $round: the second failed"
  cmp -s both.txt ref-relalg-large/in.txt || cmp -s both.txt ref-relalg-other/in.txt ||
    fail "two runs, round $round: OUTPUT holds neither report whole"
done

# --- Streams, links, permissions ----------------------------------------------------------------------
cp old.txt log.txt
"$relalg" small.txt /dev/stdout >>log.txt
cat old.txt ref-relalg/in.txt | cmp -s - log.txt || fail "relalg IN /dev/stdout >> log did not append"
cp old.txt log.txt
"$check" --fix fixme.txt /dev/stdout >>log.txt
head -c "$(wc -c <old.txt)" log.txt | cmp -s - old.txt || fail "--fix to /dev/stdout >> log truncated it"

rm -rf l && mkdir l && cp old.txt l/real.txt && chmod 640 l/real.txt && ln -s real.txt l/link.txt
"$relalg" small.txt l/link.txt || fail "relalg through a link"
[ -L l/link.txt ] || fail "the link was replaced by a file"
cmp -s l/real.txt ref-relalg/in.txt || fail "the link's target does not hold the report"
[ "$(stat -c %a l/real.txt)" = 640 ] || fail "the target's permissions became $(stat -c %a l/real.txt)"
only l real.txt link.txt || fail "a run through a link left $(ls -A l)"

# --- Threads that cannot start ------------------------------------------------------------------------
"$relalg" threads.txt threads-ref.txt || fail "relalg threads reference run"
RELALG_FAIL_THREADS=1 "$relalg" threads.txt threads-one.txt 2>stderr
status=$?
[ $status = 0 ] && cmp -s threads-one.txt threads-ref.txt ||
  fail "relalg with no thread to start: exit $status, \"$(head -c 200 stderr)\""
"$explain" threads.txt >threads-explain-ref.txt || fail "relalg-explain threads reference run"
RELALG_FAIL_THREADS=1 "$explain" threads.txt >threads-explain.txt 2>stderr
status=$?
[ $status = 0 ] && cmp -s threads-explain.txt threads-explain-ref.txt ||
  fail "relalg-explain with no thread to start: exit $status, \"$(head -c 200 stderr)\""

# --- relalg-sql: a refused query writes no CSV file; a CSV file never replaces INPUT ----------------
rm -rf t
prepare_sql sqlin.txt
sed -i '1s/.*/union(Staff, Dept)/' t/in.txt
"$sql" t/in.txt --dialect duckdb --data csv t/csv >stdout 2>stderr
status=$?
[ $status = 1 ] || fail "relalg-sql, a refused query: exit $status"
for name in $csv_names; do
  cmp -s "t/csv/$name" old.txt || fail "relalg-sql, a refused query: $name was written"
done
# shellcheck disable=SC2086
only t/csv $csv_names || fail "relalg-sql, a refused query: left $(ls -A t/csv)"

rm -rf t && mkdir -p t/csv
first_csv=$(echo "$csv_names" | head -n 1)
cp sqlin.txt "t/csv/$first_csv"
"$sql" "t/csv/$first_csv" --dialect duckdb --data csv t/csv >stdout 2>stderr
status=$?
[ $status = 2 ] && [ "$(cat stderr)" = "relalg-sql: cannot write t/csv/$first_csv: it is the input" ] ||
  fail "relalg-sql, INPUT among the CSV names: exit $status, \"$(cat stderr)\""
cmp -s "t/csv/$first_csv" sqlin.txt || fail "relalg-sql wrote over its INPUT"
only t/csv "$first_csv" || fail "relalg-sql, INPUT among the CSV names: left $(ls -A t/csv)"

if [ $failures -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "nothing lost"

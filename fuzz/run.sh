#!/usr/bin/env bash
# Builds the fuzz targets and runs one for the given number of seconds (default 120), starting
# from the end-to-end case inputs and relalg-check's course files: relalg_fuzz (the whole run,
# default), check_fuzz (relalg-check's findings), explain_fuzz (relalg-explain's steps and
# forms), sql_fuzz (relalg-sql's translation), compare_fuzz (relalg-compare) or lsp_fuzz
# (relalg-lsp's answers). Any crash, leak, timeout or sanitizer report fails the run and
# leaves the input that caused it in the current folder. With RELALG_FUZZ_RUNS=N the run stops
# after N inputs and starts its random choices from a fixed seed, for a bounded time in CI.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
target=${2:-relalg_fuzz}
# The fuzz targets live in the sanitizer build, beside the tests that build also runs.
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize
corpus=fuzz-corpus
[ "$target" = relalg_fuzz ] || corpus=fuzz-corpus-$target
mkdir -p "$corpus"
for f in tests/cases/*/input.txt tests/check_cases/*/input.txt; do
  cp "$f" "$corpus/$(basename "$(dirname "$f")")"
done
# The course files: whole inputs as students write them, right and with slips.
for f in tests/check/course/*.txt; do
  cp "$f" "$corpus/course_$(basename "$f")"
done
"./build-sanitize/fuzz/$target" "$corpus" -dict=fuzz/relalg.dict -max_total_time="$seconds" \
  -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  ${RELALG_FUZZ_RUNS:+-runs="$RELALG_FUZZ_RUNS" -seed=1}

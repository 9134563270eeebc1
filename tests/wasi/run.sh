#!/usr/bin/env bash
# The WebAssembly build against the native one under Node's WASI (tests/wasi/compare.mjs): every
# case folder of relalg, relalg-check, relalg-explain, relalg-sql and relalg-compare, COUNT
# inputs of the differential test's generator (default 1000) and as many seeded variants of
# them, and up to LIMIT files (default 500) of each fuzz corpus that a fuzz run has left
# (fuzz-corpus*/). Needs
# ./build (cmake --workflow --preset default) and ./build-web (--preset web).
set -euo pipefail
cd "$(dirname "$0")/../.."
count=${1:-1000}
limit=${2:-500}
work=build-web/wasi-compare
generated=build-web/wasi-generated
rm -rf "$generated"
mkdir -p "$generated"
RELALG_DIFF_DUMP="$PWD/$generated" RELALG_DIFF_CASES="$count" \
  ./build/tests/engine_tests --gtest_filter='Differential.*' >/dev/null
inputs=(--inputs "$generated")
for corpus in fuzz-corpus fuzz-corpus-check_fuzz fuzz-corpus-explain_fuzz fuzz-corpus-sql_fuzz; do
  [ -d "$corpus" ] && inputs+=(--corpus "$corpus")
done
node --no-warnings tests/wasi/compare.mjs --native build --wasm build-web --work "$work" \
  --cases tests/cases --check-cases tests/check_cases --explain-cases tests/explain_cases \
  --sql-cases tests/sql_cases --compare-cases tests/compare_cases "${inputs[@]}" --limit "$limit" \
  --variants "$generated"

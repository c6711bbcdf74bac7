#!/usr/bin/env bash
# run.sh FUZZER SEED_KIND SECONDS WORK_DIR [MAIN_BUILD_DIR]: runs one libFuzzer target for
# SECONDS over its corpus in WORK_DIR/<fuzzer>/ (kept between runs, so coverage grows), seeded
# once by make_seeds.sh. Exits non-zero when the fuzzer found a crash, a leak, a sanitizer
# report or a time-out; the reproducer stays in WORK_DIR/<fuzzer>/ as crash-*, leak-* or
# timeout-*. Prints the executions and coverage it reached.
set -euo pipefail
fuzzer=${1:?usage: run.sh FUZZER SEED_KIND SECONDS WORK_DIR [MAIN_BUILD_DIR]}
kind=${2:?}
seconds=${3:?}
work=${4:?}
main_build=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
name=$(basename "$fuzzer")
dir=$work/$name
mkdir -p "$dir/corpus"
[ -d "$dir/seeds" ] || bash "$here/make_seeds.sh" "$kind" "$dir/seeds" "$main_build"
cd "$dir"
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$dir/" corpus seeds >"$dir/last.log" 2>&1 || status=$?
grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+[[:space:]]+DONE)' "$dir/last.log" | sed "s/^/$name: /"
if [ "$status" != 0 ]; then
  echo "$name: the fuzzer stopped with status $status; the report:"
  grep -v '^#' "$dir/last.log" | tail -n 60
  ls "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* 2>/dev/null
fi
exit "$status"

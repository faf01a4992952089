#!/usr/bin/env bash
# Fuzzes the parsers of outside input: scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Builds the fuzz targets (in build-sanitize, see sanitized-build.sh), then runs each named
# target (all of tests/fuzz/corpus/* by default) for SECONDS (default 60), BRIVAN_FUZZ_JOBS
# (default: the number of processors) at a time. Each run first replays the target's seed
# corpus, then fuzzes; inputs that reach new code are kept in build-sanitize/fuzz/corpus/<target>
# and a crash, leak, time-out or broken invariant in build-sanitize/fuzz/artifacts/. The exit
# status is 1 when any target found something; its log is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
scripts/sanitized-build.sh --target brivan_fuzz >/dev/null

out=build-sanitize/fuzz
mkdir -p "$out/corpus" "$out/artifacts" "$out/logs"
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Reports name functions and lines where a symbolizer is installed.
if symbolizer=$(command -v llvm-symbolizer-19 || command -v llvm-symbolizer); then
  export ASAN_SYMBOLIZER_PATH=$symbolizer UBSAN_SYMBOLIZER_PATH=$symbolizer
fi

run_target() {
  local target=$1
  mkdir -p "$out/corpus/$target"
  # The first folder receives new inputs; the seeds in the repository are only read.
  "build-sanitize/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$out/artifacts/$target-" \
      "$out/corpus/$target" "tests/fuzz/corpus/$target" >"$out/logs/$target.log" 2>&1
}

jobs=${BRIVAN_FUZZ_JOBS:-$(nproc)}
declare -A pids=()
for target in "${targets[@]}"; do
  [ -x "build-sanitize/tests/fuzz/fuzz_$target" ] || { echo "no fuzz target $target" >&2; exit 2; }
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$target" &
  pids[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
  if wait "${pids[$target]}"; then status=ok; else status=FAILED; failed=1; fi
  log="$out/logs/$target.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  corpus=$(find "$out/corpus/$target" "tests/fuzz/corpus/$target" -type f | wc -l)
  printf '%-24s %-6s %12s executions %6s inputs in the corpora\n' "$target" "$status" "${runs:-?}" "$corpus"
  if [ "$status" = FAILED ]; then tail -n 60 "$log" >&2; fi
done
exit "$failed"

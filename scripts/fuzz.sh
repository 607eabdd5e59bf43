#!/usr/bin/env bash
# Builds the fuzz targets with clang 19 and libFuzzer under ASan+UBSan (cmake --preset fuzz) and
# runs each for a bounded time, starting from its committed seeds (fuzz/corpus/<target>, all
# replayed first) with its dictionary (fuzz/dict/<target>.dict) when there is one.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]     e.g. scripts/fuzz.sh 300 navigation
#   FUZZ_SECONDS  seconds per target when no argument gives them (default 45)
#   FUZZ_JOBS     targets fuzzed at once, and build jobs (default: the number of cores)
#
# A finding (crash, sanitizer report, leak, hang, memory blow-up) fails the run; libFuzzer's input
# file (crash-*, leak-*, timeout-*, oom-*) and the log stay in tests/artifacts/fuzz/<target>/.
# The inputs a run finds interesting grow build/fuzz/corpus/<target>, where the next run resumes.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build/fuzz"
ARTIFACTS="$ROOT/tests/artifacts/fuzz"
SECONDS_EACH="${FUZZ_SECONDS:-45}"
if [[ $# -gt 0 && "$1" =~ ^[0-9]+$ ]]; then
  SECONDS_EACH="$1"
  shift
fi
JOBS="${FUZZ_JOBS:-$(nproc)}"
# Stack traces of a finding name functions and lines when an llvm-symbolizer is at hand.
if [[ -z "${ASAN_SYMBOLIZER_PATH:-}" ]]; then
  for symbolizer in llvm-symbolizer-19 llvm-symbolizer; do
    if command -v "$symbolizer" >/dev/null; then
      export ASAN_SYMBOLIZER_PATH="$(command -v "$symbolizer")"
      break
    fi
  done
fi

cd "$ROOT"
cmake --preset fuzz >/dev/null
cmake --build "$BUILD" -j "$JOBS"

targets=("$@")
if ((${#targets[@]} == 0)); then
  for program in "$BUILD"/fuzz/fuzz_*; do
    [[ -x "$program" ]] && targets+=("$(basename "$program" | sed 's/^fuzz_//')")
  done
fi

# Runs one target; its log and any finding go to tests/artifacts/fuzz/<target>/.
fuzz_one() {
  local name="$1"
  local program="$BUILD/fuzz/fuzz_$name" seeds="$ROOT/fuzz/corpus/$name" dict="$ROOT/fuzz/dict/$name.dict"
  local out="$ARTIFACTS/$name" corpus="$BUILD/corpus/$name"
  rm -rf "$out"
  mkdir -p "$out" "$corpus" "$seeds"
  local options=(-max_total_time="$SECONDS_EACH" -print_final_stats=1 -timeout=25
                 -artifact_prefix="$out/")
  [[ -f "$dict" ]] && options+=(-dict="$dict")
  if (cd "$out" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$program" "${options[@]}" "$corpus" "$seeds" >"$out/fuzz.log" 2>&1); then
    local done_line runs
    done_line="$(grep -E '^#[0-9]+[[:space:]]+DONE' "$out/fuzz.log" | tail -n 1 || true)"
    runs="$(sed -n 's/^stat::number_of_executed_units: //p' "$out/fuzz.log")"
    echo "$name: ${runs:-?} executions, $(sed -E 's/^#[0-9]+[[:space:]]+DONE[[:space:]]+//' <<<"$done_line")"
  else
    echo "FINDING in $name: input and log in ${out#"$ROOT"/}/" >&2
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$out/fuzz.log" | head -n 5 >&2 || true
    touch "$out/FINDING"
  fi
}

echo "fuzzing ${targets[*]} for ${SECONDS_EACH}s each, $JOBS at once"
for name in "${targets[@]}"; do
  [[ -x "$BUILD/fuzz/fuzz_$name" ]] || { echo "no fuzz target $name" >&2; exit 2; }
  while (($(jobs -rp | wc -l) >= JOBS)); do wait -n || true; done
  fuzz_one "$name" &
done
wait

status=0
for name in "${targets[@]}"; do
  [[ -e "$ARTIFACTS/$name/FINDING" ]] && status=1
done
exit $status

#!/usr/bin/env bash
# Runs every fuzz target for a bounded time (FUZZ_SECONDS each, default 20) under ASan+UBSan,
# starting from the committed seed corpus. Expects the asan build (cmake --preset asan).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build/asan}"
SECONDS_EACH="${FUZZ_SECONDS:-20}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

status=0
for target in "$BUILD"/fuzz/fuzz_*; do
  [[ -x "$target" ]] || continue
  name="$(basename "$target")"
  corpus="$ROOT/fuzz/corpus/${name#fuzz_}"
  mkdir -p "$work/$name"
  if ! (cd "$work/$name" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$target" -max_total_time="$SECONDS_EACH" "$corpus"); then
    echo "FINDING in $name; input kept as fuzz-crash-$name" >&2
    cp "$work/$name/crash-input" "$ROOT/fuzz-crash-$name" 2>/dev/null || true
    status=1
  fi
done
exit $status

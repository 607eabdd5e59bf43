#!/usr/bin/env bash
# Installs what is needed, builds (a debug and a release build, warnings as errors), and runs the
# whole test suite: the C++ tests (unit, integration with real git, Node and ports, real WebKitGTK
# windows under Xvfb), the page tests in Chromium and the end-to-end journeys; then the C++ tests
# again under ASan+UBSan and again under TSan (the supervisor's overtaken starts, status from
# workers and the locks among them), the Windows cross build with its tests under Wine, and a
# bounded libFuzzer run of every fuzz target (clang 19, ASan+UBSan; findings in
# tests/artifacts/fuzz/).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
JOBS="$(nproc)"

bash scripts/setup.sh

echo "== build (warnings are errors)"
cmake --preset ci >/dev/null
cmake --build build/ci -j "$JOBS"

echo "== release build, every target (warnings are errors; the optimiser sees more than a debug build)"
cmake --preset release-check >/dev/null
cmake --build build/release-check -j "$JOBS"

echo "== tests"
ctest --test-dir build/ci -j "$JOBS" --output-on-failure --timeout 900

echo "== tests under ASan+UBSan"
cmake --preset asan >/dev/null
cmake --build build/asan -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -j "$JOBS" --output-on-failure --timeout 900 -LE 'gui|pages|e2e|bench'

echo "== tests under TSan"
cmake --preset tsan >/dev/null
cmake --build build/tsan -j "$JOBS"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan -j "$JOBS" --output-on-failure --timeout 900 -LE 'gui|pages|e2e|bench'

echo "== Windows cross build, tests under Wine"
cmake --preset windows >/dev/null
cmake --build build/windows -j "$JOBS"
ctest --test-dir build/windows --output-on-failure --timeout 300 --no-tests=error

echo "== fuzzing (libFuzzer, bounded)"
bash scripts/fuzz.sh

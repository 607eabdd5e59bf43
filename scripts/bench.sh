#!/usr/bin/env bash
# One run of the benchmarks of every area, printing the ratio each one is judged by:
#   start to first paint and idle RSS     the GTK backend against a minimal WebKitGTK program
#   template copy                         copy_dir_recursive against cp -r
#   start to healthy                      the supervisor against the same child steps by hand
#   snapshot list                         list_snapshots_command against bare git log
# Not a test: it takes the real ports 9501/9502 and a few minutes. Run it on a quiet machine:
#   scripts/bench.sh [build dir]          (default: build/release, configured when missing)
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake --preset release -S "$root" -B "$build" >/dev/null || exit 1
fi
targets=(bundle gtk_bench_app gtk_bench_minimal workspace_bench supervisor_bench snapshots_bench)
available=()
for target in "${targets[@]}"; do
  if ninja -C "$build" -t query "$target" >/dev/null 2>&1; then available+=("$target"); fi
done
ninja -C "$build" "${available[@]}" >/dev/null || exit 1

# The benchmarks never see the real home directory.
scratch="$(mktemp -d /tmp/velmora-bench.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/data" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime"

summary=()
section() { printf '\n== %s\n' "$1"; }
note() { summary+=("$1"); }
missing() { echo "(not built: $1)"; note "$2: not measured (no $1)"; }

section "start to first paint, idle RSS: GTK backend vs minimal WebKitGTK"
if [[ -x "$build/bench/gtk/gtk_bench_app" && -x "$build/bench/gtk/gtk_bench_minimal" ]]; then
  out="$("$root/bench/gtk/run.sh" "$build" 5 2>&1)"
  echo "$out"
  while IFS= read -r line; do note "$line"; done < <(grep -E "ratio" <<<"$out")
else
  missing "bench/gtk programs" "first paint / idle RSS"
fi

section "template copy: copy_dir_recursive vs cp -r"
if [[ -x "$build/bench/workspace/workspace_bench" ]]; then
  json="$scratch/workspace.json"
  "$build/bench/workspace/workspace_bench" --benchmark_filter=CopyTemplate \
    --benchmark_out="$json" --benchmark_out_format=json
  ratio="$(python3 - "$json" <<'PY'
import json, sys
times = {b["name"].split("/")[0]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]}
ours, cp = times.get("CopyTemplate_copy_dir_recursive"), times.get("CopyTemplate_cp_r")
print(f"template copy: copy_dir_recursive {ours:.1f} ms, cp -r {cp:.1f} ms, ratio {ours / cp:.2f}"
      if ours and cp else "template copy: no figures")
PY
)"
  echo "$ratio"
  note "$ratio"
else
  missing "workspace_bench" "template copy"
fi

section "start to healthy: supervisor vs the child steps by hand"
if [[ -x "$build/bench/supervisor/supervisor_bench" ]]; then
  out="$("$build/bench/supervisor/supervisor_bench" 2>&1)"
  echo "$out"
  note "start to healthy: $(grep -E '^median' <<<"$out" ||
    { grep -E '^round|failed' <<<"$out" | tr '\n' ';'; })"
else
  missing "supervisor_bench" "start to healthy"
fi

section "snapshot list: list_snapshots_command vs bare git log"
if [[ -x "$build/bench/snapshots/snapshots_bench" ]]; then
  out="$("$build/bench/snapshots/snapshots_bench" 2>&1)"
  echo "$out"
  note "snapshot list: $(grep -E '^ratio' <<<"$out" || echo 'no figures')"
else
  missing "snapshots_bench" "snapshot list"
fi

section "summary"
printf '%s\n' "${summary[@]}"

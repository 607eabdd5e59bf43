#!/usr/bin/env bash
# exec -> first paint and idle RSS (the program and its WebKit processes, 3 s after the paint) of
# the GTK backend against a minimal WebKitGTK program showing the same page, alternating runs.
#   bench/gtk/run.sh <build dir> [runs]      (starts its own Xvfb)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [[ -z "${VELMORA_BENCH_INSIDE:-}" ]]; then
  VELMORA_BENCH_INSIDE=1 exec "$here/../../tests/support/with-xvfb.sh" -- "$0" "$@"
fi
build="$1"
runs="${2:-10}"

tree_pids() {  # pid: the process and its descendants
  echo "$1"
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do tree_pids "$child"; done
}

tree_rss_kb() {  # pid: the sum of VmRSS over the process and its descendants
  local total=0 pid
  for pid in $(tree_pids "$1"); do
    total=$((total + $(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

measure() {  # program -> "milliseconds rss_kb"
  local start end line rss
  start=$(date +%s%N)
  coproc RUN { exec "$1" 2>/dev/null; }
  local pid=$RUN_PID
  read -r -t 30 -u "${RUN[0]}" line
  end=$(date +%s%N)
  sleep 3
  rss=$(tree_rss_kb "$pid")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$(( (end - start) / 1000000 )) $rss"
}

median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

app_ms=() app_rss=() min_ms=() min_rss=()
# One warm-up run each fills the caches of the shared libraries.
measure "$build/bench/gtk/gtk_bench_app" >/dev/null
measure "$build/bench/gtk/gtk_bench_minimal" >/dev/null
for _ in $(seq 1 "$runs"); do
  read -r ms rss < <(measure "$build/bench/gtk/gtk_bench_app"); app_ms+=("$ms"); app_rss+=("$rss")
  read -r ms rss < <(measure "$build/bench/gtk/gtk_bench_minimal"); min_ms+=("$ms"); min_rss+=("$rss")
done
a_ms=$(printf '%s\n' "${app_ms[@]}" | median); m_ms=$(printf '%s\n' "${min_ms[@]}" | median)
a_rss=$(printf '%s\n' "${app_rss[@]}" | median); m_rss=$(printf '%s\n' "${min_rss[@]}" | median)
echo "exec -> first paint (median of $runs): backend ${a_ms} ms, minimal ${m_ms} ms, ratio $(awk "BEGIN { printf \"%.2f\", $a_ms / $m_ms }")"
echo "idle RSS with WebKit processes (median): backend ${a_rss} kB, minimal ${m_rss} kB, ratio $(awk "BEGIN { printf \"%.2f\", $a_rss / $m_rss }")"

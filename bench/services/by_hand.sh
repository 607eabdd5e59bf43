#!/usr/bin/env bash
# The child steps of a service start, run by hand in sequence against an assembled bundle:
#   1. the NAVO start script (tsx scripts/start.ts en --force)
#   2. the front-end build (vite build --config gui/vite.config.ts gui)
#   3. both services started, until both health endpoints answer (polled every 20 ms)
# The workspace is copied from the bundle's template (with the English overrides) before the
# clock starts, so the figures hold only the child steps: the floor for a supervised start.
#
#   bench/services/by_hand.sh <build-dir>/bundle [runs]
set -euo pipefail

BUNDLE="${1:?usage: by_hand.sh <bundle dir> [runs]}"
RUNS="${2:-5}"
RES="$BUNDLE/resources"
NODE="$RES/vendor/node/node"
MAIN_URL=http://127.0.0.1:9501/api/health
APPS_URL=http://127.0.0.1:9502/apps/health

for url in "$MAIN_URL" "$APPS_URL"; do
  if curl -s --noproxy '*' -o /dev/null --max-time 1 "$url"; then
    echo "something already answers $url; free ports 9501 and 9502 first" >&2
    exit 1
  fi
done

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
ready() { [[ "$(curl -s --noproxy '*' -o /dev/null -w '%{http_code}' --max-time 30 "$1")" == 2?? ]]; }

WORK="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL -- "-$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

printf '%-4s %10s %10s %14s %10s\n' run start_ms build_ms services_ms total_ms
totals=()
for run in $(seq 1 "$RUNS"); do
  ws="$WORK/ws$run"
  mkdir -p "$ws"
  cp -a "$RES/navo/." "$ws/"
  cp -r "$RES/overrides/en/." "$ws/"
  logs="$WORK/logs$run"
  mkdir -p "$logs"
  cd "$ws"

  t0=$(now_ms)
  "$NODE" "$ws/node_modules/tsx/dist/cli.mjs" "$ws/scripts/start.ts" en --force \
    </dev/null >>"$logs/navo-start.log" 2>&1
  t1=$(now_ms)
  "$NODE" "$ws/node_modules/vite/bin/vite.js" build --config gui/vite.config.ts gui \
    </dev/null >>"$logs/vite-build.log" 2>&1
  t2=$(now_ms)
  pids=()
  for service in main:9501 apps:9502; do
    name="${service%%:*}" port="${service##*:}"
    NAVO_SERVER_PORT=9501 NAVO_PORT=9501 NAVO_APPS_PORT=9502 setsid "$NODE" \
      "$ws/node_modules/tsx/dist/cli.mjs" "$ws/server/$name/index.ts" "--port=$port" \
      </dev/null >>"$logs/server-$name.log" 2>&1 &
    pids+=($!)
    disown "$!"
  done
  until ready "$MAIN_URL" && ready "$APPS_URL"; do sleep 0.02; done
  t3=$(now_ms)

  for pid in "${pids[@]}"; do kill -KILL -- "-$pid" 2>/dev/null || true; done
  pids=()
  while ready "$MAIN_URL" || ready "$APPS_URL"; do sleep 0.05; done
  cd /

  printf '%-4s %10d %10d %14d %10d\n' "$run" $((t1 - t0)) $((t2 - t1)) $((t3 - t2)) $((t3 - t0))
  totals+=($((t3 - t0)))
done

sorted=($(printf '%s\n' "${totals[@]}" | sort -n))
echo "median total: ${sorted[$(( ${#sorted[@]} / 2 ))]} ms over $RUNS runs"

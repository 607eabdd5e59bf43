#!/usr/bin/env bash
# Runs a command inside a private X server (Xvfb), a private D-Bus session and, with --tray, the
# `trayer` tray host, with --wm the `openbox` window manager (minimizing needs one). Everything
# started here ends with the command.
#   with-xvfb.sh [--tray] [--wm] [--screen WxHxD] -- command args...
set -euo pipefail

tray=0
wm=0
screen="1600x1000x24"
while [[ $# -gt 0 ]]; do
  case "$1" in
    --tray) tray=1; shift ;;
    --wm) wm=1; shift ;;
    --screen) screen="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done

runtime="$(mktemp -d /tmp/velmora-xvfb.XXXXXX)"
chmod 700 "$runtime"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT

# Xvfb picks a free display number itself (-displayfd); when several servers start at once two
# can race for one number and the loser exits, so a start is tried a few times.
display=""
for attempt in 1 2 3 4 5; do
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 "$screen" -nolisten tcp -noreset >"$runtime/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    if read -r -t 0.1 -u "$fd" display 2>/dev/null && [[ -n "$display" ]]; then break; fi
    kill -0 "$xvfb_pid" 2>/dev/null || break
  done
  exec {fd}<&-
  if [[ -n "$display" ]] && kill -0 "$xvfb_pid" 2>/dev/null; then
    pids+=("$xvfb_pid")
    break
  fi
  kill "$xvfb_pid" 2>/dev/null || true
  display=""
  sleep "0.$((RANDOM % 9 + 1))"
done
if [[ -z "$display" ]]; then
  echo "Xvfb did not start" >&2
  cat "$runtime/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"
export XDG_RUNTIME_DIR="$runtime"
export NO_AT_BRIDGE=1
export GDK_BACKEND=x11

eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")
export DBUS_SESSION_BUS_ADDRESS

if [[ $tray -eq 1 ]]; then
  trayer --edge top --align right --widthtype request --height 32 --transparent false \
    >"$runtime/trayer.log" 2>&1 &
  pids+=($!)
  sleep 0.5
fi

if [[ $wm -eq 1 ]]; then
  openbox >"$runtime/openbox.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
fi

set +e
"$@"
status=$?
exit $status

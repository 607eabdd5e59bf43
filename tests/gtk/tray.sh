#!/usr/bin/env bash
# Tray icon under trayer: the icon appears, a left click and a right click open its menu, and the
# second item chosen with the keyboard reaches the probe's callback as "backup". Then once more
# with the menu off a left click (VELMORA_PROBE_TRAY_LEFT_CLICK=none): only a right click opens it.
#   tray.sh <gtk_probe>   (inside with-xvfb.sh --tray)
set -uo pipefail
probe="$1"
log="$(mktemp)"
trap 'kill -9 ${pid:-} 2>/dev/null; rm -f "$log"' EXIT
failures=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi; }

menu_open() {  # a popup of the probe larger than its hidden helper windows
  for _ in $(seq 1 40); do
    for w in $(xdotool search --onlyvisible --class gtk_probe 2>/dev/null); do
      local width
      width=$(xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
      [[ ${width:-0} -gt 50 ]] && return 0
    done
    sleep 0.05
  done
  return 1
}

run_tray() {  # $1: whether a left click opens the menu (menu or none)
  VELMORA_PROBE_TRAY_LEFT_CLICK="$1" "$probe" tray >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 1 200); do grep -q "tray ready" "$log" && break; sleep 0.05; done
  # The probe's only visible window at this point is its tray icon.
  icon=$(timeout 10 xdotool search --sync --onlyvisible --limit 1 --classname gtk_probe)
  check "$1: the icon appears in the tray" '[[ -n "$icon" ]]'

  xdotool mousemove --window "$icon" 16 15 click 1
  if [[ $1 == menu ]]; then
    check "$1: a left click opens the menu" 'menu_open'
    xdotool key Escape
  else
    check "$1: a left click does not open the menu" '! menu_open'
  fi
  sleep 0.3
  xdotool mousemove --window "$icon" 16 15 click 3
  check "$1: a right click opens the menu" 'menu_open'
  xdotool key Down Down Return

  wait "$pid"
  status=$?
  cat "$log"
  check "$1: the chosen item's id reached the callback" '[[ $status -eq 0 ]]'
  check "$1: exit request, then exit, reached the run-event hook" \
    '[[ "$(grep "^exit" "$log" | tr "\n" "|")" == "exit requested 0|exit 0|" ]]'
  check "$1: no GLib critical or warning" \
    '! grep -Eq "\(gtk_probe:[0-9]+\): [A-Za-z.-]+-(CRITICAL|WARNING) \*\*" "$log"'
}

run_tray menu
run_tray none
[[ $failures -eq 0 ]]

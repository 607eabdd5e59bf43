#!/usr/bin/env bash
# The `theme` query follows the theme the windows are drawn with (GTK_THEME=Adwaita:dark, and the
# default light one); and the web engine keeps its data and cache in the application's own
# directories ($XDG_STATE_HOME/<identifier>, $XDG_CACHE_HOME/<identifier>), nothing under the
# program's name and nothing in the application data directory.
#   theme_data.sh <gtk_probe>   (inside with-xvfb.sh)
set -uo pipefail
probe="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export MESA_SHADER_CACHE_DISABLE=true
failures=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi; }

identifier=org.velmora.probe.theme
for theme in dark light; do
  data="$work/$theme/data" state="$work/$theme/state" cache="$work/$theme/cache"
  mkdir -p "$data" "$state" "$cache"
  if [[ $theme == dark ]]; then
    env XDG_DATA_HOME="$data" XDG_STATE_HOME="$state" XDG_CACHE_HOME="$cache" GTK_THEME=Adwaita:dark \
      VELMORA_PROBE_THEME=dark "$probe" theme
  else
    env -u GTK_THEME XDG_DATA_HOME="$data" XDG_STATE_HOME="$state" \
      XDG_CACHE_HOME="$cache" \
      VELMORA_PROBE_THEME=light "$probe" theme
  fi
  status=$?
  check "$theme: the probe's checks held" '[[ $status -eq 0 ]]'
  check "$theme: nothing under the program's name" \
    '[[ ! -e "$data/gtk_probe" && ! -e "$state/gtk_probe" && ! -e "$cache/gtk_probe" ]]'
  check "$theme: the page's stored data is in the application state directory" \
    '[[ -n "$(find "$state/$identifier" -type f 2>/dev/null | head -1)" ]]'
  check "$theme: nothing of the engine's in the application data directory" \
    '[[ -z "$(find "$data" -mindepth 1 2>/dev/null | head -1)" ]]'
  check "$theme: the engine's cache is in the application cache directory" \
    '[[ -d "$cache/$identifier" ]]'
done
[[ $failures -eq 0 ]]

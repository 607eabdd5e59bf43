#!/usr/bin/env bash
# Installs what is needed, builds the client with its bundle and starts it on the current desktop.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

bash scripts/setup.sh
cmake --preset release >/dev/null
# The client and its bundle only: no tests, benchmarks or fuzz targets.
cmake --build build/release -j "$(nproc)" --target velmora bundle

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No desktop session (DISPLAY is not set): the client needs one to show its tray icon and windows." >&2
  exit 1
fi
exec build/release/bundle/velmora "$@"

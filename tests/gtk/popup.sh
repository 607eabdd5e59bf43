#!/usr/bin/env bash
# New-window requests of a page (the about page's fallback after a refused openUrl): a web address
# goes to the system's handler, here a recorder; an address outside the opener's schemes does not.
#   popup.sh <gtk_probe>
set -uo pipefail
probe="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data/applications" "$work/config"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s/opened"\n' "$work" >"$work/record"
chmod +x "$work/record"
printf '[Desktop Entry]\nType=Application\nName=Recorder\nExec=%s %%u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n' \
  "$work/record" >"$work/data/applications/recorder.desktop"
printf '[Default Applications]\nx-scheme-handler/http=recorder.desktop\nx-scheme-handler/https=recorder.desktop\n' \
  >"$work/config/mimeapps.list"
XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" VELMORA_PROBE_OPENED="$work/opened" "$probe" popup

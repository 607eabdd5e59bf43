#!/usr/bin/env bash
# Runs e2e test modules on a private X desktop with a tray host. When the desktop itself fails to
# come up (Xvfb losing a race for a display number on a busy machine), it is tried again; a test
# that ran is never repeated.
#   run.sh test_module [more unittest arguments]
here="$(cd "$(dirname "$0")" && pwd)"
support="$here/../support/with-xvfb.sh"
marker="$(mktemp -u /tmp/velmora-e2e-started.XXXXXX)"
status=1
for attempt in 1 2 3; do
  rm -f "$marker"
  VELMORA_E2E_STARTED="$marker" "$support" --tray -- python3 -m unittest -v "$@"
  status=$?
  if [[ -e "$marker" ]]; then
    rm -f "$marker"
    exit $status
  fi
  echo "the test desktop did not start (attempt $attempt); trying again" >&2
  sleep 3
done
exit $status

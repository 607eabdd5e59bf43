#!/usr/bin/env bash
# A failing setup hook and a fatal error inside the invoke hook end the process with code 1 and
# the fatal error's line on standard error.
#   fatal_hooks.sh <gtk_probe>
set -uo pipefail
probe="$1"
failures=0
expect_fatal() {  # scenario expected-line
  local output status
  output=$(timeout 60 "$probe" "$1" 2>&1)
  status=$?
  if [[ $status -eq 1 ]] && grep -qxF "$2" <<<"$output"; then
    echo "ok: $1 ends the process: $2"
  else
    echo "FAILED: $1 (exit $status):"
    echo "$output"
    failures=$((failures + 1))
  fi
}
expect_fatal setup_error "fatal error: application setup failed: probe setup refused"
expect_fatal hook_fatal "fatal error: probe hook failed on report"
[[ $failures -eq 0 ]]

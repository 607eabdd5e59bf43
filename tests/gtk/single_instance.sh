#!/usr/bin/env bash
# Single instance: a second launch hands over and exits 0 without showing anything, the first
# instance's callback gets its arguments and working directory; also while the first instance is
# stopped (SIGSTOP), it handles the hand-over when it runs again; after the first is killed with
# SIGKILL, a new launch becomes the primary.
#   single_instance.sh <gtk_probe>
set -uo pipefail
probe="$1"
work="$(mktemp -d)"
trap 'kill -9 ${primary:-} 2>/dev/null; rm -rf "$work"' EXIT
failures=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi; }

wait_for_line() {  # file pattern
  for _ in $(seq 1 200); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  return 1
}

"$probe" instance >"$work/first.log" 2>&1 &
primary=$!
check "first launch becomes the primary" 'wait_for_line "$work/first.log" "^ready"'

mkdir -p "$work/elsewhere"
(cd "$work/elsewhere" && "$probe" instance --open "two words" >"$work/second.log" 2>&1)
second_status=$?
check "second launch exits with code 0" '[[ $second_status -eq 0 ]]'
check "second launch showed nothing and ran no setup" '! grep -q "^ready" "$work/second.log"'
check "the primary's callback got cwd and arguments" \
  'wait_for_line "$work/first.log" "second-instance cwd=$work/elsewhere args= instance --open two words"'
wait "$primary"
check "the primary exits 0 from its callback" '[[ $? -eq 0 ]]'

"$probe" instance >"$work/stopped.log" 2>&1 &
primary=$!
wait_for_line "$work/stopped.log" "^ready"
kill -STOP "$primary"
statuses=""
for n in 1 2 3; do
  timeout 30 "$probe" instance busy "$n" >"$work/busy-$n.log" 2>&1
  statuses+="$? "
done
check "launches while the primary is stopped exit with code 0: $statuses" '[[ "$statuses" == "0 0 0 " ]]'
kill -CONT "$primary"
check "the primary handles the hand-over when it runs again" \
  'wait_for_line "$work/stopped.log" "second-instance cwd=.* args= instance busy 1"'
wait "$primary"

"$probe" instance >"$work/crashed.log" 2>&1 &
primary=$!
wait_for_line "$work/crashed.log" "^ready"
kill -9 "$primary"
wait "$primary" 2>/dev/null
"$probe" instance >"$work/after.log" 2>&1 &
primary=$!
check "after kill -9 a new launch becomes the primary" 'wait_for_line "$work/after.log" "^ready"'
"$probe" instance again >"$work/again.log" 2>&1
check "and hands over to the new primary" 'wait_for_line "$work/after.log" "second-instance"'
wait "$primary"

[[ $failures -eq 0 ]]

#!/bin/sh
# Runs a Windows test executable under Wine as an ordinary user. Wine started by root writes to
# read-only files as root does on the host, so only an ordinary user sees them refused as Windows
# refuses them. Started by an ordinary user it simply runs as that user.
#   unprivileged.sh <wine> <directory for the prefix> <test executable> [arguments...]
set -eu
wine=$1
root=$2
shift 2
if [ "$(id -u)" != 0 ]; then
  exec env WINEPREFIX="$root/prefix" WINEDEBUG=-all "$wine" "$@"
fi
user=65534
mkdir -p "$root/home"
chown "$user:$user" "$root" "$root/home"
exec setpriv --reuid="$user" --regid="$user" --clear-groups \
  env HOME="$root/home" WINEPREFIX="$root/prefix" WINEDEBUG=-all "$wine" "$@"

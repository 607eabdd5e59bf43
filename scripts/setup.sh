#!/usr/bin/env bash
# Installs everything the client and its test suite need on Debian 12: system packages through
# apt-get and the project's npm modules. Safe to run again; quick when everything is there.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

PACKAGES=(
  # toolchain and build
  build-essential cmake ninja-build pkg-config git python3
  # the fuzz targets: clang 19 with libFuzzer, the sanitizer runtimes and the symbolizer (scripts/fuzz.sh)
  clang-19 libclang-rt-19-dev llvm-19
  # libraries
  libgtest-dev libgmock-dev libbenchmark-dev libfmt-dev nlohmann-json3-dev
  libcurl4-openssl-dev libbrotli-dev brotli libssl-dev libpng-dev
  # desktop backend
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  # Node for the local services and the page tests
  nodejs
  # headless desktop for the window, tray and end-to-end tests
  xvfb xauth trayer openbox xdotool x11-utils dbus-x11 imagemagick
  # page tests
  chromium fonts-droid-fallback
  # Windows cross build (MinGW-w64 with posix threads, windres) and Wine to run its tests;
  # GoogleTest's sources come with libgtest-dev
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 googletest
)

missing=()
for package in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
# Debian's own nodejs package comes without npm; a Node.js build from elsewhere bundles it.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi

# Root installs directly (a fresh Debian has no sudo); anyone else asks for elevation only here,
# only when something is missing.
if ((${#missing[@]} > 0)); then
  as_root=()
  if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "Missing packages: ${missing[*]}" >&2
      echo "Install them as root (apt-get install ${missing[*]}) or run this script as root." >&2
      exit 1
    fi
    as_root=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm modules, each from its committed lock file; skipped when the install is current.
npm_install() {
  local dir="$1"
  [[ -f "$dir/package-lock.json" ]] || return 0
  local stamp="$dir/node_modules/.package-lock.json"
  if [[ -f "$stamp" && "$stamp" -nt "$dir/package-lock.json" ]]; then
    return 0
  fi
  echo "npm ci in ${dir#"$ROOT"/}"
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
}

for dir in "$ROOT/resources/navo" "$ROOT/tests/pages" "$ROOT/tests/e2e"; do
  npm_install "$dir"
done
echo "setup complete"

#!/usr/bin/env bash
# Builds the setup program and the product's distribution, then starts the distribution's
# self-extracting setup.exe as a user would, with the arguments given, while the product's web
# host is served. It installs into WINEPREFIX (~/.wine by default; a missing prefix, or a folder
# without its machine hive system.reg, is made by Wine when it is installed, else laid out).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# The setup program shows windows: without a display Qt could only fail with a platform
# error, so say what to do before the long build instead.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "setup.sh: the setup program shows windows, but there is no display (DISPLAY is not set)." >&2
  echo "Run it on a desktop, or under a virtual display (Debian package xvfb): xvfb-run -a $0 $*" >&2
  exit 1
fi
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The distribution is built again only when the setup program or a product file changed.
# CMAKE_BUILD_PARALLEL_LEVEL, when set, limits the build to that many jobs.
cmake --build "$root/build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target setup restart uninstall_native product distribution

# The common-controls download comes from the product's web host. When that host is this
# machine (the default, localhost), its web folder (the page and the distribution's net
# files) is served there over HTTP on port 80, on 127.0.0.1 only, for as long as setup runs.
host="$(sed -n 's/^SONABIRD_PRODUCT_HOST:[A-Z]*=//p' "$root/build/CMakeCache.txt" 2>/dev/null || true)"
web="$root/build/product/web"
if [ -d "$web" ] && { [ "${host:-localhost}" = localhost ] || [ "$host" = 127.0.0.1 ]; }; then
  as_root=()
  # Port 80 is for root only; sudo asks for its password here, not from the background.
  if [ "$(id -u)" -ne 0 ]; then
    sudo -v
    as_root=(sudo)
  fi
  "${as_root[@]}" /usr/bin/python3 -m http.server 80 --bind 127.0.0.1 --directory "$web" >/dev/null 2>&1 &
  server=$!
  trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
  listening() { /usr/bin/python3 -c 'import socket; socket.create_connection(("127.0.0.1", 80), 1).close()' 2>/dev/null; }
  for _ in $(seq 100); do
    listening && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  if ! listening; then
    echo "setup.sh: could not serve $web at http://localhost/ (is port 80 taken?);" \
      "the common-controls download will fail" >&2
  fi
fi
"$root/build/product/distribution/setup.exe" "$@"

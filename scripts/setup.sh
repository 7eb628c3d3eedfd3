#!/usr/bin/env bash
# Builds the setup program and the product's distribution, then starts the distribution's
# self-extracting setup.exe as a user would, with the arguments given. It installs into
# WINEPREFIX (~/.wine by default; a missing prefix is laid out).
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
cmake --build "$root/build" -j "$(nproc)" --target setup product distribution
exec "$root/build/product/distribution/setup.exe" "$@"

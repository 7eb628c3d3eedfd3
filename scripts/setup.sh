#!/usr/bin/env bash
# Builds the setup program and runs it with the arguments given.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target setup product
# The setup program shows windows: without a display Qt could only fail with a platform
# error, so say what to do instead.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "setup.sh: the setup program shows windows, but there is no display (DISPLAY is not set)." >&2
  echo "Run it on a desktop, or under a virtual display (Debian package xvfb): xvfb-run -a $0 $*" >&2
  exit 1
fi
exec "$root/build/src/setup" "$@"

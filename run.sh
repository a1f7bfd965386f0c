#!/usr/bin/env bash
# Installs what is missing, builds and starts Trevalo.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
build=build
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVALO_BUILD_TESTS=OFF >/dev/null
# Build messages go to standard error: scripts read the console program's
# events from standard output.
cmake --build "$build" -j"$(nproc)" >&2
if [ -x "$build/ui/windows/trevalo" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec "$build/ui/windows/trevalo" "$@"
fi
# Without a display: the console program (its help when no arguments are given).
exec "$build/cli/trevalo-cli" "$@"

#!/usr/bin/env bash
# Installs what is missing, builds and starts Trevalo.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
build=build
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVALO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
if [ -x "$build/ui/windows/trevalo" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec "$build/ui/windows/trevalo" "$@"
fi
exec "$build/trevalo-cli" "$@"

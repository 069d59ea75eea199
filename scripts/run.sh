#!/usr/bin/env bash
# Starts the shell from the build directory.
set -euo pipefail
build=${1:-build}
# A session bus of its own where there is none, so the single-instance handling works; the
# program also runs without one.
if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]] && command -v dbus-run-session >/dev/null; then
  exec dbus-run-session -- "$build/quelmor-desktop"
fi
exec "$build/quelmor-desktop"

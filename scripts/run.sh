#!/usr/bin/env bash
# Starts the shell from the build directory. Without a display it starts a virtual one (Xvfb with
# openbox as window manager) and says how to look at it.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=("$build/quelmor-desktop")

cleanup=()
stop_helpers() {
  for pid in "${cleanup[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap stop_helpers EXIT

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  exec {display_fd}<> <(:)
  setsid Xvfb -displayfd "$display_fd" -screen 0 1440x960x24 -nolisten tcp >/dev/null 2>&1 &
  cleanup+=("$!")
  read -r -t 10 -u "$display_fd" number || { echo "run: Xvfb did not start" >&2; exit 1; }
  exec {display_fd}>&-
  export DISPLAY=":$number"
  setsid openbox --sm-disable >/dev/null 2>&1 &
  cleanup+=("$!")
  cat <<MESSAGE
No display found: quelmor runs on a virtual display, Xvfb $DISPLAY, with openbox.
  log:        ~/.quelmor/logs/quelmor-desktop.webkitgtk.log.jsonl
  screenshot: DISPLAY=$DISPLAY import -window root quelmor.png
  stop:       Ctrl+C here
MESSAGE
fi

# A session bus of its own where there is none, so the single-instance handling works (the program
# also runs without one). It starts no services on demand: see session-bus.conf.
if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]] && command -v dbus-run-session >/dev/null; then
  program=(dbus-run-session --config-file="$here/session-bus.conf" -- "${program[@]}")
  export NO_AT_BRIDGE=1  # that bus has no accessibility bus to offer either
fi
"${program[@]}"

#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent and quick when nothing is
# missing: one dpkg-query call decides, and apt-get runs only for what is absent.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config clang-format
  # libraries
  libicu-dev nlohmann-json3-dev libpcre2-dev libfmt-dev
  # the GTK/WebKitGTK backend
  libgtk-3-dev libwebkit2gtk-4.1-dev libnotify-dev xdg-utils
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libspdlog-dev nodejs
  # end-to-end tests: display, window manager, session bus, keys, screenshots, the harness
  xvfb openbox dbus dbus-daemon xdotool x11-utils imagemagick python3 python3-gi gir1.2-gtk-3.0 gdb
)

# Packages dpkg has never heard of print nothing, so "missing" is everything not reported installed.
declare -A installed=()
while read -r name state; do
  [[ "$state" == installed ]] && installed["${name%%:*}"]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)

missing=()
for p in "${packages[@]}"; do
  [[ -n "${installed[$p]:-}" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo=()
  ((EUID == 0)) || sudo=(sudo)
  echo "install-deps: installing ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

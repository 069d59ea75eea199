#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, then the npm packages of the page
# tests. Idempotent and quick when nothing is missing: one dpkg-query call decides, apt-get runs
# only for what is absent, and npm only when node_modules is missing or older than the lock file.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config clang-format
  # libraries
  libicu-dev nlohmann-json3-dev libpcre2-dev libfmt-dev
  # platform_linux: the update client (network, signature check, archive)
  libcurl4-openssl-dev libsodium-dev libarchive-dev
  # backend_gtk (GTK 3, WebKitGTK) and the default browser
  libgtk-3-dev libwebkit2gtk-4.1-dev xdg-utils
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libspdlog-dev nodejs chromium minisign curl time
  # end-to-end tests: display, window manager, session bus, keys, screenshots, the harness
  xvfb openbox dbus dbus-daemon xdotool x11-utils imagemagick python3 python3-gi gir1.2-gtk-3.0 gdb
  # a loopback HTTPS origin the web view trusts: a test certificate, trusted in a private mount
  # namespace only
  openssl ca-certificates util-linux
  # a real notification server for the notification tests
  dunst
  # the accessibility bus, from which the About test reads the dialog's texts
  at-spi2-core gir1.2-atspi-2.0 dbus-bin
  # fuzzing: clang with libFuzzer and the sanitizer runtimes (scripts/fuzz.sh)
  clang-19 libclang-rt-19-dev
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

# npm ci starts from an empty node_modules, so it runs only when the lock file has moved on; the
# touch marks node_modules as up to date with the lock file it was installed from.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [[ ! -d "$root/node_modules" || "$root/node_modules" -ot "$root/package-lock.json" ]]; then
  echo "install-deps: installing npm packages from package-lock.json"
  (cd "$root" && npm ci --no-audit --no-fund)
  touch "$root/node_modules"
fi

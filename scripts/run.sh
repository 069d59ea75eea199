#!/usr/bin/env bash
# Starts the shell from the build directory.
set -euo pipefail
build=${1:-build}
exec "$build/quelmor-desktop"

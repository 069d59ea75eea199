#!/usr/bin/env bash
# The page scripts' cost in chromium against their baselines (bench/page_scripts_chromium.mjs),
# with the scripts exactly as the build ($1) attaches them.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
tool="$build/tests/tools/page_scripts"
if [[ ! -x "$tool" ]]; then
  echo "page_scripts_chromium: $tool is not built" >&2
  exit 0
fi
NODE_PATH="$root/node_modules" node "$root/bench/page_scripts_chromium.mjs" "$tool"

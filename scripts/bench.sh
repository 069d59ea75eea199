#!/usr/bin/env bash
# Runs every benchmark program of the build, then every baseline script under bench/
# (bench/*.sh, bench/*.py), so that our figures and their baselines come from the same run on the
# same machine.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
for program in "$build"/bench/bench_*; do
  [[ -x "$program" ]] || continue
  echo "== $(basename "$program")"
  "$program" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
done
for baseline in "$root"/bench/*.sh "$root"/bench/*.py; do
  [[ -e "$baseline" ]] || continue
  echo "== $(basename "$baseline")"
  case "$baseline" in
    *.py) python3 "$baseline" "$build" ;;
    *) bash "$baseline" "$build" ;;
  esac
done

#!/usr/bin/env bash
# Baseline of bench_url_parse: Node's built-in URL parser on bench/data/typical_urls.txt. When the
# build directory ($1) has bench_url_parse, the two run in alternating rounds, so that a change in
# the machine's speed during the run weighs on both sides alike, and the script prints both
# medians per URL and their ratio.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
data="$root/bench/data/typical_urls.txt"
script="$root/bench/url_parse_node.mjs"
program="$build/bench/bench_url_parse"
rounds=3

if [[ ! -x "$program" ]]; then
  node "$script" measure "$data"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for ((round = 0; round < rounds; round++)); do
  URL_BENCH_DATA="$data" "$program" --benchmark_repetitions=5 --benchmark_min_time=0.2 \
    --benchmark_report_aggregates_only=true --benchmark_format=json >"$work/ours.$round.json"
  node "$script" measure "$data" >"$work/node.$round.json"
done
ours=() node=()
for ((round = 0; round < rounds; round++)); do
  ours+=("$work/ours.$round.json")
  node+=("$work/node.$round.json")
done
node "$script" compare "$data" "${ours[@]}" -- "${node[@]}"

#!/usr/bin/env bash
# Fuzzes the targets under tests/fuzz with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer, built with clang 19 in build-fuzz (GCC has no libFuzzer):
#   scripts/fuzz.sh [seconds per target] [target ...]
# Seconds default to FUZZ_SECONDS, else 60; no target named means all of them. FUZZ_PARALLEL
# targets run side by side (default 1). Each target starts from its seeds (tests/fuzz/seeds.py)
# and keeps what it finds in build-fuzz/corpus/<target>, so the next run goes on from there. A
# crashing input is left as build-fuzz/crashes/<target>-crash-*; the run then fails. Needs clang-19
# and libclang-rt-19-dev (scripts/install-deps.sh installs them).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-${FUZZ_SECONDS:-60}}"
shift || true
parallel="${FUZZ_PARALLEL:-1}"
clang="${CLANGXX:-clang++-19}"
command -v "$clang" >/dev/null || {
  echo "fuzz: $clang not found (apt-get install clang-19 libclang-rt-19-dev)" >&2
  exit 2
}
build="$root/build-fuzz"
read -r -a extra <<<"${FUZZ_CMAKE_FLAGS:-}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$clang" -DQUELMOR_FUZZ=ON -DQUELMOR_SANITIZE=address,undefined \
  "${extra[@]}" >/dev/null
cmake --build "$build" --target fuzz_targets

targets=("$@")
if ((${#targets[@]} == 0)); then
  mapfile -t targets < <(cd "$root/tests/fuzz" && ls *_fuzz.cpp | sed 's/_fuzz\.cpp$//')
fi
mkdir -p "$build/crashes" "$build/logs"

# fuzz_one <target>: one run; its last lines give the figures.
fuzz_one() {
  local name="$1" seeds="$build/seeds/$1" corpus="$build/corpus/$1"
  rm -rf "$seeds"
  mkdir -p "$seeds" "$corpus"
  python3 "$root/tests/fuzz/seeds.py" "$name" "$seeds"
  local max_len=4096
  [[ "$name" == log_record ]] && max_len=20000  # past the message limit, so the cut is fuzzed too
  if "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len="$max_len" -timeout=30 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$build/crashes/$name-" \
    "$corpus" "$seeds" >"$build/logs/$name.log" 2>&1; then
    status=ok
  else
    status=FAILED
  fi
  local runs cov
  runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/logs/$name.log" | grep -o '[0-9]*$' || echo '?')"
  cov="$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$build/logs/$name.log" | tail -1 || true)"
  echo "fuzz: $name: $status, $runs executions, ${cov:-no coverage line}, corpus $(ls "$corpus" | wc -l) inputs"
  [[ "$status" == ok ]]
}

failed=0
running=0
for name in "${targets[@]}"; do
  fuzz_one "$name" &
  if ((++running >= parallel)); then
    wait -n || failed=1
    ((running--))
  fi
done
while ((running > 0)); do
  wait -n || failed=1
  ((running--))
done
if ((failed)); then
  echo "fuzz: a target failed; see build-fuzz/logs and build-fuzz/crashes" >&2
  exit 1
fi

#!/usr/bin/env bash
# Fuzzes the reader of a page's diagnostic record with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer for a while (default 300 s): scripts/fuzz.sh [seconds].
# Needs clang 16 and its runtime (Debian: apt-get install clang-16 libclang-rt-16-dev); clang 14
# cannot compile libstdc++ 12's std::expected. New inputs go to a scratch corpus, seeded from
# tests/fuzz/corpus; a crashing input is left in the current directory as crash-*.
set -euo pipefail
seconds="${1:-300}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
clang="${CLANGXX:-clang++-16}"
command -v "$clang" >/dev/null || {
  echo "fuzz: $clang not found (apt-get install clang-16 libclang-rt-16-dev)" >&2
  exit 2
}
work="$(mktemp -d /tmp/quelmor-fuzz.XXXXXX)"
trap 'rm -rf "$work"' EXIT
# Clang 16 supports the conditionally trivial special members that libstdc++'s <expected> asks
# for, but still announces the older concepts level, which hides <expected>; announce the level
# it implements.
"$clang" -std=c++2b -O1 -g -Wno-macro-redefined -D__cpp_concepts=202002L \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I "$root/src" "$root/src/logging/renderer_record.cpp" "$root/tests/fuzz/renderer_record_fuzz.cpp" \
  -o "$work/renderer_record_fuzz"
mkdir "$work/corpus"
cp "$root"/tests/fuzz/corpus/renderer_record/* "$work/corpus/"
"$work/renderer_record_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=60 \
  -print_final_stats=1 "$work/corpus"
echo "fuzz: corpus grew to $(ls "$work/corpus" | wc -l) inputs"

#!/usr/bin/env bash
# Builds the unit programs under AddressSanitizer + UndefinedBehaviorSanitizer (build-asan) and
# runs every unit suite, then the framework, logging and support suites under ThreadSanitizer
# (build-tsan). A report stops the program at once, so it fails its test. The only suppressions
# are for system libraries' own reports, each listed with its reason in tests/sanitizers/.
# scripts/check-sanitizers.sh [jobs] [extra CMake flags]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${1:-$(nproc)}"
read -r -a extra <<<"${2:-}"
werror=OFF
[[ -n "${CI:-}" ]] && werror=ON
supp="$root/tests/sanitizers"

# sanitized_suites <build dir> <sanitizers> <ctest label regex> <targets...>
sanitized_suites() {
  local dir="$1" sanitize="$2" labels="$3"
  shift 3
  local start=$SECONDS
  cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUELMOR_WERROR="$werror" -DQUELMOR_SANITIZE="$sanitize" "${extra[@]}" >/dev/null
  cmake --build "$root/$dir" -j "$jobs" --target "$@"
  local built=$SECONDS
  ctest --test-dir "$root/$dir" -L "$labels" -j "$jobs" --output-on-failure
  echo "check-sanitizers: $sanitize: built in $((built - start)) s, ran in $((SECONDS - built)) s"
}

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
sanitized_suites build-asan address,undefined '^unit$' unit_tests

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp"
sanitized_suites build-tsan thread '^(framework|platform_linux|logging|support)$' \
  unit_tests_framework unit_tests_platform_linux unit_tests_logging unit_tests_support

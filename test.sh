#!/usr/bin/env bash
# Builds everything and runs every test with CTest.
#   ./test.sh [CTEST-ARGS...]             release build in build/
#   ./test.sh --sanitize [CTEST-ARGS...]  the same built with AddressSanitizer and
#       UndefinedBehaviorSanitizer in build-sanitize/: the first report fails the
#       test that made it. The suite holds the 68000 vector runner (cpu_conformance)
#       over ../shared/m68000-tests/v1 when it is there, else over the sample
#       shipped in tests/m68000-sample/v1; its output names the set it ran.
set -euo pipefail
ORVEX_ROOT="$(cd "$(dirname "$0")" && pwd)"
. "$ORVEX_ROOT/scripts_common.sh"
orvex_install_packages
ORVEX_TARGETS=()
dir="$ORVEX_ROOT/build"
if [ "${1:-}" = "--sanitize" ]; then
  shift
  dir="$ORVEX_ROOT/build-sanitize"
  # What the tests run (the window program among it); the benchmarks are left out.
  ORVEX_TARGETS=(--target orvex_tests)
  orvex_build "$dir" -DORVEX_SANITIZE=ON
  # Leaks and stack use after return count as reports too.
  export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
else
  orvex_build "$dir"
fi
cd "$dir"
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ctest --output-on-failure -j"$(nproc)" "$@"

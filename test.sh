#!/usr/bin/env bash
# Builds everything and runs every test with CTest.
set -euo pipefail
ORVEX_ROOT="$(cd "$(dirname "$0")" && pwd)"
. "$ORVEX_ROOT/scripts_common.sh"
orvex_install_packages
ORVEX_TARGETS=()
orvex_build "$ORVEX_ROOT/build"
cd "$ORVEX_ROOT/build"
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ctest --output-on-failure -j"$(nproc)" "$@"

#!/usr/bin/env bash
# Builds Orvex in Release and starts it on the default ROM and disk. Without a
# display it runs the machine headless for a few seconds and writes what the
# screen showed to build/orvex-screen.ppm.
set -euo pipefail
ORVEX_ROOT="$(cd "$(dirname "$0")" && pwd)"
. "$ORVEX_ROOT/scripts_common.sh"
orvex_install_packages
ORVEX_TARGETS=(--target orvex --target orvex-run)
orvex_build "$ORVEX_ROOT/build"
cd "$ORVEX_ROOT/build"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${SDL_VIDEODRIVER:-}" ]; then
  echo "No display found: running the machine headless for 250 frames."
  ./tools/orvex-run --rom OrvexDefault.ROM --disk OrvexDefault.ST --frames 250 --screenshot orvex-screen.ppm
  echo "The last picture is in $ORVEX_ROOT/build/orvex-screen.ppm"
  exit 0
fi
exec ./orvex "$@"

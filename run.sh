#!/usr/bin/env bash
# Builds Orvex in Release and starts it on the default ROM and disk.
set -euo pipefail
ORVEX_ROOT="$(cd "$(dirname "$0")" && pwd)"
. "$ORVEX_ROOT/scripts_common.sh"
orvex_install_packages
ORVEX_TARGETS=(--target orvex)
orvex_build "$ORVEX_ROOT/build"
cd "$ORVEX_ROOT/build"
exec ./orvex "$@"

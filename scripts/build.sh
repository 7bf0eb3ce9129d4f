#!/usr/bin/env bash
# Configures and builds Vistra into build/ (or $VISTRA_BUILD_DIR). Extra arguments go to CMake's
# configure step, e.g. -DVISTRA_SANITIZE=address.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VISTRA_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"

#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test (headless). Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "${XDG_RUNTIME_DIR}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d /tmp/vistra-xdg-XXXXXX)
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
fi
build_dir=${VISTRA_BUILD_DIR:-build}
# Tests that need a real X server start their own Xvfb (xvfb-run -a), so ctest itself runs headless.
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" --timeout 300 "$@"

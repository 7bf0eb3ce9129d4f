#!/usr/bin/env bash
# Installs what is needed, builds, and starts the viewer with the given arguments; without any, on
# the sample pictures. Without a display the viewer runs under xvfb-run: a screenshot of its window
# showing the first picture is saved and its path printed, then the viewer is closed.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
build_dir=${VISTRA_BUILD_DIR:-build}
viewer="$build_dir/bin/vistra"
if [ $# -eq 0 ]; then
  set -- "$build_dir/bin/samples"
fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$viewer" "$@"
fi

shot="$(pwd)/$build_dir/screenshots/run.png"
mkdir -p "$(dirname "$shot")"
rm -f "$shot"
export VISTRA_RUN_SHOT="$shot"
# One X session: the viewer, then a wait until its window shows a picture, then the screenshot.
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  set -u
  viewer=$1; shift
  XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)} "$viewer" "$@" &
  pid=$!
  window=""
  for _ in $(seq 1 150); do
    # The title names the picture once it is open.
    window=$(xwininfo -root -children 2>/dev/null | grep -E "\"[^\"]*\.(jpe?g|png|gif|bmp|tiff?|webp)[^\"]*\"" |
             awk "{print \$1}" | head -n 1)
    [ -n "$window" ] && break
    sleep 0.2
  done
  if [ -z "$window" ]; then
    echo "the viewer showed no picture" >&2
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    exit 1
  fi
  sleep 1
  import -window "$window" "$VISTRA_RUN_SHOT"
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  exit 0
' run "$viewer" "$@"
echo "No display: the viewer ran under xvfb-run; screenshot of its window: $shot"

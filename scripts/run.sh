#!/usr/bin/env bash
# The main job: install what is needed, build everything, start the game program on the demo disc
# in build/play/Support (the program folder as the launcher lays it out).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: qarnplay is ready in build/play/Support; start it there from a desktop session."
  exit 0
fi
exec build/play/Support/qarnplay

#!/usr/bin/env bash
# The main job: install what is needed, build everything, start the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec build/bin/qarn-describe build/bin/qarn_wide_v5.so

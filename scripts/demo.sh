#!/usr/bin/env bash
# The main job: builds everything and shows the library at work through the
# command-line host under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
cd "$root/build/bin"
run="$root/cmake/wine-run.sh"
echo "Plug-in scan of the test plug-ins:"
"$run" tavrospi.exe plugins --plugins fakes

#!/usr/bin/env bash
# Runs the LV2 choices test on a virtual display of its own.
# Usage: lv2_choices.sh <LV2 bundle folder>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (package xvfb)"; exit 1; }

. "$here/../support/private_shm.sh"

exec xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/python3 "$here/lv2_choices.py" "$1"

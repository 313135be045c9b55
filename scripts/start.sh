#!/usr/bin/env bash
# Installs what is missing, builds the standalone application and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQZV_BUILD_TESTS=OFF -DQZV_BUILD_BENCH=OFF >/dev/null
cmake --build build --target QzVesk_Standalone
app=$(find build -path '*Standalone/Qz Vesk' -type f -perm -u+x | head -n 1)
exec "$app" "$@"

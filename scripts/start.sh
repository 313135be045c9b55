#!/usr/bin/env bash
# Installs what is missing, builds the standalone application and starts it.
# Shares its build folder and settings with scripts/test.sh, so neither rebuilds
# what the other has built.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZV_SANITIZE= >/dev/null
cmake --build build --target QzVesk_Standalone
exec "build/QzVesk_artefacts/RelWithDebInfo/Standalone/Qz Vesk" "$@"

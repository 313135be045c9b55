#!/usr/bin/env bash
# Applies the house format (.clang-format, Debian 12's clang-format 14) to every
# C++ source in the tree; with --check, changes nothing and fails listing each
# file that differs from it.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || bash scripts/deps.sh

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
    differ=()
    for f in "${files[@]}"; do
        clang-format "$f" | cmp -s - "$f" || differ+=("$f")
    done
    [ ${#differ[@]} -eq 0 ] && exit 0
    printf 'not in the house format: %s\n' "${differ[@]}"
    echo "run: bash scripts/format.sh"
    exit 1
fi
# Some tables settle only on a second pass.
for pass in 1 2 3; do
    clang-format -i "${files[@]}"
done

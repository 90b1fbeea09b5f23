#!/usr/bin/env bash
# Installs what is missing, builds the Release game and starts it. Extra arguments go to the game.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAGIRO_TESTS=OFF -DKAGIRO_BENCH=OFF
cmake --build build --target kagiro
exec ./build/kagiro "$@"

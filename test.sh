#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (optimised, with ASan + UBSan) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAGIRO_SANITIZE=ON -DKAGIRO_TESTS=ON -DKAGIRO_BENCH=ON
cmake --build build-test
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
cd build-test
ctest --output-on-failure -j"$(nproc)" "$@"

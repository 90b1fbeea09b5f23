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
# Tests that start the game or draw with software GL take a "heavy" slot each (a sanitized game process
# needs up to a gigabyte and several cores): a quarter of the gigabytes of memory, at most one per core,
# at least two, run at once; the light tests fill the rest of the cores.
cores="$(nproc)"
memory_gb="$(awk '/^MemTotal:/ { print int($2 / 1048576) }' /proc/meminfo)"
heavy=$(( memory_gb / 4 ))
if (( heavy > cores )); then heavy="$cores"; fi
if (( heavy < 2 )); then heavy=2; fi
cat > resources.json <<JSON
{"version": {"major": 1, "minor": 0}, "local": [{"heavy": [{"id": "slots", "slots": $heavy}]}]}
JSON
ctest --output-on-failure -j"$cores" --resource-spec-file resources.json "$@"

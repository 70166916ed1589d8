#!/usr/bin/env bash
# Configures and builds the program and its tests into build/ (or $QS_BUILD).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
QS_BUILD=${QS_BUILD:-$root/build}
port=${QS_TEST_PORT:-47913}
bash "$root/scripts/deps.sh"
cmake -S "$root" -B "$QS_BUILD" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DQS_TEST_PORT="$port" -DQS_DISTRIBUTION_BASE_URL="http://127.0.0.1:$port/dist" >/dev/null
cmake --build "$QS_BUILD" -j"$(nproc)" "$@"

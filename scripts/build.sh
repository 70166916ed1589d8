#!/usr/bin/env bash
# Configures and builds the program and its tests into build/ (or $QS_BUILD). QS_PUBLISHER_KEYS
# (the operators' public keys, as quillsync-publish keygen prints them, separated by commas) builds
# a program that accepts only manifests they signed; without it the program accepts unsigned ones.
# QS_MINIMUM_SERIAL (default 0) is the oldest manifest serial the program accepts under those keys.
# Both are set on every configuration, so that no key or floor stays in the build folder's cache unasked.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# A relative build folder names one below the folder the script was started from.
QS_BUILD=$(realpath -m "${QS_BUILD:-$root/build}")
port=${QS_TEST_PORT:-47913}
bash "$root/scripts/deps.sh"
cmake -S "$root" -B "$QS_BUILD" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DQS_TEST_PORT="$port" -DQS_DISTRIBUTION_BASE_URL="http://127.0.0.1:$port/dist" \
  -DQS_PUBLISHER_KEYS="${QS_PUBLISHER_KEYS:-}" -DQS_MINIMUM_SERIAL="${QS_MINIMUM_SERIAL:-0}" >/dev/null
cmake --build "$QS_BUILD" -j"$(nproc)" "$@"

#!/usr/bin/env bash
# Builds the program a second time with another compiler: Debian's clang for the same target, with
# MinGW-w64's headers and libraries and LLVM's linker, warnings as errors and ISO C++ without
# compiler extensions, into $QS_BUILD-clang. Code that only GCC accepts fails here (the code must
# also build with MSVC, which is not available on Linux).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# A relative build folder names one below the folder the script was started from.
QS_BUILD=$(realpath -m "${QS_BUILD:-$root/build}")
bash "$root/scripts/deps.sh"
out="$QS_BUILD-clang"
cmake -S "$root" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/clang-mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DQS_BUILD_TESTS=OFF -DQS_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$out" -j"$(nproc)" --target Quillsync quillsync-publish "$@"

#!/usr/bin/env bash
# Builds the publisher tool natively for Linux (Debian's g++, OpenSSL's libcrypto, libcurl) with
# its tests into build-publisher/ (or $QS_PUBLISHER_BUILD, by default $QS_BUILD-publisher), and
# leaves the tool at build-publisher/quillsync-publish. Installs what it needs when it is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# A relative build folder names one below the folder the script was started from.
win=$(realpath -m "${QS_BUILD:-$root/build}")
out=$(realpath -m "${QS_PUBLISHER_BUILD:-$win-publisher}")
need=()
have() { command -v "$1" >/dev/null 2>&1; }
have g++ || need+=(g++)
have cmake || need+=(cmake)
have python3 || need+=(python3)
have curl || need+=(curl)
[ -f /usr/include/openssl/evp.h ] || need+=(libssl-dev)
[ -f /usr/include/x86_64-linux-gnu/curl/curl.h ] || [ -f /usr/include/curl/curl.h ] || need+=(libcurl4-openssl-dev)
[ -d /usr/src/googletest ] || need+=(googletest)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "Installing: ${need[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi
fixture=()
# A Windows build of the program, when there is one, gives the version-resource test its file.
[ -f "$win/Quillsync.exe" ] && fixture=(-DQS_VERSION_FIXTURE="$win/Quillsync.exe")
cmake -S "$root/tools/publisher" -B "$out" -DCMAKE_BUILD_TYPE=Release "${fixture[@]}" >/dev/null
cmake --build "$out" -j"$(nproc)" "$@"

#!/usr/bin/env bash
# Installs what building, running and testing need, only when something is missing.
set -euo pipefail
need=()
have() { command -v "$1" >/dev/null 2>&1; }
have x86_64-w64-mingw32-g++-posix || need+=(g++-mingw-w64-x86-64)
have cmake || need+=(cmake)
# The second compiler of the test command (scripts/build-clang.sh) and its linker.
have clang++ || need+=(clang)
have ld.lld || need+=(lld)
have wine || need+=(wine wine64)
have Xvfb || need+=(xvfb xauth)
have import || need+=(imagemagick)
have python3 || need+=(python3)
have curl || need+=(curl)
# The tests' publisher key and their independent signer.
have openssl || need+=(openssl)
have xwininfo || need+=(x11-utils)
[ -d /usr/src/googletest ] || need+=(googletest)
have locale-gen || need+=(locales)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "Installing: ${need[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi

# Wine takes its code pages from the Linux locale: without a generated ru_RU.UTF-8 it cannot
# use Cyrillic file names.
if ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf-\?8$'; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO sed -i 's/^# *ru_RU.UTF-8 UTF-8/ru_RU.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi

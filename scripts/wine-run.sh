#!/usr/bin/env bash
# CTest's cross-compiling emulator: runs a Windows program under Wine in the environment
# that scripts/wine-env.sh prepared (inherited from the calling script).
export WINEDEBUG="${WINEDEBUG:--all}"
exec env LC_ALL=ru_RU.UTF-8 wine "$@"

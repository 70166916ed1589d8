#!/usr/bin/env bash
# Runs a Windows program under Wine at another display scale: the prefix's LogPixels (which each
# Wine process reads when it starts) is set to the given DPI for this program only, and removed
# again afterwards, so every other test keeps 96 DPI. The tests run this way are marked to run
# alone (RUN_SERIAL); scripts/wine-env.sh also removes a value that a killed run left behind.
# Usage: at-dpi.sh DPI program [arguments...]
set -u
dpi=$1
shift
export WINEDEBUG="${WINEDEBUG:--all}"
key='HKCU\Control Panel\Desktop'
env LC_ALL=ru_RU.UTF-8 wine reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 </dev/null
env LC_ALL=ru_RU.UTF-8 wine "$@"
code=$?
env LC_ALL=ru_RU.UTF-8 wine reg delete "$key" /v LogPixels /f >/dev/null 2>&1 </dev/null
exit $code

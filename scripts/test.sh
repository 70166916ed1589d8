#!/usr/bin/env bash
# Builds everything (the program also with a second compiler) and runs every test under Wine (a private prefix, Xvfb when there is no
# display, the Russian locale, the local distribution host).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# A relative build folder names one below the folder the script was started from.
export QS_BUILD=$(realpath -m "${QS_BUILD:-$root/build}")
bash "$root/scripts/build.sh"
# The same program built with clang as well (warnings as errors): GCC-only code fails the run.
bash "$root/scripts/build-clang.sh"
# The publisher tool's Linux build and its tests (its Windows build is tested with the rest below,
# and checks signatures against this one).
bash "$root/scripts/build-publisher.sh"
(cd "$(realpath -m "${QS_PUBLISHER_BUILD:-$QS_BUILD-publisher}")" && ctest --output-on-failure --timeout 300)
# shellcheck source=wine-env.sh
source "$root/scripts/wine-env.sh"
trap qs_wine_cleanup EXIT
mkdir -p "$QS_BUILD/test-temp"
cd "$QS_BUILD"
# A failing test runs once more before it counts: now and then a Wine process does not come up
# at all (a failure within 0.01 s). Each retry is listed in the output.
ctest --output-on-failure --timeout 300 --repeat until-pass:2 "$@"

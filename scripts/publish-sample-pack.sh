#!/usr/bin/env bash
# Publishes the demo's sample pack with the publisher tool, as a server's operators would: makes
# the pack's files (tools/make_sample_pack.py), writes its manifest with "quillsync-publish scan",
# signs it when a private key file is given, and checks the folder against it.
#   publish-sample-pack.sh DIST [KEYFILE]
# DIST is the folder served as the distribution base (its manifest: DIST/Update). Builds the
# tool's Linux build when it is missing (scripts/build-publisher.sh); QS_BUILD is the program's
# build folder (settings_demo.exe there becomes Settingss.exe and the Forge installer).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dist=$1 key=${2:-}
# A relative build folder names one below the folder the script was started from.
export QS_BUILD=$(realpath -m "${QS_BUILD:-$root/build}")
out=$(realpath -m "${QS_PUBLISHER_BUILD:-$QS_BUILD-publisher}")
tool="$out/quillsync-publish"
[ -x "$tool" ] || QS_PUBLISHER_BUILD=$out bash "$root/scripts/build-publisher.sh" --target quillsync-publish >/dev/null
mkdir -p "$dist"
removable=$(mktemp)
trap 'rm -f "$removable"' EXIT
python3 "$root/tools/make_sample_pack.py" --no-manifest --removable-out "$removable" --tools "$QS_BUILD" "$dist"
"$tool" scan "$dist" --out "$dist/Update" --removable "$removable"
if [ -n "$key" ]; then
  "$tool" sign --key "$key" "$dist/Update"
  "$tool" check "$dist" "$dist/Update" --key "$key"
else
  "$tool" check "$dist" "$dist/Update"
fi

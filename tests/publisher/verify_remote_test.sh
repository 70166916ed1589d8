#!/usr/bin/env bash
# verify-remote against the local distribution host: a published, signed pack matches; with one
# file changed on the host the tool exits with 1 and names that file alone; a file that fails
# once (503) is tried again and matches.
#   verify_remote_test.sh WORKDIR linux|windows TOOL_COMMAND...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1 kind=$2
shift 2
tool=("$@")
# Paths as the tool takes them: Wine's Z: drive for the Windows build.
p() { if [ "$kind" = windows ]; then local w=${1//\//\\}; echo "Z:$w"; else echo "$1"; fi; }
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
dist="$work/root/dist"
mkdir -p "$dist/mods3"
python3 - "$dist" <<'PY'
import os, sys
dist = sys.argv[1]
for i, (name, size) in enumerate([("jei-1.12.2.jar", 300000), ("Baubles-1.12.jar", 120000), ("empty.jar", 0),
                                  ("Сервер Ресурсы #1.jar", 70000), ("journeymap-1.12.2.jar", 900000)]):
    with open(os.path.join(dist, "mods3", name), "wb") as f:
        f.write(bytes((i * 7 + n) % 251 for n in range(size)))
with open(os.path.join(dist, "Settingss.exe"), "wb") as f:
    f.write(b"MZ settings tool" * 100)
PY

python3 "$here/../../tools/disthost.py" "$work/root" --port 0 --port-file "$work/port" >"$work/host.log" 2>&1 &
host=$!
trap 'kill $host 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || fail "the local host did not start"
url="http://127.0.0.1:$(cat "$work/port")/dist"

"${tool[@]}" scan "$(p "$dist")" --out "$(p "$dist/Update")" --quiet || fail "scan"
key=$("${tool[@]}" keygen --out "$(p "$work/op.key")" --quiet | tr -d '\r')
"${tool[@]}" sign --key "$(p "$work/op.key")" "$(p "$dist/Update")" --quiet || fail "sign"

echo "== the host as published"
"${tool[@]}" verify-remote "$url" --key "$key" >"$work/out1" 2>"$work/err1" || { cat "$work/out1" "$work/err1"; fail "expected exit 0"; }
cat "$work/out1"
grep -q "6 match, 0 differ; signature valid" "$work/out1" || fail "summary"

echo "== one file changed on the host, another failing once"
printf 'X' >>"$dist/mods3/Baubles-1.12.jar"
echo "failfirst 1 503" >"$dist/mods3/jei-1.12.2.jar.fault"
set +e
"${tool[@]}" verify-remote "$url" --key "$key" >"$work/out2" 2>"$work/err2"
code=$?
set -e
cat "$work/out2"
[ "$code" = 1 ] || { cat "$work/err2"; fail "expected exit 1, got $code"; }
[ "$(grep -c '^differs: ' "$work/out2")" = 1 ] || fail "exactly one file differs"
grep -q '^differs: mods3/Baubles-1.12.jar: the host serves 120001 bytes' "$work/out2" || fail "the changed file named"
grep -q "5 match, 1 differs; signature valid" "$work/out2" || fail "summary"
[ "$(grep -c 'jei-1.12.2.jar' "$work/root/_requests.log")" -ge 3 ] || fail "the 503 was tried again"
tr -d '\r' <"$work/err2" | grep -q '^\[[0-9]*/6\] mods3/Baubles-1.12.jar: DIFFERS$' || fail "plain progress lines"
echo "PASS"

#!/usr/bin/env bash
# verify-remote against the local distribution host: a published, signed pack matches; with one
# file changed on the host the tool exits with 1 and names that file alone; a file that fails
# once (503) is tried again and matches. A host still serving the last release passes alone but
# not against the new one (--expect); the new release's files are checked before its manifest is
# uploaded (--files-only); a mirror serving the older release is named as behind; --json parses.
# The tool's own local host (serve) answers ranges and validators, and verify-remote passes on it.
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
    # What the program takes as a whole ZIP archive: a local header, the body, the end record.
    body = bytes((i * 7 + n) % 251 for n in range(size))
    head = b"PK\x03\x04" if size else b""
    end = b"PK\x05\x06" + bytes(8) + bytes(4) + (len(head) + len(body)).to_bytes(4, "little") + bytes(2)
    with open(os.path.join(dist, "mods3", name), "wb") as f:
        f.write(head + body + end)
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
grep -q "6 match, 0 differ; the host serves release 1, lastversion (none); signature valid" "$work/out1" || fail "summary"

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
grep -q '^differs: mods3/Baubles-1.12.jar: the host serves 120027 bytes' "$work/out2" || fail "the changed file named"
grep -q "5 match, 1 differs; the host serves release 1" "$work/out2" || fail "summary"
[ "$(grep -c 'jei-1.12.2.jar' "$work/root/_requests.log")" -ge 3 ] || fail "the 503 was tried again"
tr -d '\r' <"$work/err2" | grep -q '^\[[0-9]*/6\] mods3/Baubles-1.12.jar: DIFFERS$' || fail "plain progress lines"
truncate -s -1 "$dist/mods3/Baubles-1.12.jar"
rm -f "$dist/mods3/jei-1.12.2.jar.fault"

echo "== release 2 signed here, the host still serving release 1"
cp -r "$dist" "$work/root/old"   # a mirror that keeps release 1
mkdir -p "$work/next"
cp "$dist/Update" "$work/next/Update"
python3 -c 'import sys; open(sys.argv[1], "wb").write(b"PK\x05\x06" + bytes(18))' "$dist/mods3/Waystones-4.2.0.jar"
"${tool[@]}" scan "$(p "$dist")" --out "$(p "$work/next/Update")" --quiet || fail "scan of release 2"
"${tool[@]}" sign --key "$(p "$work/op.key")" "$(p "$work/next/Update")" --quiet || fail "sign of release 2"
"${tool[@]}" verify-remote "$url" --key "$key" >"$work/out3" 2>"$work/err3" || { cat "$work/out3" "$work/err3"; fail "the stale host alone passes"; }
grep -q "the host serves release 1" "$work/out3" || fail "the served release shown"
set +e
"${tool[@]}" verify-remote "$url" --key "$key" --expect "$(p "$work/next/Update")" >"$work/out4" 2>"$work/err4"
code=$?
set -e
cat "$work/out4"
[ "$code" = 1 ] || { cat "$work/err4"; fail "a stale host against --expect: expected exit 1, got $code"; }
grep -q "^stale: $url/Update: the host serves release 1; yours is 2" "$work/out4" || fail "both serials named"

echo "== the files of release 2 before its manifest goes up"
"${tool[@]}" verify-remote "$url" --key "$key" --expect "$(p "$work/next/Update")" --files-only >"$work/out5" 2>"$work/err5" \
  || { cat "$work/out5" "$work/err5"; fail "--files-only with every file uploaded: expected exit 0"; }
cat "$work/out5"
grep -q "7 match, 0 differ; the files of your release 2" "$work/out5" || fail "--files-only summary"
mv "$dist/mods3/Waystones-4.2.0.jar" "$work/held-back.jar"
set +e
"${tool[@]}" verify-remote "$url" --key "$key" --expect "$(p "$work/next/Update")" --files-only >"$work/out6" 2>"$work/err6"
code=$?
set -e
[ "$code" = 1 ] || fail "--files-only with a file not uploaded: expected exit 1, got $code"
grep -q '^missing: mods3/Waystones-4.2.0.jar: the host answers 404' "$work/out6" || fail "the file not uploaded named"
mv "$work/held-back.jar" "$dist/mods3/Waystones-4.2.0.jar"

echo "== the manifest uploaded last; a mirror still on release 1"
cp "$work/next/Update" "$dist/Update"
"${tool[@]}" verify-remote "$url" --key "$key" --expect "$(p "$work/next/Update")" >"$work/out7" 2>"$work/err7" \
  || { cat "$work/out7" "$work/err7"; fail "the host in step: expected exit 0"; }
grep -q "the host serves release 2" "$work/out7" || fail "release 2 served"
set +e
"${tool[@]}" verify-remote "$url" --key "$key" --mirror "${url%/dist}/old" --json >"$work/out8" 2>"$work/err8"
code=$?
set -e
cat "$work/out8"
[ "$code" = 1 ] || { cat "$work/err8"; fail "a mirror behind: expected exit 1, got $code"; }
python3 - "$work/out8" "$url" <<'PY' || fail "--json: one object per host"
import json, sys
hosts = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8") if line.strip()]
assert len(hosts) == 2, hosts
own, mirror = hosts
assert own["host"] == sys.argv[2] and own["ok"] and own["serial"] == 2 and own["differ"] == 0, own
assert mirror["mirror"] and not mirror["ok"] and mirror["serial"] == 1, mirror
kinds = {d["kind"] for d in mirror["differences"]}
assert "behind" in kinds and "missing" in kinds, kinds
PY
echo "== serve answers as the host will"
"${tool[@]}" serve "$(p "$work/root")" --port 0 >"$work/serve.out" 2>"$work/serve.log" &
serve=$!
trap 'kill $host 2>/dev/null || true; kill $serve 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do grep -q 'http://127.0.0.1:' "$work/serve.out" 2>/dev/null && break; sleep 0.1; done
served="$(sed -n 's#.*\(http://127.0.0.1:[0-9]*\).*#\1#p' "$work/serve.out" | tr -d '\r' | head -1)/dist"
[ "$served" != /dist ] || { cat "$work/serve.out" "$work/serve.log"; fail "serve did not start"; }
jar="$dist/mods3/Baubles-1.12.jar"
[ "$(curl -s -r 10-19 "$served/mods3/Baubles-1.12.jar" | od -An -tx1)" = "$(dd if="$jar" bs=1 skip=10 count=10 2>/dev/null | od -An -tx1)" ] \
  || fail "a range's bytes"
curl -s -D "$work/h1" -o /dev/null -r 10-19 "$served/mods3/Baubles-1.12.jar"
size=$(stat -c %s "$jar")
tr -d '\r' <"$work/h1" | grep -q '^HTTP/1.1 206 ' || fail "206 for a range"
tr -d '\r' <"$work/h1" | grep -q "^Content-Range: bytes 10-19/$size$" || fail "Content-Range"
etag=$(tr -d '\r' <"$work/h1" | sed -n 's/^ETag: //p')
[ -n "$etag" ] && tr -d '\r' <"$work/h1" | grep -q '^Last-Modified: ' || fail "ETag and Last-Modified"
[ "$(curl -s -o /dev/null -w '%{http_code}' -r "$size-" "$served/mods3/Baubles-1.12.jar")" = 416 ] || fail "416 past the end"
[ "$(curl -s -o /dev/null -w '%{http_code}' -H "If-None-Match: $etag" "$served/mods3/Baubles-1.12.jar")" = 304 ] || fail "304"
[ "$(curl -s --path-as-is -o /dev/null -w "%{http_code}" "$served/../../op.key")" = 404 ] || fail "nothing outside the folder"
"${tool[@]}" verify-remote "$served" --key "$key" --expect "$(p "$work/next/Update")" >"$work/out9" 2>"$work/err9" \
  || { cat "$work/out9" "$work/err9"; fail "verify-remote against serve"; }
grep -q "the host serves release 2" "$work/out9" || fail "serve serves the release"
grep -q "^GET /dist/Update 200" "$work/serve.log" || { tr -d '\r' <"$work/serve.log" | grep -q "^GET /dist/Update 200"; } \
  || fail "serve's request log"
kill $serve 2>/dev/null || true
wait $serve 2>/dev/null || true
echo "PASS"

#!/usr/bin/env bash
# Signatures across the tool's two builds and an independent signer: a manifest signed by the
# Linux build (libcrypto) verifies in the Windows build (CNG) and the reverse, key files made by
# either build sign in the other, a signature made by the openssl command-line tool verifies in
# both, and one changed byte fails in both.
#   cross_signatures_test.sh WORKDIR LINUX_TOOL WINE_RUN WINDOWS_TOOL
set -euo pipefail
work=$1 linux=$2 wine_run=$3 windows=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$linux" ] || fail "no Linux build of the tool at $linux (bash scripts/build-publisher.sh makes it)"
win() { "$wine_run" "$windows" "$@"; }
z() { local w=${1//\//\\}; echo "Z:$w"; }

rm -rf "$work"
mkdir -p "$work/dist/mods3"
# Whole archives as the program takes them: a local header, a body, the end record.
python3 - "$work/dist/mods3" <<'PY'
import os, sys
for name, body in [("one.jar", b"jar one"), ("Второй.jar", "второй".encode()), ("empty.jar", None)]:
    head = b"PK\x03\x04" if body is not None else b""
    body = body or b""
    end = b"PK\x05\x06" + bytes(12) + (len(head) + len(body)).to_bytes(4, "little") + bytes(2)
    open(os.path.join(sys.argv[1], name), "wb").write(head + body + end)
PY
manifest="$work/dist/Update"

"$linux" scan "$work/dist" --out "$manifest" --quiet || fail "scan"
linux_key=$("$linux" keygen --out "$work/linux.key" --quiet)
windows_key=$(win keygen --out "$(z "$work/windows.key")" --quiet | tr -d '\r')

echo "== signed on Linux, checked on Windows"
"$linux" sign --key "$work/linux.key" "$manifest" --quiet
win check "$(z "$work/dist")" "$(z "$manifest")" --key "$linux_key" || fail "Windows rejects the Linux signature"

echo "== a second signature added on Windows, both checked on Linux"
win sign --key "$(z "$work/windows.key")" "$(z "$manifest")" --add --quiet || fail "Windows sign --add"
"$linux" check "$work/dist" "$manifest" --key "$windows_key" || fail "Linux rejects the Windows signature"
"$linux" check "$work/dist" "$manifest" --key "$linux_key" || fail "the Linux signature lost by --add"

echo "== key files cross over"
chmod 600 "$work/windows.key"   # as copied by its owner: sign refuses a key file others may read
"$linux" sign --key "$work/windows.key" "$manifest" --quiet || fail "Linux signs with the Windows key file"
win check "$(z "$work/dist")" "$(z "$manifest")" --key "$(z "$work/windows.key")" || fail "Windows check after Linux sign"
win sign --key "$(z "$work/linux.key")" "$(z "$manifest")" --quiet || fail "Windows signs with the Linux key file"
"$linux" check "$work/dist" "$manifest" --key "$work/linux.key" || fail "Linux check after Windows sign"

echo "== signed by the openssl command-line tool"
"$linux" scan "$work/dist" --out "$manifest" --quiet
openssl ecparam -name prime256v1 -genkey -noout -out "$work/openssl.pem" 2>/dev/null
openssl ec -in "$work/openssl.pem" -pubout -outform DER -out "$work/openssl.pub.der" 2>/dev/null
openssl dgst -sha256 -sign "$work/openssl.pem" -out "$work/openssl.sig.der" "$manifest"
openssl_key=$(python3 - "$work/openssl.pub.der" "$work/openssl.sig.der" "$manifest" <<'PY'
import base64, hashlib, sys
point = open(sys.argv[1], "rb").read()[-64:]          # X‖Y after the uncompressed-point byte
der = open(sys.argv[2], "rb").read()
# SEQUENCE { INTEGER r, INTEGER s } -> r‖s, 32 bytes each
def integer(at):
    assert der[at] == 0x02
    n = der[at + 1]
    return int.from_bytes(der[at + 2:at + 2 + n], "big"), at + 2 + n
at = 2 if der[1] < 0x80 else 3
r, at = integer(at)
s, _ = integer(at)
signature = r.to_bytes(32, "big") + s.to_bytes(32, "big")
key_id = hashlib.sha256(point).hexdigest()[:16]
line = ";signature " + key_id + " " + base64.b64encode(signature).rstrip(b"=").decode() + "\r\n"
utf16 = open(sys.argv[3], "rb").read(2) == b"\xff\xfe"  # a name that is not ASCII: UTF-16LE
with open(sys.argv[3], "ab") as f:
    f.write(line.encode("utf-16-le" if utf16 else "ascii"))
print(base64.b64encode(point).decode())
PY
)
"$linux" check "$work/dist" "$manifest" --key "$openssl_key" || fail "Linux rejects the openssl signature"
win check "$(z "$work/dist")" "$(z "$manifest")" --key "$openssl_key" || fail "Windows rejects the openssl signature"

echo "== one byte changed"
python3 - "$manifest" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
old, new = ("=one.jar", "=One.jar")
if data[:2] == b"\xff\xfe":
    old, new = old.encode("utf-16-le"), new.encode("utf-16-le")
else:
    old, new = old.encode(), new.encode()
assert old in data
open(sys.argv[1], "wb").write(data.replace(old, new, 1))
PY
set +e
"$linux" check "$work/dist" "$manifest" --key "$openssl_key" >"$work/linux.out"; l=$?
win check "$(z "$work/dist")" "$(z "$manifest")" --key "$openssl_key" >"$work/windows.out"; w=$?
set -e
[ "$l" = 1 ] && grep -q '^signature: manifest: does not verify' "$work/linux.out" || fail "Linux accepts a changed manifest"
[ "$w" = 1 ] && tr -d '\r' <"$work/windows.out" | grep -q '^signature: manifest: does not verify' || fail "Windows accepts a changed manifest"
echo "PASS"

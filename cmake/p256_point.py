"""Exits 0 when every argument is a public key of P-256 as quillsync-publish keygen prints it
(base64 of X||Y, 64 bytes) whose point lies on the curve; otherwise names the first that is not."""
import base64
import binascii
import sys

P = 2**256 - 2**224 + 2**192 + 2**96 - 1
B = 0x5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B

for key in sys.argv[1:]:
    try:
        raw = base64.b64decode(key, validate=True)
    except (binascii.Error, ValueError):
        raw = b""
    if len(raw) != 64:
        print(key)
        sys.exit(1)
    x, y = int.from_bytes(raw[:32], "big"), int.from_bytes(raw[32:], "big")
    if x >= P or y >= P or (y * y - (x * x * x - 3 * x + B)) % P != 0:
        print(key)
        sys.exit(1)

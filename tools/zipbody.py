"""Mod file bodies as the program accepts them: whole ZIP archives (every .jar is one)."""
import struct
import zlib


def zip_of_size(size, data):
    """A ZIP archive of exactly `size` bytes (at least 100) holding one stored entry "a" whose
    content is data(size - 100)."""
    content = data(size - 100)
    crc = zlib.crc32(content) & 0xFFFFFFFF
    n = len(content)
    local = struct.pack("<4sHHHHHIIIHH", b"PK\x03\x04", 10, 0, 0, 0, 0, crc, n, n, 1, 0) + b"a"
    central = struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\x01\x02", 20, 10, 0, 0, 0, 0, crc, n, n, 1, 0, 0, 0, 0, 0, 0) + b"a"
    end = struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, 1, 1, len(central), len(local) + n, 0)
    out = local + content + central + end
    assert len(out) == size
    return out

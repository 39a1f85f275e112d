"""Archives that show every central-directory reader one thing and a
sequential walk of the local headers another.  Each holds readme.txt with
content A for the readers; the walk would meet content B, or an unlisted
payload.bat.  Offsets count from `base`, where the archive starts in its
file.  Used by tests/interop/test_listing.py and, as seeds of the whole-run
fuzzer, by fuzz/make_seeds.py."""
import struct
import zlib

A = b"Listed text that every reader shows.\r\n"
B = b"Other text that only a walk would find"  # the length of A
PAYLOAD = b"@echo off\r\necho not in any listing\r\n"


def _table():
    table = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        table.append(c)
    return table


TABLE = _table()
BY_TOP = {t >> 24: i for i, t in enumerate(TABLE)}


def forge(start, want):
    """Four bytes that take the CRC-32 register from `start` to `want`."""
    register, indices = want, []
    for _ in range(4):
        i = BY_TOP[register >> 24]
        indices.append(i)
        register = ((register ^ TABLE[i]) << 8) & 0xFFFFFFFF
    out, register = bytearray(), start
    for i in reversed(indices):
        out.append((register ^ i) & 0xFF)
        register = (register >> 8) ^ TABLE[i]
    assert register == want
    return bytes(out)


def back_through(register, data):
    """The register before `data` that ends at `register` after it."""
    for b in reversed(data):
        i = BY_TOP[register >> 24]
        register = (((register ^ TABLE[i]) << 8) & 0xFFFFFFFF) | (i ^ b)
    return register


def with_crc(prefix, crc):
    """`prefix` and four bytes more, whose CRC-32 is `crc`."""
    data = prefix + forge(zlib.crc32(prefix) ^ 0xFFFFFFFF, crc ^ 0xFFFFFFFF)
    assert zlib.crc32(data) == crc
    return data


def local(name, data, crc=None, extra=b""):
    crc = zlib.crc32(data) if crc is None else crc
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, 0, 0, 0x6B2E, 0x5A8F, crc, len(data),
                       len(data), len(name), len(extra)) + name + extra + data


def central(name, data, offset):
    return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 10, 0, 0, 0x6B2E, 0x5A8F,
                       zlib.crc32(data), len(data), len(data), len(name), 0, 0, 0, 0, 0,
                       offset) + name


def end_record(count, size, offset):
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, size, offset, 0)


def archive(entries, base):
    """A plain archive of stored (name, data) entries."""
    records, listing = b"", b""
    for name, data in entries:
        listing += central(name, data, base + len(records))
        records += local(name, data)
    return records + listing + end_record(len(entries), len(listing), base + len(records))


def hidden_in_extra(record):
    """An extra field of one field that carries `record`."""
    return struct.pack("<HH", 0x9999, len(record)) + record


def second_archive(base):
    """V1: a finished archive that the walk ends in, and after it another,
    with offsets from its own start, which the readers take."""
    first = archive([(b"readme.txt", B), (b"payload.bat", PAYLOAD)], base)
    return first + archive([(b"readme.txt", A)], 0)


def header_in_extra(base):
    """V2: the listed local header inside the extra field of an unlisted one
    of the same name, whose data B has A's CRC-32 and size."""
    inner = local(b"readme.txt", A)
    forged = with_crc(B[:-4], zlib.crc32(A))
    outer = local(b"readme.txt", forged, extra=hidden_in_extra(inner))
    inner_at = base + 30 + len(b"readme.txt") + 4
    listing = central(b"readme.txt", A, inner_at)
    return outer + listing + end_record(1, len(listing), base + len(outer))


def forged_term(base):
    """V4: one unlisted payload.bat, whose CRC-32 field is chosen so that a
    CRC over its name, CRC and sizes equals the listed readme.txt's (and its
    data made to have that CRC); readme.txt's record hides in its extra."""
    name, sizes = b"payload.bat", struct.pack("<II", len(PAYLOAD) + 4, len(PAYLOAD) + 4)
    listed_term = zlib.crc32(b"readme.txt" + struct.pack("<III", zlib.crc32(A), len(A), len(A)))
    before_sizes = back_through(listed_term ^ 0xFFFFFFFF, sizes)
    crc_field = forge(zlib.crc32(name) ^ 0xFFFFFFFF, before_sizes)
    crc = struct.unpack("<I", crc_field)[0]
    assert zlib.crc32(name + crc_field + sizes) == listed_term
    payload = with_crc(PAYLOAD, crc)
    inner = local(b"readme.txt", A)
    outer = local(name, payload, extra=hidden_in_extra(inner))
    listing = central(b"readme.txt", A, base + 30 + len(name) + 4)
    return outer + listing + end_record(1, len(listing), base + len(outer))


SHAPES = {"second-archive": second_archive, "header-in-extra": header_in_extra,
          "forged-term": forged_term}

#!/usr/bin/env python3
"""Makes the seed inputs of the whole-run, --zip reader and code-page fuzz
targets (fuzz/corpus/wholerun, zipin, codepage); see each target's header
for the input's layout.  Run once; the seeds are committed, and fuzz/run
starts from them."""
import io, os, struct, sys, zipfile, zlib

here = os.path.dirname(os.path.abspath(__file__))
# Archives that show readers one thing and a walk another, and the CRC table.
sys.path.insert(0, os.path.join(here, "..", "tests", "interop"))
import parity  # noqa: E402
corpus = os.path.join(here, "corpus")
PASSWORD = b"fuzz"


TABLE = parity.TABLE


def seal(plain, password, check):
    """Traditional ZIP encryption, behind a 12-byte header ending in `check`."""
    keys = [0x12345678, 0x23456789, 0x34567890]

    def update(b):
        keys[0] = TABLE[(keys[0] ^ b) & 0xFF] ^ (keys[0] >> 8)
        keys[1] = (keys[1] + (keys[0] & 0xFF)) & 0xFFFFFFFF
        keys[1] = (keys[1] * 134775813 + 1) & 0xFFFFFFFF
        keys[2] = TABLE[(keys[2] ^ (keys[1] >> 24)) & 0xFF] ^ (keys[2] >> 8)

    for b in password:
        update(b)
    out = bytearray()
    for b in bytes(range(11)) + bytes([check]) + plain:
        t = (keys[2] | 2) & 0xFFFF
        out.append(b ^ (((t * (t ^ 1)) >> 8) & 0xFF))
        update(b)
    return bytes(out)


def archive(entries):
    """entries: (name, data, method, encrypted, streamed); offsets from 0."""
    out, central = b"", b""
    for name, data, method, encrypted, streamed in entries:
        crc = zlib.crc32(data)
        body = data
        if method == 8:
            c = zlib.compressobj(9, zlib.DEFLATED, -15)
            body = c.compress(data) + c.flush()
        flags = (1 if encrypted else 0) | (8 if streamed else 0)
        if encrypted:
            body = seal(body, PASSWORD, (0x6B if streamed else crc >> 24))
        offset = len(out)
        # The stub steps by the local header's sizes: a streamed entry has
        # them there too (as mksfx writes it), and the descriptor after.
        sizes = (crc, len(body), len(data))
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, 0x6B2E, 0x5A8F,
                           *sizes, len(name), 0) + name + body
        if streamed:
            out += struct.pack("<IIII", 0x08074B50, crc, len(body), len(data))
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flags, method, 0x6B2E,
                               0x5A8F, crc, len(body), len(data), len(name), 0, 0, 0, 0, 0,
                               offset) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central),
                      len(out), 0)
    return out + central + end


def strings(folder=b"", command=b"", message=b"", caption=b"", info=b""):
    return b"".join(s + b"\0" for s in (folder, command, message, caption, info))


def whole(layout=0, flags=0, user=0x20, tail=0, answers=0, passwords=0, disks=0,
          block=None, cuts=(0, 0, 0), wrong_labels=0, zip_bytes=b""):
    block = strings() if block is None else block
    head = struct.pack("<BIBBIBBHHHHB", layout, flags, user, tail, answers, passwords, disks,
                       len(block), *cuts, wrong_labels)
    assert len(head) == 22
    return head + block + zip_bytes


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


text = b" ".join(b"word%d" % (i % 37) for i in range(700))
plain = archive([(b"readme.txt", b"hello\r\n", 0, False, False),
                 (b"docs/", b"", 0, False, False),
                 (b"docs/text.txt", text, 8, False, False),
                 (b"docs/streamed.txt", text[:900], 8, False, True)])
secret = archive([(b"a.txt", b"secret one", 0, True, False),
                  (b"sub/b.txt", text[:2000], 8, True, True)])
dbcs = archive([("\u8868\u793a/\u30c6.txt".encode("cp932"), b"x" * 40, 0, False, False)])
hostile = archive([(b"..\\escape.txt", b"no", 0, False, False),
                   (b"C:\\abs.txt", b"no", 0, False, False),
                   (b"ok\\..\\..\\up.txt", b"no", 0, False, False)])

W = os.path.join(corpus, "wholerun")
YES, NO, CANCEL, RETRY, IGNORE = 6, 7, 2, 4, 5
write(W, "plain-one-unzip", whole(zip_bytes=plain, block=strings(info=b"info")))
write(W, "plain-twice-overwrite-yes-no-cancel",
      whole(user=0x40, answers=YES | NO << 4 | CANCEL << 8, zip_bytes=plain,
            block=strings(message=b"Go on?"), flags=0x80000))
write(W, "encrypted-wrong-then-right",
      whole(flags=0x100, passwords=2 | 1 << 2, user=0x40, zip_bytes=secret,
            block=strings(caption=b"Caption"), layout=64))
write(W, "encrypted-cancel", whole(flags=0x100, passwords=3, zip_bytes=secret))
write(W, "auto-with-command",
      whole(flags=0x200 | 0x10000, tail=2, zip_bytes=plain,
            block=strings(b"C:\\out", b"readme.txt\x1f-p")))
write(W, "dbcs-names-932", whole(user=0x21, zip_bytes=dbcs))
write(W, "hostile-names", whole(zip_bytes=hostile))
write(W, "spanned-exe-parts",
      whole(layout=3, cuts=(300, 1100, 0), zip_bytes=plain, disks=0))
write(W, "spanned-zip-parts-wrong-label-retry-ignore",
      whole(layout=1, cuts=(200, 0, 0), wrong_labels=2, answers=RETRY | IGNORE << 4,
            zip_bytes=plain))
write(W, "spanned-encrypted-disk-left-then-next",
      whole(layout=3, flags=0x100, passwords=1, cuts=(150, 0, 0), disks=1, zip_bytes=secret))
write(W, "info-tail", whole(tail=1, zip_bytes=plain, block=strings(info=b"About")))
write(W, "bad-stub-crc", whole(layout=8, zip_bytes=plain))
# The parity shapes, after a stub without header strings (the archive
# starts at 512).
for name, shape in parity.SHAPES.items():
    write(W, "parity-" + name, whole(layout=32, zip_bytes=shape(512)))

Z = os.path.join(corpus, "zipin")
write(Z, "plain", b"\0" + plain)
write(Z, "encrypted-streamed", b"\0" + secret)
write(Z, "dbcs-932", b"\x01" + dbcs)
buf = io.BytesIO()
with zipfile.ZipFile(buf, "w") as z:
    z.writestr("caf\u00e9/na\u00efve.txt", b"utf-8 name")
    z.writestr("\u0394\u03b5\u03bb\u03c4\u03b1.txt", b"greek")
write(Z, "utf8-names-1253", b"\x08" + buf.getvalue())
# Bit 4 writes the names in UTF-8: the marked names, and unmarked ones read
# in the page (932's pairs).
write(Z, "utf8-names-written-utf8", b"\x10" + buf.getvalue())
write(Z, "dbcs-932-written-utf8", b"\x11" + dbcs)
write(Z, "prefix-offsets", b"\0" + b"MZ" + b"\0" * 62 + plain)

C = os.path.join(corpus, "codepage")
for i, (page, name) in enumerate([(0, "caf\u00e9.txt"), (1, "\u8868\u793a.txt"),
                                  (2, "\u4e2d\u6587.txt"), (3, "\ud55c\uae00.txt"),
                                  (4, "\u7e41\u9ad4.txt"), (13, "Vi\u1ec7t.txt"),
                                  (5, "\u0e44\u0e17\u0e22.txt")]):
    write(C, "utf8-%d" % i, bytes([page]) + name.encode("utf-8"))
write(C, "raw-932-lead-at-end", b"\x01abc\x81")
write(C, "raw-936-pairs", b"\x02\xd6\xd0\xce\xc4")

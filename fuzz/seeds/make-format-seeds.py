#!/usr/bin/env python3
"""Writes the small valid inputs the text and record targets start from, so
the fuzzer begins inside each format rather than at its first check. Every
file is built here from the format's layout, byte by byte. Run from
anywhere; the files are kept in the tree, rerun only to change them."""
import gzip
import os
import shutil
import struct
import subprocess
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def target(name, files):
    d = os.path.join(HERE, name)
    os.makedirs(d, exist_ok=True)
    for fname, data in files.items():
        if isinstance(data, str):
            data = data.encode("utf-8")
        with open(os.path.join(d, fname), "wb") as f:
            f.write(data)


# ---- descramble: n plain bytes XOR a repeating 8-byte key, then two check bytes.
KEY = bytes(p ^ (0x11 * (i + 1)) for i, p in enumerate([0x35, 0xA8, 0x6C, 0xF1, 0x0B, 0x92, 0x4E, 0xD7]))


def scramble(plain):
    check = 0xA5
    out = bytearray()
    for i, b in enumerate(plain):
        check ^= b
        out.append(b ^ KEY[i & 7])
    return bytes(out) + bytes([check ^ 0x3C, check ^ 0xE7])


target("descramble", {
    "empty": scramble(b""),
    "one": scramble(b"x"),
    "key_length": scramble(b"12345678"),
    "text": scramble(b"user=alice\npassword=s3cret\n"),
    "binary": scramble(bytes(range(256))),
    "bad_trailer": scramble(b"abcdefghij")[:-1] + b"\x00",
})


# ---- settings_record: the 152-byte settings record, little-endian at fixed offsets.
DEFAULTS = [  # (offset, struct format, default value)
    (0, "B", 0), (1, "B", 0), (2, "B", 1), (3, "B", 1), (4, "I", 3), (8, "I", 1), (12, "I", 0),
    (16, "H", 0), (18, "H", 1), (20, "H", 0), (22, "H", 0), (24, "H", 3), (26, "H", 2), (28, "H", 4),
    (36, "B", 0), (40, "B", 1), (41, "B", 1), (44, "B", 1), (45, "B", 1), (46, "B", 1),
    (50, "H", 0), (52, "H", 1), (56, "H", 6), (58, "B", 1), (63, "B", 1), (64, "B", 0),
    (66, "H", 0), (68, "H", 2), (72, "H", 120), (74, "h", -2), (76, "H", 2), (78, "H", 1),
    (84, "I", 307200), (88, "I", 50), (92, "I", 8), (96, "B", 1), (97, "B", 1), (100, "H", 0),
    (116, "I", 4), (120, "B", 1), (132, "B", 1), (134, "B", 1),
    (136, "I", 20000), (140, "I", 30), (144, "I", 1700000000),
]


def settings(**changes):
    b = bytearray(152)
    for off, fmt, v in DEFAULTS:
        struct.pack_into("<" + fmt, b, off, changes.get(str(off), v))
    return bytes(b)


target("settings_record", {
    "defaults": settings(),
    # Every clamped field at the top of its range.
    "high_edges": settings(**{"8": 4, "16": 3, "18": 6, "20": 1, "22": 20, "24": 4, "26": 5, "28": 5,
                              "56": 10, "64": 1, "66": 1, "68": 3, "72": 280, "74": 0x7FFF, "76": 3,
                              "78": 3, "84": 64 * 1024 * 1024, "88": 80, "92": 10, "100": 2, "140": 3650}),
    "low_edges": settings(**{"8": 1, "56": 6, "72": 0, "74": -2, "76": 1, "78": 1, "84": 102400,
                             "88": 30, "92": 1, "140": 1}),
    # Each field used as an index or divisor one step outside its range.
    "out_of_range": settings(**{"8": 5, "16": 4, "26": 6, "56": 11, "72": 300, "74": -3, "76": 0,
                                "78": 4, "84": 102399, "88": 51, "92": 0, "140": 0}),
    "pdv_not_multiple": settings(**{"72": 121, "56": 5, "84": 64 * 1024 * 1024 + 1}),
    "old_version": settings(**{"116": 3}),
})


# ---- records: a list of values, each a 32-bit little-endian length and its bytes.
def rec(payload):
    return struct.pack("<I", len(payload)) + payload


one_of_each = (rec("Grüße".encode("utf-16-le")) + rec(b"plain") + rec(struct.pack("<i", -7)) +
               rec(struct.pack("<q", 1 << 40)) + rec(b"\x01") + rec(bytes(range(20))))
target("records", {
    "one_of_each": one_of_each,
    "twice": one_of_each + one_of_each,
    "empty_values": rec(b"") * 6,
    "odd_string": rec(b"abc") + rec(b"x") + rec(b"\x00\x00") + rec(b"\x00") + rec(b"\x00\x01") + rec(b""),
    "cut_short": one_of_each + struct.pack("<I", 100) + b"short",
})


# ---- record_store_chunks: up to eight stored chunk values, each given to the
# target as a 16-bit length and its bytes; a chunk is a 24-byte header (magic,
# unused, record length, this chunk's length, chunk count) and its data.
MAGIC = 0x00010E5D


def chunk(total, data, count):
    return struct.pack("<IIIII4x", MAGIC, 0, total, len(data), count) + data


def values(*vs):
    return b"".join(struct.pack("<H", len(v)) + v for v in vs)


big = bytes((i * 7) & 0xFF for i in range(4000 + 123))
target("record_store_chunks", {
    "single": values(chunk(5, b"hello", 1)),
    "empty_record": values(chunk(0, b"", 1)),
    "two_chunks": values(chunk(len(big), big[:4000], 2), chunk(len(big), big[4000:], 2)),
    "count_mismatch": values(chunk(len(big), big[:4000], 2), chunk(len(big), big[4000:], 3)),
    "missing_chunk": values(chunk(8000, big[:4000], 2)),
})


# ---- profile_file: a mode byte (bit 0 guarded, bit 1 ":" separator) then the file.
def guarded_line(key, value, sep=b"="):
    check = 0
    for b in value:
        check ^= b
    if check == 0x0A:
        check = 11
    return key + sep + struct.pack("<I", len(value))[:3] + value + bytes([check]) + b"u\n"


target("profile_file", {
    "plain_ini": b"\x00" + b"; settings\n[net]\nproxy=10.0.0.1:8080\r\nport = 80\n\n  [ui]\nskin=2\nnoseparator\n",
    "descriptor": b"\x02" + b"MIDlet-Name: Game\nMIDlet-Jar-URL: http://a.b/g.jar\nMIDlet-Jar-Size: 1234\n",
    "guarded": b"\x01" + guarded_line(b"[net]proxy", b"10.0.0.1") + guarded_line(b"proxy", b"line1\nline2") +
               guarded_line(b"empty", b""),
    "guarded_colon": b"\x03" + guarded_line(b"MIDlet-Jar-URL", b"http://a.b/g.jar", b":") +
                     guarded_line(b"bin", bytes(range(32)), b":"),
    "guarded_damaged": b"\x01" + guarded_line(b"a", b"one") + b"b=\x05\x00\x00abc",
})


# ---- cookies: selector 'F' and a cookie file (nine tab-separated fields), or
# "url\nSet-Cookie value" items separated by NUL.
cookie_file = ("# cookies\n"
               "a.example\t1\t/\t0\t0\t4102444800\t1\tsid\tabc123\n"
               ".example.org\t0\t/shop\t1\t1\t4102444800\t2\tcart\t3 items\n"
               "old.example\t1\t/\t0\t0\t1000\t3\tgone\tx\n"
               "bad\tfields\n")
target("cookies", {
    "file": "F" + cookie_file,
    "set_and_ask": "S" + "\0".join([
        "http://www.example.com/a/b\nsid=1; Path=/; Domain=example.com; Expires=Wed, 09 Jun 2100 10:18:14 GMT",
        "https://www.example.com/\nsecure=yes; Secure; HttpOnly; Max-Age=3600",
        "http://www.example.com/a/\nsid=2; Path=/a",
        "http://example.com/\ndel=; Expires=Thu, 01 Jan 1970 00:00:00 GMT",
        "http://www.example.com/a/b/c\n"]),
    "dates": "S" + "\0".join([
        "http://h.test/\na=1; expires=Sunday, 06-Nov-94 08:49:37 GMT",
        "http://h.test/\nb=2; expires=Sun Nov  6 08:49:37 1994",
        "http://h.test/\nc=3; expires=Tue, 31-Dec-2999 23:59:59 GMT",
        "http://h.test/\nd=4; max-age=-1"]),
})


# ---- http_head: response heads as the transport feeds them.
target("http_head", {
    "ok": "HTTP/1.1 200 OK\r\nContent-Type: text/vnd.wap.wml; charset=UTF-8\r\nContent-Length: 42\r\n"
          "Set-Cookie: a=1; Path=/\r\nSet-Cookie: b=2\r\nX-Other: y\r\n\r\n",
    "redirect": "HTTP/1.1 302 Found\r\nLocation:  /über/ziel?q=a b \r\nContent-Length: 0\r\n\r\n",
    "continue": "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 206 Partial Content\r\nContent-Range: bytes 0-99/1000\r\n"
                "Transfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n\r\n",
    "download": b"HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=\"%E6%96%87.jar\"\r\n"
                b"Content-Disposition: attachment; filename=\"\xce\xc4\xbc\xfe.txt\"\r\n\r\n",
    "bad_length": "HTTP/1.1 200 OK\r\nContent-Length: 12, 13\r\n\r\n",
    "folded": "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n continued\r\nServer : x\r\n",
})


# ---- wire_codec: protobuf-style messages. Field numbers and types follow the
# target's Tree (1 double, 2 float, 3 int64, 5 int32, 7 fixed32, 8 bool,
# 9 string, 10 group, 11 Leaf, 12 bytes, 17 sint32, 19 repeated Tree) and
# Leaf (1 sint64, 2 repeated string).
def varint(n):
    n &= (1 << 64) - 1
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def key(num, wt):
    return varint(num << 3 | wt)


def ld(num, payload):
    return key(num, 2) + varint(len(payload)) + payload


def zz(n):
    return (n << 1) ^ (n >> 63)


leaf = key(1, 0) + varint(zz(-12345)) + ld(2, b"one") + ld(2, "zwei".encode())
tree = (key(1, 1) + struct.pack("<d", 3.25) + key(2, 5) + struct.pack("<f", -1.5) + key(3, 0) + varint(-5) +
        key(5, 0) + varint(300) + key(7, 5) + struct.pack("<I", 0xDEADBEEF) + key(8, 0) + varint(1) +
        ld(9, "héllo".encode()) + ld(11, leaf) + ld(12, bytes(range(10))) + key(17, 0) + varint(zz(-2)))
kid = key(5, 0) + varint(1) + ld(19, key(5, 0) + varint(2))
target("wire_codec", {
    "every_field": tree,
    "nested_kids": tree + ld(19, kid) + ld(19, kid),
    "unknown_fields": key(40, 0) + varint(7) + key(41, 1) + b"\0" * 8 + ld(42, b"skip") + key(43, 5) + b"1234" + tree,
    "group_and_zero_tag": key(10, 3) + key(5, 0) + varint(9) + b"\x00" + tree,
    "wrong_wire_type": key(9, 0) + varint(5) + key(11, 5) + b"abcd" + tree,
    "deep": (lambda d: [d := ld(19, d) for _ in range(40)][-1])(key(5, 0) + varint(1)),
})


# ---- gzip: a read-size byte, then a gzip body.
text = b"<wml><card id='a'><p>" + b"hello gzip " * 40 + b"</p></card></wml>"


def member(data, mtime=0, name=None, extra=None, comment=None, hcrc=False):
    flags = (4 if extra else 0) | (8 if name else 0) | (16 if comment else 0) | (2 if hcrc else 0)
    head = b"\x1f\x8b\x08" + bytes([flags]) + struct.pack("<I", mtime) + b"\x00\x03"
    if extra:
        head += struct.pack("<H", len(extra)) + extra
    if name:
        head += name + b"\0"
    if comment:
        head += comment + b"\0"
    if hcrc:
        head += struct.pack("<H", zlib.crc32(head) & 0xFFFF)
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    body = c.compress(data) + c.flush()
    return head + body + struct.pack("<II", zlib.crc32(data), len(data) & 0xFFFFFFFF)


stored = zlib.compressobj(0, zlib.DEFLATED, -15)
stored_body = stored.compress(b"stored block") + stored.flush()
target("gzip", {
    "plain": b"\x00" + gzip.compress(text, mtime=0),
    "small_reads": b"\x03" + member(text),
    "header_fields": b"\x10" + member(b"with header fields", 1234, b"page.wml", b"AB\x02\x00xy", b"note", True),
    "stored": b"\x01" + b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff" + stored_body +
              struct.pack("<II", zlib.crc32(b"stored block"), 12),
    "two_members": b"\x07" + member(b"first ") + member(b"second"),
    "empty": b"\x00" + member(b""),
    "truncated": b"\x05" + member(text)[:40],
})


# ---- url: a base address, a line feed, then a link resolved against it.
target("url", {
    "relative": "http://www.example.com:8080/a/b/c.wml?x=1#top\n../d/./e.wml?y=2#frag",
    "absolute_link": "https://user:pw@host.example/path/\nhttp://other.example/",
    "scheme_relative": "http://a.b/c\n//cdn.example/x.png",
    "query_only": "http://a.b/dir/page?old\n?new=1",
    "ipv4_port": "http://127.0.0.1:65535/\n/root",
    "bad_host": "http://exa mple.com:99999/\nx",
    "wtai": "wtai://wp/mc;5550100\n#card2",
    "unicode": "http://bücher.example/straße?q=ü\n%7Euser/ä",
})


# ---- url_pieces: an address as text.
target("url_pieces", {
    "query": "http://a.b/dir/file.jar?name=%E6%96%87&empty=&flag&x=1+2",
    "file_name": "http://host/path/to/My%20Game.JAD;jsessionid=1?dl=1#frag",
    "no_leaf": "http://host/dir/",
    "dot_names": "http://host/../.hidden",
    "fields": "a>b>>c>\\>d",
    "escapes": "%41%zz%%00%e4%b8%ad 100%",
})


# ---- color: colour values and Content-Range header values.
target("color", {
    "hex6": "#1a2B3c",
    "hex3": "#fc0",
    "name": "Navy",
    "rgb": "rgb(255, 128, 0)",
    "bare_hex": "ff00ff",
    "range": "bytes 100-199/1000",
    "range_star": "bytes */1000",
})


# ---- codepage: UTF-8 and GBK text, and raw UTF-16.
target("codepage", {
    "utf8": "Grüße, 世界! 😀 end".encode("utf-8"),
    "gbk": "中文网页，欢迎光临".encode("gbk"),
    "mixed_bad": "ok ".encode() + b"\xe4\xb8" + b" \xff\xfe \x81\x30 " + "末".encode("gbk"),
    "utf16": "Hi 中 \U0001F600".encode("utf-16-le") + b"\x00\xd8",  # ends in a lone high surrogate
})


# ---- bmp_decoder: one image in each depth and header the reader takes,
# written by ImageMagick when it is there (as a reference encoder), plus
# hand-made ones for the forms it does not write.
def bmp(width, height, bpp, rows, palette=b"", header=40, compression=0, masks=b""):
    if header == 12:
        info = struct.pack("<IHHHH", 12, width, height & 0xFFFF, 1, bpp)
    else:
        info = struct.pack("<IiiHHIIiiII", header, width, height, 1, bpp, compression, len(rows), 2835, 2835,
                           len(palette) // 4 if palette else 0, 0)
        info += masks + b"\0" * (header - 40 - len(masks))
    off = 14 + len(info) + len(palette)
    return b"BM" + struct.pack("<IHHI", off + len(rows), 0, 0, off) + info + palette + rows


bmps = {
    "core_24": bmp(2, 2, 24, b"\x00\x00\xff\x00\xff\x00\x00\x00" + b"\xff\x00\x00\xff\xff\xff\x00\x00", header=12),
    "info_1bit_topdown": bmp(9, -2, 1, b"\xaa\x80\x00\x00\x55\x00\x00\x00", palette=b"\0\0\0\0\xff\xff\xff\0"),
    "info_4bit": bmp(3, 1, 4, b"\x12\x30\x00\x00", palette=b"\0\0\xff\0\0\xff\0\0\xff\0\0\0\x10\x20\x30\0"),
    "bitfields_565": bmp(2, 1, 16, b"\x1f\x00\xe0\x07", compression=3, masks=struct.pack("<III", 0xF800, 0x07E0, 0x001F)),
    "v5_32": bmp(1, 1, 32, b"\x10\x20\x30\xff", header=124, compression=3,
                 masks=struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, 0xFF000000)),
}
if shutil.which("convert"):
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        for name, args in {"im_8bit.bmp": ["-colors", "16", "-type", "Palette", "BMP3:"],
                           "im_24bit.bmp": ["-type", "TrueColor", "BMP3:"],
                           "im_32bit_alpha.bmp": ["-alpha", "set", "-channel", "A", "-evaluate", "set", "50%",
                                                  "+channel", "BMP:"]}.items():
            out = os.path.join(tmp, name)
            subprocess.run(["convert", "-size", "5x3", "gradient:red-blue"] + args[:-1] + [args[-1] + out],
                           check=True)
            with open(out, "rb") as f:
                bmps[name] = f.read()
target("bmp_decoder", bmps)

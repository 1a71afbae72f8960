#!/usr/bin/env python3
"""A test double of the browser's own service, written from the protocol's tables.

Listens on 127.0.0.1 (port 0 unless --port) and writes the chosen port to --port-file.
Every exchange is checked against the protocol; what the double found is saved as
<dir>/rec-NNNN.txt, one "name<TAB>value" line each (values percent-encoded), the first
lines being "kind", "ok" (1 or 0) and "error". Answers come from fixtures the test puts
in <dir>/canned/<name>. Standard library only, except the resource server, which uses
python3-protobuf with classes compiled by protoc from tests/fixtures/service/service.proto.
One thread per connection; every wait is bounded.

Paths:
  POST /stats?dataver=m8   statistics recorder: DSN|stamp|scrambled <sync> document
  POST /res/NAME           resource server: 5B 00 01 C6 + 12 zero bytes, then a scrambled
                           MPBRequest; answers 5C .. C8 + 12 bytes and the MPBResponse whose
                           text form is canned/res_NAME (canned/res_NAME.head replaces the 16
                           header bytes, canned/res_NAME.status the status code)
  POST /assign/NAME        assignment server: one line "<assign .../>" with its attributes in
                           the protocol's order; answers the "name=value" lines of
                           canned/assign_NAME as (U name, U value) pairs (U: 16-bit big-endian
                           byte count, UTF-8), canned/assign_NAME.headers as response headers,
                           canned/assign_NAME.status as the status (200)
  GET /phone/NAME          phone-number server: the same from canned/phone_NAME
  POST /proxy/NAME         proxy server: decodes the proxied-request packet by the tag table
                           (unknown tags, items out of order, missing items and counts past
                           the end are refused) and answers canned/proxy_NAME, by default a
                           minimal answer: no meta pairs, no head records, a one-text page;
                           canned/proxy_NAME.K answers the K-th request to NAME (from 1) in
                           its place, canned/proxy_NAME.status sets the status, and
                           canned/proxy_NAME.cut sends only that many bytes of the answer
                           while announcing all of them
  POST /upload/NAME?sn=..&session=..&boundary=-----Ajzlizbchdz&seq=N&end=0|1
                           upload server: keeps each chunk by session and number and answers
                           "upload_rst: 0" (the numbers listed in canned/upload_NAME.refuse
                           get "upload_rst: 1"); at end=1 every earlier number must have been
                           acknowledged already; the chunks are joined by number and taken
                           apart by the chunk table into files, recorded with their SHA-256;
                           a number listed in canned/upload_NAME.drop is read up to half its
                           body and the connection is then closed without an answer
                           (recorded with "dropped" 1 and the bytes read)
  POST /update/NAME        update server: one "<req_update .../>" element whose attributes
                           are the request fields in order, URL-encoded (recorded whole as
                           "body"); answers a 16-bit count and the UTF-8 text of
                           canned/update_NAME
  "POST server=H-P" and "POST cmd=noop" (the HTTPS channel's requests, which arrive through
                           a tunnel on one connection): each is recorded in order as kind
                           "channel" and answered with an empty 200; the connection stays open
"""
import hashlib
import json
import os
import re
import struct
import sys
import threading
import urllib.parse
import xml.etree.ElementTree as ET

from peer_common import argument_parser, serve_forever, write_atomic

MAX_HEAD = 65536
MAX_BODY = 4 * 1024 * 1024
HERE = os.path.dirname(os.path.abspath(__file__))


class Scrambler:
    def __init__(self, path):
        with open(path) as f:
            c = json.load(f)
        self.key = bytes(c["scramble_key"])
        self.start = c["check_start"]
        self.trailer = c["trailer"]

    def scramble(self, plain):
        check = self.start
        out = bytearray()
        for i, b in enumerate(plain):
            check ^= b
            out.append(b ^ self.key[i & 7])
        out.append(check ^ self.trailer[0])
        out.append(check ^ self.trailer[1])
        return bytes(out)

    def descramble(self, block):
        """The plain bytes, or None when the block is short or its trailer is wrong."""
        if len(block) < 2:
            return None
        check = self.start
        out = bytearray()
        for i, b in enumerate(block[:-2]):
            p = b ^ self.key[i & 7]
            check ^= p
            out.append(p)
        if block[-2] != check ^ self.trailer[0] or block[-1] != check ^ self.trailer[1]:
            return None
        return bytes(out)


class Reject(Exception):
    pass


class Dropped(Exception):
    """The double closed the connection part way through a request's body."""
    def __init__(self, kind, fields):
        super().__init__(kind)
        self.kind, self.fields = kind, fields


class Server:
    def __init__(self, directory, scrambler):
        self.dir = directory
        self.scrambler = scrambler
        self.count = 0
        self.lock = threading.Lock()
        self.proxy_counts = {}
        self.uploads = {}
        os.makedirs(os.path.join(directory, "canned"), exist_ok=True)

    def record(self, kind, fields, error=None):
        with self.lock:
            self.count += 1
            n = self.count
        lines = ["kind\t" + kind, "ok\t" + ("0" if error else "1"), "error\t" + q(error or "")]
        lines += ["%s\t%s" % (k, q(v)) for k, v in fields]
        write_atomic(os.path.join(self.dir, "rec-%04d.txt" % n), "\n".join(lines) + "\n")

    def canned(self, name, default=None):
        path = os.path.join(self.dir, "canned", name)
        if not os.path.exists(path):
            return default
        with open(path, "rb") as f:
            return f.read()


def q(v):
    if isinstance(v, bytes):
        return urllib.parse.quote_from_bytes(v, safe="")
    return urllib.parse.quote(str(v), safe="")


def read_request(conn, data=b"", cut=None):
    """cut(target, length), when given, may name a number of body bytes after which
    the request is dropped: they are read and Dropped is raised."""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return None
        data += chunk
        if len(data) > MAX_HEAD:
            return None
    head, rest = data.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    parts = lines[0].split(" ")
    if len(parts) != 3:
        raise Reject("bad request line %r" % lines[0])
    headers = {}
    for line in lines[1:]:
        name, sep, value = line.partition(":")
        if not sep or name != name.strip():
            raise Reject("bad header line %r" % line)
        headers[name.lower()] = value.strip()
    length = int(headers.get("content-length", "0"))
    if length < 0 or length > MAX_BODY:
        raise Reject("content length %d" % length)
    drop = cut(parts[1], length) if cut else None
    if drop is not None:
        while len(rest) < drop[0]:
            chunk = conn.recv(65536)
            if not chunk:
                break
            rest += chunk
        raise Dropped(drop[1], drop[2] + [("received", min(len(rest), drop[0]))])
    while len(rest) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        rest += chunk
    if len(rest) < length:
        raise Reject("body has %d of %d bytes" % (len(rest), length))
    return parts[0], parts[1], headers, rest[:length], rest[length:]


def response(code, body=b"", headers=()):
    text = "HTTP/1.1 %d %s\r\n" % (code, "OK" if code == 200 else "Status")
    for h in headers:
        text += h + "\r\n"
    text += "Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body)
    return text.encode("latin-1") + body


# ---- statistics recorder ----

SYNC_COUNTERS = ["m_distime", "m_phonetime", "m_gprstime", "telcount", "smscount",
                 "m_wapcontime", "m_waploadtime", "m_wapcount"]
SYNC_PARAMS = ["sn", "m_cua", "m_ver", "m_bid", "m_pfid", "m_bseq", "m_ch", "m_ss", "m_imei",
               "m_dn", "m_ssid1"]


def in_order(names, allowed):
    """True when names is a subsequence of allowed (each at most once, in that order)."""
    it = iter(allowed)
    return all(any(n == a for a in it) for n in names)


def handle_stats(server, method, target, headers, body):
    fields = []
    url = urllib.parse.urlsplit(target)
    if method != "POST" or url.query != "dataver=m8":
        raise Reject("expected POST with ?dataver=m8, got %s %s" % (method, target))
    dsn, sep1, rest = body.partition(b"|")
    stamp, sep2, blob = rest.partition(b"|")
    if not sep1 or not sep2:
        raise Reject("body is not DSN|stamp|document")
    if not re.fullmatch(rb"\d{14}", stamp):
        raise Reject("time stamp %r" % stamp)
    fields += [("dsn", dsn.decode("utf-8")), ("stamp", stamp.decode())]
    xml = server.scrambler.descramble(blob)
    if xml is None:
        raise Reject("scrambler trailer does not match")
    fields.append(("xml", xml.decode("utf-8")))
    root = ET.fromstring(xml)  # a raw '<' or '&' in a host fails here
    if root.tag != "sync":
        raise Reject("root element %s" % root.tag)
    names = re.findall(rb' ([a-z_0-9]+)="', xml.split(b">", 1)[0])
    names = [n.decode() for n in names]
    if names[:len(SYNC_COUNTERS) + 1] != SYNC_COUNTERS + ["m_servertime"]:
        raise Reject("counter attributes %s" % names)
    for n in SYNC_COUNTERS:
        if not re.fullmatch(r"-?\d+", root.get(n)):
            raise Reject("%s is not a number" % n)
    params = names[len(SYNC_COUNTERS) + 1:]
    if not in_order(params, SYNC_PARAMS):
        raise Reject("parameter attributes out of order: %s" % params)
    for n in names:
        fields.append(("attr." + n, root.get(n)))
    kids = list(root)
    if [k.tag for k in kids] != ["f", "as"]:
        raise Reject("children %s" % [k.tag for k in kids])
    for group, prefix in ((kids[0], "host."), (kids[1], "feature.")):
        for nv in group:
            n, v = nv.find("n"), nv.find("v")
            if nv.tag != "nv" or n is None or v is None or not re.fullmatch(r"\d+", v.text or ""):
                raise Reject("bad <nv> entry")
            fields.append((prefix + (n.text or ""), v.text))
    return fields, response(200, b"ok")


# ---- resource server ----

PB = None


def load_protobuf(directory):
    """Compiles the test .proto with protoc and imports it; None when that is not possible."""
    global PB
    try:
        import subprocess
        out = os.path.join(directory, "py")
        os.makedirs(out, exist_ok=True)
        fixtures = os.path.join(os.path.dirname(HERE), "fixtures", "service")
        subprocess.run(["protoc", "--python_out=" + out, "-I" + fixtures,
                        os.path.join(fixtures, "service.proto")], check=True, timeout=60)
        sys.path.insert(0, out)
        import service_pb2
        PB = service_pb2
    except Exception as e:
        print("service_double: no protobuf: %r" % e, file=sys.stderr)


def handle_res(server, method, target, headers, body):
    if PB is None:
        raise Reject("python3-protobuf or protoc is missing")
    from google.protobuf import text_format
    name = urllib.parse.urlsplit(target).path[len("/res/"):]
    if method != "POST":
        raise Reject("expected POST, got %s" % method)
    if body[:16] != bytes([0x5B, 0x00, 0x01, 0xC6]) + bytes(12):
        raise Reject("request header %s" % body[:16].hex())
    plain = server.scrambler.descramble(body[16:])
    if plain is None:
        raise Reject("scrambler trailer does not match")
    req = PB.MPBRequest()
    req.ParseFromString(plain)
    for f in ("pack_info", "mobile_info", "ext_param", "pop_flag", "lbs_info", "gps_info"):
        if not req.HasField(f):
            raise Reject("singular field %s missing" % f)
    if not req.pack_info.IsInitialized() or not req.lbs_info.IsInitialized() or not req.gps_info.IsInitialized():
        raise Reject("a required field is missing")
    fields = [("site", name)]
    for f in ("sn", "fr", "ver", "bid", "pfid", "bseq", "ch"):
        fields.append(("pack." + f, getattr(req.pack_info, f)))
    for f in ("imei", "ua", "width", "height", "imsi", "sms_no"):
        fields.append(("mobile." + f, getattr(req.mobile_info, f)))
    fields += [("ext_param", req.ext_param), ("pop_flag", req.pop_flag)]
    for kv in req.res_state:
        fields.append(("res", "%s=%s" % (kv.key, kv.value)))
    resp = PB.MPBResponse()
    text = server.canned("res_" + name, b"")
    text_format.Parse(text.decode("utf-8"), resp)
    head = server.canned("res_%s.head" % name, bytes([0x5C, 1, 2, 0xC8]) + bytes(range(12)))
    status = int(server.canned("res_%s.status" % name, b"200"))
    return fields, response(status, head + resp.SerializeToString())


# ---- assignment and phone-number servers ----

ASSIGN_ATTRS = ["last_server", "reassign", "newserver", "sn", "useragent", "platform", "version", "m_bid",
                "m_pfid", "m_bseq", "m_ch", "m_ss", "m_imei", "m_dn", "m_ssid1", "netname"]


def u_string(text):
    b = text.encode("utf-8")
    return struct.pack(">H", len(b)) + b


def pairs_answer(server, name):
    """The canned pairs, headers and status of an answer."""
    lines = (server.canned(name, b"") or b"").decode("utf-8").splitlines()
    body = b""
    for line in lines:
        k, sep, v = line.partition("=")
        if sep:
            body += u_string(k) + u_string(v)
    headers = [h for h in (server.canned(name + ".headers", b"") or b"").decode().splitlines() if h]
    status = int(server.canned(name + ".status", b"200"))
    return response(status, body, headers)


def handle_assign(server, method, target, headers, body):
    name = urllib.parse.urlsplit(target).path[len("/assign/"):]
    if method != "POST":
        raise Reject("expected POST, got %s" % method)
    if b"\n" in body or not body.startswith(b"<assign ") or not body.endswith(b"/>"):
        raise Reject("not one <assign .../> line: %r" % body[:200])
    root = ET.fromstring(body)  # raw '<', '&' or '"' in a value fails here
    names = [n.decode() for n in re.findall(rb' ([a-z_0-9]+)="', body)]
    if not in_order(names, ASSIGN_ATTRS) or len(set(names)) != len(names):
        raise Reject("attributes out of order or unknown: %s" % names)
    if root.get("reassign") not in ("false", "true") or not re.fullmatch(r"\d+", root.get("newserver", "")):
        raise Reject("reassign/newserver %r %r" % (root.get("reassign"), root.get("newserver")))
    if "last_server" not in names and root.get("reassign") != "false":
        raise Reject("reassign without last_server")
    if "netname" in names and root.get("netname") != "wifi":
        raise Reject("netname %r" % root.get("netname"))
    fields = [("server", name)] + [("attr." + n, root.get(n)) for n in names]
    return fields, pairs_answer(server, "assign_" + name)


def handle_phone(server, method, target, headers, body):
    name = urllib.parse.urlsplit(target).path[len("/phone/"):]
    if method != "GET" or body:
        raise Reject("expected GET without body, got %s" % method)
    return [("server", name)], pairs_answer(server, "phone_" + name)


# ---- proxy server ----

# The packet's items in the order they are written: tag, value encoding, repeatable.
PACKET_ITEMS = [
    (0x11, "S", False), (0x12, "B", False), (0x13, "U", False), (0x15, "U", False), (0x21, "U", False),
    (0x22, "N", False), (0x23, "N", False), (0x24, "U", False), (0x25, "B", False), (0x31, "B", False),
    (0x32, "B", False), (0x33, "B", False), (0x72, "I", False), (0x34, "N", False), (0x35, "B", False),
    (0x36, "U", False), (0x41, "U", False), (0x42, "B", False), (0x43, "B", False), (0x44, "U", False),
    (0x46, "U", True), (0x47, "NU", True), (0x48, "UU", True), (0x49, "U", False), (0x4B, "U", False),
    (0x4C, "U", False), (0x53, "SV", True), (0xD1, "U", False), (0x70, "I", False), (0xD0, "S", False),
    (0xF0, "D", False), (0x71, "I", False), (0x45, "B", False), (0x14, "B", False),
]
PACKET_REQUIRED = {0x11, 0x12, 0x13, 0x22, 0x23, 0x24, 0x25, 0x31, 0x32, 0x33, 0x72, 0x35, 0x36, 0x49, 0x4B,
                   0x4C, 0x71, 0x14}
PARAM_ORDER = ["bid", "pfid", "bseq", "imei", "ch", "imsi", "smsno", "lat", "lon", "mcc", "mnc", "lac", "cid1"]


class Cursor:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise Reject("item runs past the end of the packet at %d" % self.pos)
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def counted(self):
        (n,) = struct.unpack(">H", self.take(2))
        return self.take(n)


def decode_packet(body):
    """The packet's items as (tag, value) in order; Reject when it breaks the table."""
    c = Cursor(body)
    if c.take(4) != bytes([0x04, 0x00, 0x0F, 0x01]):
        raise Reject("packet head %s" % body[:4].hex())
    index = {tag: i for i, (tag, _, _) in enumerate(PACKET_ITEMS)}
    items, last, seen, params = [], -1, set(), []
    while True:
        tag = c.take(1)[0]
        if tag not in index:
            raise Reject("unknown tag %02X at %d" % (tag, c.pos - 1))
        i = index[tag]
        _, enc, repeat = PACKET_ITEMS[i]
        if i < last or (i == last and not repeat):
            raise Reject("tag %02X out of order" % tag)
        last = i
        seen.add(tag)
        if enc == "B":
            value = c.take(1)[0]
        elif enc == "N":
            (value,) = struct.unpack(">h", c.take(2))
        elif enc == "I":
            (value,) = struct.unpack(">i", c.take(4))
        elif enc in ("S", "D"):
            value = c.counted()
            value = value.decode("latin-1") if enc == "S" else value.hex()
        elif enc == "U":
            value = c.counted().decode("utf-8")
        elif enc == "NU":
            (n,) = struct.unpack(">h", c.take(2))
            value = "%d=%s" % (n, c.counted().decode("utf-8"))
        elif enc == "UU":
            value = "%s=%s" % (c.counted().decode("utf-8"), c.counted().decode("utf-8"))
        else:  # SV: an 8-bit name, then a UTF-8 value (bseq: 8-bit as well)
            name = c.counted().decode("latin-1")
            if name not in PARAM_ORDER:
                raise Reject("unknown parameter %r" % name)
            if params and PARAM_ORDER.index(name) <= PARAM_ORDER.index(params[-1]):
                raise Reject("parameter %s out of order" % name)
            params.append(name)
            value = "%s=%s" % (name, c.counted().decode("utf-8"))
        items.append((tag, value))
        if tag == 0x14:
            break
    if c.pos != len(body):
        raise Reject("%d bytes after the end item" % (len(body) - c.pos))
    missing = PACKET_REQUIRED - seen
    if missing:
        raise Reject("items missing: %s" % sorted("%02X" % t for t in missing))
    if params[:3] != ["bid", "pfid", "bseq"] or dict(v.split("=", 1) for t, v in items if t == 0x53)["bseq"] != "09080112":
        raise Reject("bid, pfid and bseq must lead the parameters")
    if items[-1][1] != 0:
        raise Reject("end item value %r" % items[-1][1])
    return items


def minimal_answer():
    text = u_string("Hello")
    element = b"\x00" + text + b"\xe6"
    page = (struct.pack(">ii", 1, 1) + u_string("p") + struct.pack(">ii", len(element), 0) + element
            + struct.pack(">i", -1))
    return struct.pack(">i", 0) + b"\xff" + page


def handle_proxy(server, method, target, headers, body):
    url = urllib.parse.urlsplit(target)
    name = url.path[len("/proxy/"):]
    if method != "POST":
        raise Reject("expected POST, got %s" % method)
    items = decode_packet(body)
    fields = [("server", name), ("query", url.query)]
    fields += [("item.%02X" % t, v) for t, v in items]
    with server.lock:
        k = server.proxy_counts.get(name, 0) + 1
        server.proxy_counts[name] = k
    answer = server.canned("proxy_%s.%d" % (name, k))
    if answer is None:
        answer = server.canned("proxy_" + name, minimal_answer())
    status = int(server.canned("proxy_%s.status" % name, b"200"))
    cut = server.canned("proxy_%s.cut" % name)
    data = response(status, answer)
    if cut is not None:
        data = data[:len(data) - len(answer) + int(cut)]
    return fields, data


# ---- upload server ----

BOUNDARY = b"-----Ajzlizbchdz"


def split_upload(stream):
    """The files of a joined upload stream by the chunk table: [(name, bytes)]."""
    line = b"\r\n" + BOUNDARY + b"\r\n"
    if not stream.startswith(line):
        raise Reject("the stream does not open with the boundary line")
    c = Cursor(stream)
    c.pos = len(line)
    files = []
    while c.pos < len(stream):
        (total,) = struct.unpack(">H", c.take(2))
        if c.take(1) != b"\x01":
            raise Reject("file header type")
        if c.counted() != b"filename":
            raise Reject("file header without \"filename\"")
        name = c.counted()
        if total != 15 + len(name):
            raise Reject("file header length %d for a name of %d bytes" % (total, len(name)))
        end = stream.find(line, c.pos)
        if end < 0:
            raise Reject("file %r has no closing boundary" % name)
        files.append((name.decode("utf-8"), stream[c.pos:end]))
        c.pos = end + len(line)
    return files


def upload_cut(server, target, length):
    """For a chunk whose number is in canned/upload_NAME.drop: half its body, then the drop."""
    url = urllib.parse.urlsplit(target)
    if not url.path.startswith("/upload/"):
        return None
    name = url.path[len("/upload/"):]
    query = dict(urllib.parse.parse_qsl(url.query))
    seq = query.get("seq", "")
    if seq.encode() not in (server.canned("upload_%s.drop" % name, b"") or b"").split():
        return None
    return length // 2, "upload", [("server", name), ("seq", int(seq)), ("end", query.get("end", "")),
                                   ("dropped", "1"), ("size", length)]


def handle_upload(server, method, target, headers, body):
    url = urllib.parse.urlsplit(target)
    name = url.path[len("/upload/"):]
    q = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
    if method != "POST":
        raise Reject("expected POST, got %s" % method)
    keys = [k for k, _ in urllib.parse.parse_qsl(url.query, keep_blank_values=True)]
    if keys != ["sn", "session", "boundary", "seq", "end"]:
        raise Reject("query %r" % url.query)
    if q["boundary"] != BOUNDARY.decode() or q["end"] not in ("0", "1") or not q["seq"].isdigit():
        raise Reject("boundary, seq or end %r" % url.query)
    for h, v in (("pragma", "no-cache"), ("cache-control", "no-cache"), ("content-type", "application/stream")):
        if headers.get(h) != v:
            raise Reject("header %s: %r" % (h, headers.get(h)))
    seq = int(q["seq"])
    if len(body) > 10 * (1024 + seq) + 600:
        raise Reject("chunk %d of %d bytes is over its limit" % (seq, len(body)))
    refuse = (server.canned("upload_%s.refuse" % name, b"") or b"").split()
    fields = [("server", name), ("sn", q["sn"]), ("session", q["session"]), ("seq", seq), ("end", q["end"]),
              ("size", len(body))]
    if str(seq).encode() in refuse:
        fields.append(("refused", "1"))
        return fields, response(200, b"", ["upload_rst: 1"])
    with server.lock:
        chunks = server.uploads.setdefault(q["session"], {})
        chunks[seq] = body
        if q["end"] == "1":
            missing = [i for i in range(seq) if i not in chunks]
            if missing:
                raise Reject("end chunk %d before chunks %s" % (seq, missing))
            stream = b"".join(chunks[i] for i in range(seq + 1))
    if q["end"] == "1":
        files = split_upload(stream)
        for i, (fname, data) in enumerate(files):
            fields += [("file.%d.name" % i, fname), ("file.%d.size" % i, len(data)),
                       ("file.%d.sha256" % i, hashlib.sha256(data).hexdigest())]
    return fields, response(200, b"", ["upload_rst: 0"])


# ---- update server ----

UPDATE_FIELDS = ["UPD_TYPE", "IMEI", "IMSI", "TARGET_PROD", "PFID", "PLATFORM", "VERSION", "BSEQ", "UA", "MISC"]


def handle_update(server, method, target, headers, body):
    name = urllib.parse.urlsplit(target).path[len("/update/"):]
    if method != "POST":
        raise Reject("expected POST, got %s" % method)
    if not body.startswith(b"<req_update ") or not body.endswith(b"/>") or b"\n" in body:
        raise Reject("not one <req_update .../> element: %r" % body[:200])
    pairs = re.findall(rb' ([A-Z_]+)="([^"<>&]*)"', body)
    if b"".join(b' %s="%s"' % p for p in pairs) != body[len(b"<req_update"):-2]:
        raise Reject("attributes not in the form name=\"value\": %r" % body)
    names = [n.decode() for n, _ in pairs]
    if names != UPDATE_FIELDS:
        raise Reject("fields %s" % names)
    fields = [("server", name), ("body", body)]
    for n, v in pairs:
        if re.search(rb"[^A-Za-z0-9%._~*-]", v):
            raise Reject("%s is not URL-encoded: %r" % (n.decode(), v))
        fields.append(("field." + n.decode(), urllib.parse.unquote(v.decode())))
    text = server.canned("update_" + name, b'<VORLA UPD_RST="0"/>')
    return fields, response(int(server.canned("update_%s.status" % name, b"200")), struct.pack(">H", len(text)) + text)


def handle_channel(server, conn, method, target, headers, body):
    """A request that came through the tunnel; the answer keeps the connection open."""
    fields = [("target", target), ("host", headers.get("host", ""))]
    fields += [("header." + k, v) for k, v in headers.items()]
    if target.startswith("server="):
        if method != "POST":
            raise Reject("expected POST, got %s" % method)
        fields += [("item.%02X" % t, v) for t, v in decode_packet(body)]
    elif target != "cmd=noop" or body:
        raise Reject("channel request %s %s" % (method, target))
    server.record("channel", fields)
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")


HANDLERS = {
    "/stats": ("stats", handle_stats),
}
PREFIX_HANDLERS = [
    ("/res/", "res", handle_res),
    ("/assign/", "assign", handle_assign),
    ("/phone/", "phone", handle_phone),
    ("/proxy/", "proxy", handle_proxy),
    ("/upload/", "upload", handle_upload),
    ("/update/", "update", handle_update),
]


def handle(server, conn):
    conn.settimeout(20)
    kind = "unknown"
    try:
        req = read_request(conn, cut=lambda target, length: upload_cut(server, target, length))
        if req is None:
            return
        method, target, headers, body, extra = req
        while target.startswith("server=") or target.startswith("cmd="):
            kind = "channel"
            handle_channel(server, conn, method, target, headers, body)
            try:
                req = read_request(conn, extra)
            except OSError:  # the tunnel went quiet or was closed
                return
            if req is None:
                return
            method, target, headers, body, extra = req
        path = urllib.parse.urlsplit(target).path
        if path in HANDLERS:
            kind, fn = HANDLERS[path]
        else:
            match = [(k, f) for p, k, f in PREFIX_HANDLERS if path.startswith(p)]
            if not match:
                raise Reject("no handler for %s" % target)
            kind, fn = match[0]
        fields, answer = fn(server, method, target, headers, body)
        server.record(kind, fields)
        conn.sendall(answer)
    except Dropped as d:
        server.record(d.kind, d.fields)
    except Reject as e:
        server.record(kind, [], str(e))
        conn.sendall(response(400, str(e).encode()))
    except Exception as e:  # the double must stay up whatever the client sends
        server.record(kind, [], "exception: %r" % e)
        try:
            conn.sendall(response(500, b"error"))
        except OSError:
            pass


def main():
    ap = argument_parser()
    ap.add_argument("--constants", default=os.path.join(HERE, "service_constants.json"))
    args = ap.parse_args()
    server = Server(args.dir, Scrambler(args.constants))
    load_protobuf(args.dir)
    serve_forever(args.port, args.port_file, handle, server, "service_double")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Scripted HTTP peer for transport tests: answers no real server gives on demand.

Listens on 127.0.0.1 and 127.0.0.2 at one port (a free one unless --port), writes the chosen port to --port-file, and
picks its behaviour from the request path. Every request head (and body) it reads is
saved as <dir>/req-NNNN.txt so tests can check what the client sent. Standard library
only; one thread per connection; every wait is bounded so a test never hangs on it.

Paths (query arguments in brackets):
  /raw/NAME              the bytes of <dir>/canned/NAME exactly, then close
  /page/NAME[?...]       200 with the body <dir>/canned/NAME, typed by its extension
                         (.xhtml, .html, .wml, .png, else text/plain), to any method
  /echo                  200, the body is the raw request (head and body) as received
  /status/CODE [location, body, bodydelay]  that status line, optional Location, small
                         body; with bodydelay=MS the body goes out MS ms after the head
  /seq/KEY [codes=a,b,c] the n-th request for KEY answers with the n-th code (last repeats)
  /continue              "100 Continue", blank line, then a 200 with body "ok"
  /badstatus             a status line without a blank ("HTTP/1.1200OK")
  /nostatus              closes without sending anything
  /nocolon               a header line without a colon among good ones, body "hello"
  /endless-headers       header lines without end (until the client goes or 60 s)
  /longline              one header line that never ends (until the client goes or 60 s)
  /stall [len, send]     Content-Length len (100), sends `send` bytes (10), then stalls 60 s
  /stall-head            accepts and stalls 60 s without a byte
  /truncate [len, at, chunked=1, type]  announces len bytes (1000) and closes after `at`
                         body bytes (500); with chunked=1 the chunked framing is cut at byte `at`
  /slow-page/NAME [head, pieces, every, type]  the page NAME of /page/, after `head` ms (1000)
                         without a byte, its body in `pieces` parts (4) `every` ms apart (500);
                         when the client closes before the end, <dir>/closed-NAME holds the
                         number of parts sent
  /trickle [len, delay, type]  len bytes (100) one byte every `delay` ms (20)
  /drip-head [delay, close]  a status line, then a header line one byte every `delay`
                         ms (100) that never ends; with close=N the peer closes after N
                         bytes of it (before the head's blank line), else after 20 s
  /bytes [len, gzip=1, chunked=1, piece, type]  len pattern bytes, optionally gzip and
                         chunked in pieces of `piece` bytes
  /gzip-zeros [len, chunked=1]  gzip of len zero bytes (1000) with Content-Encoding: gzip
                         and the packed length as Content-Length (a download bomb); with
                         chunked=1 chunked in 16 KB pieces, with no length
  /gzip-canned/NAME [chunked=1]  the bytes of <dir>/canned/NAME, gzip-packed, with
                         Content-Encoding: gzip and the packed length as Content-Length (or
                         chunked, as above)
  (type, where given, is sent as the Content-Type)
  /cl [value]            Content-Length: value (any text), body "0123456789"
  CONNECT host:port      replies with <dir>/canned/connect when present (else a plain
                         200), then relays to 127.0.0.1:port
Body pattern: byte i of a pattern body is (i * 7 + i // 251) % 256.
"""
import gzip
import os
import select
import zlib
import socket
import threading
import time
import urllib.parse

from peer_common import argument_parser, serve_forever, write_atomic

MAX_HEAD = 65536
MAX_BODY = 64 * 1024 * 1024


PAGE_TYPES = {
    ".xhtml": "application/xhtml+xml; charset=utf-8",
    ".html": "text/html; charset=utf-8",
    ".wml": "text/vnd.wap.wml; charset=utf-8",
    ".png": "image/png",
}


_PATTERN = [b""]
_PATTERN_LOCK = threading.Lock()


def pattern(n):
    # Made once at the largest size asked for, then sliced: large files
    # are served many times, a range at a time.
    with _PATTERN_LOCK:
        if len(_PATTERN[0]) < n:
            _PATTERN[0] = bytes(((i * 7 + i // 251) % 256) for i in range(n))
        return _PATTERN[0][:n]


_ZEROS = {}
_ZEROS_LOCK = threading.Lock()


def gzip_zeros(n):
    # Packed a megabyte at a time: the unpacked bytes never exist here.
    with _ZEROS_LOCK:
        if n not in _ZEROS:
            z = zlib.compressobj(9, zlib.DEFLATED, 31)
            block = bytes(1 << 20)
            out, left = [], n
            while left > 0:
                out.append(z.compress(block[:min(left, len(block))]))
                left -= len(block)
            out.append(z.flush())
            _ZEROS[n] = b"".join(out)
        return _ZEROS[n]


class Server:
    def __init__(self, directory):
        self.dir = directory
        self.count = 0
        self.lock = threading.Lock()
        self.seq = {}
        os.makedirs(os.path.join(directory, "canned"), exist_ok=True)

    def save(self, raw):
        with self.lock:
            self.count += 1
            n = self.count
        write_atomic(os.path.join(self.dir, "req-%04d.txt" % n), raw)

    def next_code(self, key, codes):
        with self.lock:
            i = self.seq.get(key, 0)
            self.seq[key] = i + 1
        return codes[min(i, len(codes) - 1)]


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data and b"\n\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return None, b""
        data += chunk
        if len(data) > MAX_HEAD:
            return None, b""
    sep = b"\r\n\r\n" if b"\r\n\r\n" in data else b"\n\n"
    head, rest = data.split(sep, 1)
    return head + sep, rest


def content_length(head):
    for line in head.split(b"\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            try:
                return max(0, min(int(value.strip()), MAX_BODY))
            except ValueError:
                return 0
    return 0


def stall(conn, seconds=60):
    conn.settimeout(0.2)
    end = time.time() + seconds
    while time.time() < end:
        try:
            if not conn.recv(4096):
                return
        except socket.timeout:
            pass
        except OSError:
            return


def closed_within(conn, seconds):
    # True once the client has closed its end (its reads would give nothing).
    end = time.time() + seconds
    while True:
        left = end - time.time()
        if left <= 0:
            return False
        readable, _, _ = select.select([conn], [], [], left)
        if readable:
            try:
                if not conn.recv(4096, socket.MSG_PEEK):
                    return True
            except OSError:
                return True
            conn.recv(4096)  # anything the client sent meanwhile is not wanted


def send_all(conn, data):
    try:
        conn.sendall(data)
        return True
    except OSError:
        return False


def response(code, body=b"", headers=()):
    text = "HTTP/1.1 %d Status\r\n" % code
    for h in headers:
        text += h + "\r\n"
    text += "Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body)
    return text.encode("latin-1") + body


def chunked(data, piece):
    parts = []
    for i in range(0, len(data), piece):
        part = data[i:i + piece]
        parts.append(b"%x\r\n" % len(part) + part + b"\r\n")
    return b"".join(parts) + b"0\r\n\r\n"


def relay(a, b):
    def pump(src, dst):
        try:
            while True:
                d = src.recv(65536)
                if not d:
                    break
                dst.sendall(d)
        except OSError:
            pass
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
    t = threading.Thread(target=pump, args=(b, a), daemon=True)
    t.start()
    pump(a, b)
    t.join(120)


def handle(server, conn):
    conn.settimeout(30)
    head, rest = read_head(conn)
    if head is None:
        return
    need = content_length(head)
    while len(rest) < need:
        chunk = conn.recv(65536)
        if not chunk:
            break
        rest += chunk
    server.save(head + rest)
    request_line = head.split(b"\r\n", 1)[0].split(b"\n", 1)[0].decode("latin-1")
    parts = request_line.split(" ")
    if len(parts) < 2:
        return
    method, target = parts[0], parts[1]
    if method == "CONNECT":
        canned = os.path.join(server.dir, "canned", "connect")
        reply = b"HTTP/1.1 200 Connection established\r\n\r\n"
        if os.path.exists(canned):
            with open(canned, "rb") as f:
                reply = f.read()
        if not send_all(conn, reply):
            return
        port = int(target.rsplit(":", 1)[1])
        up = socket.create_connection(("127.0.0.1", port), timeout=10)
        up.settimeout(None)
        conn.settimeout(None)
        relay(conn, up)
        up.close()
        return
    if "://" in target:  # absolute form, as sent to a proxy
        after = target.split("://", 1)[1]
        target = "/" + after.split("/", 1)[1] if "/" in after else "/"
    url = urllib.parse.urlsplit(target)
    path = url.path
    q = dict(urllib.parse.parse_qsl(url.query))

    def qi(name, default):
        try:
            return int(q.get(name, default))
        except ValueError:
            return default

    ctype = ("Content-Type: %s\r\n" % q["type"]).encode() if "type" in q else b""

    if path.startswith("/page/") or path.startswith("/slow-page/"):
        name = os.path.basename(path[path.index("/", 1) + 1:])
        try:
            with open(os.path.join(server.dir, "canned", name), "rb") as f:
                body = f.read()
        except OSError:
            send_all(conn, response(404, b"not found"))
            return
        page_type = "Content-Type: " + q.get("type", PAGE_TYPES.get(os.path.splitext(name)[1], "text/plain"))
        if path.startswith("/page/"):
            send_all(conn, response(200, body, [page_type]))
            return
        time.sleep(qi("head", 1000) / 1000.0)
        pieces, every = max(qi("pieces", 4), 1), qi("every", 500)
        head = ("HTTP/1.1 200 OK\r\n%s\r\nContent-Length: %d\r\n\r\n" % (page_type, len(body))).encode()
        if not send_all(conn, head):
            return
        size = (len(body) + pieces - 1) // pieces
        for i in range(pieces):
            if not send_all(conn, body[i * size:(i + 1) * size]):
                return
            if i + 1 < pieces and closed_within(conn, every / 1000.0):
                # The client hung up before the page was whole.
                write_atomic(os.path.join(server.dir, "closed-" + name), b"%d" % (i + 1))
                return
    elif path.startswith("/raw/"):
        name = os.path.basename(path[5:])
        with open(os.path.join(server.dir, "canned", name), "rb") as f:
            send_all(conn, f.read())
    elif path.startswith("/raw-stall/"):
        # The canned bytes, then nothing more (the connection stays open).
        name = os.path.basename(path[11:])
        with open(os.path.join(server.dir, "canned", name), "rb") as f:
            if send_all(conn, f.read()):
                stall(conn, 30)
    elif path == "/echo":
        send_all(conn, response(200, head + rest, ["Content-Type: text/plain"]))
    elif path.startswith("/status/"):
        code = int(path[8:])
        headers = []
        if "location" in q:
            headers.append("Location: " + q["location"])
        answer = response(code, q.get("body", "status %d" % code).encode(), headers)
        delay = qi("bodydelay", 0)
        if delay > 0:
            cut = answer.index(b"\r\n\r\n") + 4
            if not send_all(conn, answer[:cut]):
                return
            time.sleep(delay / 1000.0)
            answer = answer[cut:]
        send_all(conn, answer)
    elif path.startswith("/seq/"):
        codes = [int(c) for c in q.get("codes", "200").split(",")]
        code = server.next_code(path[5:], codes)
        send_all(conn, response(code, b"code %d" % code))
    elif path == "/continue":
        send_all(conn, b"HTTP/1.1 100 Continue\r\n\r\n" + response(200, b"ok"))
    elif path == "/badstatus":
        send_all(conn, b"HTTP/1.1200OK\r\nContent-Length: 2\r\n\r\nok")
    elif path == "/nostatus":
        pass
    elif path == "/nocolon":
        send_all(conn, b"HTTP/1.1 200 OK\r\nX-Good: 1\r\nthis line has no colon\r\n"
                       b"Content-Length: 5\r\n\r\nhello")
    elif path == "/endless-headers":
        if send_all(conn, b"HTTP/1.1 200 OK\r\n"):
            end, n = time.time() + 60, 0
            line = b": " + b"a" * 100 + b"\r\n"
            while time.time() < end and send_all(conn, b"X-Fill-%d" % n + line):
                n += 1
    elif path == "/longline":
        if send_all(conn, b"HTTP/1.1 200 OK\r\nX-Long: "):
            end = time.time() + 60
            while time.time() < end and send_all(conn, b"b" * 4096):
                pass
    elif path == "/stall":
        length, sent = qi("len", 100), qi("send", 10)
        if send_all(conn, b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % length + pattern(sent)):
            stall(conn)
    elif path == "/stall-head":
        stall(conn)
    elif path == "/truncate":
        length, at = qi("len", 1000), qi("at", 500)
        if q.get("chunked") == "1":
            body = chunked(pattern(length), 100)[:at]
            send_all(conn, b"HTTP/1.1 200 OK\r\n" + ctype + b"Transfer-Encoding: chunked\r\n\r\n" + body)
        else:
            send_all(conn, b"HTTP/1.1 200 OK\r\n" + ctype + b"Content-Length: %d\r\n\r\n" % length
                     + pattern(length)[:at])
    elif path == "/trickle":
        length, delay = qi("len", 100), qi("delay", 20)
        body = pattern(length)
        if send_all(conn, b"HTTP/1.1 200 OK\r\n" + ctype + b"Content-Length: %d\r\n\r\n" % length):
            for i in range(length):
                if not send_all(conn, body[i:i + 1]):
                    break
                time.sleep(delay / 1000.0)
    elif path == "/drip-head":
        delay, close = qi("delay", 100), qi("close", 0)
        if send_all(conn, b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Drip: "):
            end, n = time.time() + 20, 0
            while time.time() < end and (close == 0 or n < close) and send_all(conn, b"d"):
                n += 1
                time.sleep(delay / 1000.0)
    elif path == "/bytes":
        body = pattern(min(qi("len", 1000), MAX_BODY))
        headers = "HTTP/1.1 200 OK\r\nContent-Type: %s\r\n" % q.get("type", "application/octet-stream")
        if q.get("gzip") == "1":
            body = gzip.compress(body)
            headers += "Content-Encoding: gzip\r\n"
        if q.get("chunked") == "1":
            body = chunked(body, max(1, qi("piece", 1000)))
            headers += "Transfer-Encoding: chunked\r\n"
        else:
            headers += "Content-Length: %d\r\n" % len(body)
        send_all(conn, headers.encode() + b"\r\n" + body)
    elif path == "/dl":
        # A ranged file of the pattern bytes with faults: cut=K closes the
        # connection before file byte K (once with once=1), stall=K stops
        # sending at file byte K, norange=1 answers 200 to every Range,
        # lie=shift|wide|total rewrites the Content-Range, lie=early answers
        # a Range that does not start at 0 from one byte earlier (what it
        # sends matches its Content-Range), name=N adds an
        # attachment name, rate=B sends B bytes a second. versions=1 names
        # the file's version (ETag "vN", a Last-Modified of its own, and
        # Accept-Ranges); version 2 (every byte of the pattern XOR 0x5A)
        # replaces version 1 once a cut was made; ifrange=1 answers a
        # Range whose If-Range names another version with the whole file.
        length = min(qi("len", 1000), MAX_BODY)
        version = 1
        if q.get("versions") == "1":
            with server.lock:
                version = server.seq.get("version:" + url.query, 1)
        body = pattern(length)
        if version == 2:
            body = bytes(b ^ 0x5A for b in body)
        rng = None
        if_range = None
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"range":
                rng = value.strip().decode("latin-1")
            if name.strip().lower() == b"if-range":
                if_range = value.strip().decode("latin-1")
        etag = '"v%d"' % version
        if q.get("ifrange") == "1" and if_range is not None and if_range != etag:
            rng = None
        start, end, status = 0, length - 1, 200
        if rng and q.get("norange") != "1" and rng.startswith("bytes="):
            a, _, b = rng[6:].partition("-")
            start = int(a)
            end = min(int(b), length - 1) if b else length - 1
            status = 206
            if q.get("lie") == "early" and start > 0:
                start, end = start - 1, end - 1
        if status == 206 and start >= length:
            send_all(conn, ("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */%d\r\n"
                            "Content-Length: 0\r\nConnection: close\r\n\r\n" % length).encode())
            return
        headers = "HTTP/1.1 %d Status\r\nContent-Type: %s\r\nConnection: close\r\n" % (
            status, q.get("type", "application/octet-stream"))
        if status == 206:
            a, b, c = start, end, length
            lie = q.get("lie", "")
            if lie == "shift":
                a, b = a + 1, b + 1
            elif lie == "wide":
                b = b + 10
            elif lie == "total":
                c = c + 1000
            headers += "Content-Range: bytes %d-%d/%d\r\n" % (a, b, c)
        if "name" in q:
            headers += 'Content-Disposition: attachment; filename="%s"\r\n' % q["name"]
        if q.get("versions") == "1":
            headers += "ETag: %s\r\nLast-Modified: Mon, 0%d Nov 2026 10:00:00 GMT\r\nAccept-Ranges: bytes\r\n" % (
                etag, version)
        headers += "Content-Length: %d\r\n\r\n" % (end - start + 1)
        piece = body[start:end + 1]
        cut, stall_at = qi("cut", -1), qi("stall", -1)
        cut_now = start <= cut <= end
        if cut_now and q.get("once") == "1":
            cut_now = server.next_code("cut:" + url.query, [1, 0]) == 1
        if cut_now:
            piece = piece[:cut - start]
            if q.get("versions") == "1":
                with server.lock:
                    server.seq["version:" + url.query] = 2
        if start <= stall_at <= end:
            piece = piece[:stall_at - start]
        rate = qi("rate", 0)
        if rate > 0:
            # Paced: 8 KB pieces at `rate` bytes a second.
            if not send_all(conn, headers.encode()):
                return
            for i in range(0, len(piece), 8192):
                if not send_all(conn, piece[i:i + 8192]):
                    return
                time.sleep(8192.0 / rate)
        elif not send_all(conn, headers.encode() + piece):
            return
        if start <= stall_at <= end:
            stall(conn, qi("stallsec", 60))
    elif path == "/gzip-zeros" or path.startswith("/gzip-canned/"):
        if path == "/gzip-zeros":
            body = gzip_zeros(max(qi("len", 1000), 0))
        else:
            with open(os.path.join(server.dir, "canned", os.path.basename(path[13:])), "rb") as f:
                body = gzip.compress(f.read())
        top = "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Encoding: gzip\r\n" % q.get(
            "type", "application/octet-stream")
        if q.get("chunked") == "1":
            if send_all(conn, (top + "Transfer-Encoding: chunked\r\n\r\n").encode()):
                send_all(conn, chunked(body, 16384))
        else:
            send_all(conn, (top + "Content-Length: %d\r\n\r\n" % len(body)).encode() + body)
    elif path == "/cl":
        send_all(conn, ("HTTP/1.1 200 OK\r\nContent-Length: %s\r\n\r\n" % q.get("value", "10")).encode()
                 + b"0123456789")
    else:
        send_all(conn, response(404, b"not found"))


def main():
    args = argument_parser().parse_args()
    serve_forever(args.port, args.port_file, handle, Server(args.dir), "script_server")


if __name__ == "__main__":
    main()

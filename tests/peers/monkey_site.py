#!/usr/bin/env python3
"""The monkey's site: pages of every kind a random user can wander through.

Standard library only. scripts/monkey starts it in its own process on a free loopback port
(start()); run alone it serves until stopped:

    tests/peers/monkey_site.py --port 8080

What it serves (every page links to the index, the index to everything):
  /                  the index: links to every page below, a tel: and an sms: link
  /form.xhtml        text, password, text area, single and multiple select, check boxes,
                     radio buttons, a GET and a POST form to /echo
  /deck.wml          a WML deck: timers that move between cards, a card entered forward
                     that goes on, input, select, postfield forms to /echo
  /loop.wml          two cards that send each other on with timers
  /pics.xhtml        many pictures (PNG of several sizes, a broken one, slow ones)
  /img/N.png         a PNG N pixels square (1 to 400)
  /img/broken.png    bytes that are no picture
  /slow?ms=N         a page sent a piece at a time over N ms (at most 6000)
  /long.xhtml        a long page: headings, paragraphs, a table, links
  /echo              what the request carried (query and body), as a page
  /large.bin         3 MB of octets, as fast as they go (a download that ends at once)
  /paced.bin         the same at 512 KB a second (a download that lasts)
  /game.jad          a Java descriptor naming /game.jar
  /game.jar          a small archive
  /redirect          302 to the index; /loop a redirect to itself
  /continue          a plain HTML page
  /status/N          an answer of that status
"""
import argparse
import http.server
import socketserver
import struct
import sys
import threading
import time
import urllib.parse
import zlib

XHTML_HEAD = ('<?xml version="1.0" encoding="utf-8"?>\n'
              '<!DOCTYPE html PUBLIC "-//WAPFORUM//DTD XHTML Mobile 1.0//EN" '
              '"http://www.wapforum.org/DTD/xhtml-mobile10.dtd">\n'
              '<html xmlns="http://www.w3.org/1999/xhtml"><head><title>%s</title></head><body>')


def xhtml(title, body):
    return (XHTML_HEAD % title + body + '<p><a href="/">Home</a></p></body></html>').encode()


def png(size, seed=0):
    """A size x size RGB PNG with a gradient, made by hand (zlib + CRC)."""
    rows = []
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            row += bytes(((x * 7 + seed) & 255, (y * 5) & 255, ((x + y) * 3 + seed * 11) & 255))
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


INDEX = xhtml("Monkey", "".join([
    '<p>Pages:</p><ul>',
    '<li><a href="/form.xhtml">Forms</a></li>',
    '<li><a href="/deck.wml">A deck</a></li>',
    '<li><a href="/loop.wml">A loop</a></li>',
    '<li><a href="/pics.xhtml">Pictures</a></li>',
    '<li><a href="/slow?ms=3000">Slow</a></li>',
    '<li><a href="/long.xhtml">Long</a></li>',
    '<li><a href="/large.bin">Large file</a></li>',
    '<li><a href="/paced.bin">Paced file</a></li>',
    '<li><a href="/game.jad">Game</a></li>',
    '<li><a href="/redirect">Redirect</a></li>',
    '<li><a href="/loop">Loop</a></li>',
    '<li><a href="/status/404">Missing</a></li>',
    '<li><a href="/echo?x=1">Echo</a></li>',
    '<li><a href="tel:5550100">Call</a></li>',
    '<li><a href="sms:5550100?body=hi">Text</a></li>',
    '<li><a href="/continue">Continue</a></li>',
    '</ul>',
    '<form action="/echo" method="get"><p><input type="text" name="q" value="find"/>',
    '<input type="submit" value="Go"/></p></form>',
]))

FORM = xhtml("Forms", "".join([
    '<form action="/echo" method="get"><p>',
    'Name <input type="text" name="name" value="ann" maxlength="40"/><br/>',
    'Secret <input type="password" name="pw" value=""/><br/>',
    '<select name="one"><option value="a">A</option><option value="b" selected="selected">B</option>',
    '<option value="c">C</option></select><br/>',
    '<select name="many" multiple="multiple"><option value="x">X</option><option value="y">Y</option>',
    '<option value="z">Z</option></select><br/>',
    '<input type="checkbox" name="c1" value="1"/> one <input type="checkbox" name="c2" value="2" checked="checked"/> two<br/>',
    '<input type="radio" name="r" value="1"/> r1 <input type="radio" name="r" value="2"/> r2<br/>',
    '<input type="submit" name="go" value="Send"/></p></form>',
    '<form action="/echo" method="post"><p>',
    '<textarea name="t" rows="3" cols="20">some text</textarea><br/>',
    '<input type="text" name="u" value=""/>',
    '<input type="submit" value="Post"/></p></form>',
]))

DECK = b"""<?xml version="1.0"?>
<!DOCTYPE wml PUBLIC "-//WAPFORUM//DTD WML 1.1//EN" "http://www.wapforum.org/DTD/wml_1.1.xml">
<wml>
<card id="c1" title="First" ontimer="#c2"><timer value="15"/>
<p>First card <a href="#c3">third</a> <a href="/">home</a></p>
<p><input name="v" value="one"/>
<select name="s"><option value="1">one</option><option value="2">two</option></select></p>
<do type="accept" label="Send"><go href="/echo" method="post"><postfield name="v" value="$(v)"/>
<postfield name="s" value="$(s)"/></go></do>
</card>
<card id="c2" title="Second" onenterforward="#c4">
<p>Second card</p>
</card>
<card id="c3" title="Third" ontimer="#c1"><timer value="8"/>
<p>Third card <anchor>back<prev/></anchor> <a href="/deck.wml#c2">second</a></p>
</card>
<card id="c4" title="Fourth">
<p>Fourth card, entered on the way <a href="#c1">first</a>
<a href="/echo?w=$(v)">echo</a></p>
<do type="prev" label="Back"><prev/></do>
</card>
</wml>
"""

LOOP = b"""<?xml version="1.0"?>
<!DOCTYPE wml PUBLIC "-//WAPFORUM//DTD WML 1.1//EN" "http://www.wapforum.org/DTD/wml_1.1.xml">
<wml>
<card id="a" title="A" ontimer="#b"><timer value="5"/><p>A <a href="/">home</a></p></card>
<card id="b" title="B" ontimer="#a"><timer value="5"/><p>B <a href="/">home</a></p></card>
</wml>
"""

PICS = xhtml("Pictures", "".join(
    ['<p>'] +
    ['<img src="/img/%d.png?s=%d" alt="p%d"/> ' % (size, i, i)
     for i, size in enumerate([1, 8, 16, 24, 32, 48, 64, 96, 120, 160, 200, 240, 300, 400] * 3)] +
    ['<img src="/img/broken.png" alt="broken"/> ',
     '<a href="/long.xhtml"><img src="/img/40.png?slow=1" alt="slow"/></a> ',
     '<img src="/slow?ms=2000&amp;png=1" alt="slow2"/></p>']))

LONG = xhtml("Long", "".join(
    ['<h1>Long page</h1>'] +
    ['<h2>Part %d</h2><p>%s <a href="/echo?p=%d">link %d</a></p>' % (i, "words " * (20 + i), i, i)
     for i in range(40)] +
    ['<table border="1">'] +
    ['<tr><td>%d</td><td>cell</td><td><a href="/form.xhtml">form</a></td></tr>' % i for i in range(30)] +
    ['</table>']))

LARGE_SIZE = 3 * 1024 * 1024
JAR = bytes(range(256)) * 40
JAD = b"MIDlet-Name: Game\nMIDlet-Version: 1.0\nMIDlet-Vendor: Monkey\nMIDlet-Jar-URL: /game.jar\nMIDlet-Jar-Size: %d\n" % len(JAR)

_png_cache = {}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "monkey/1"

    def log_message(self, *args):
        pass

    def send_body(self, status, ctype, body, extra=()):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_HEAD(self):
        self.do_GET()

    def do_POST(self):
        n = min(int(self.headers.get("Content-Length") or 0), 1 << 20)
        body = self.rfile.read(n) if n else b""
        self.echo(body)

    def echo(self, body):
        text = urllib.parse.unquote_plus(self.path + " " + body.decode("latin-1"))[:2000]
        safe = text.replace("&", "&amp;").replace("<", "&lt;")
        self.send_body(200, "application/xhtml+xml; charset=utf-8", xhtml("Echo", "<p>%s</p>" % safe))

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        path, query = url.path, urllib.parse.parse_qs(url.query)
        xh = "application/xhtml+xml; charset=utf-8"
        if path in ("/", "/index.xhtml"):
            return self.send_body(200, xh, INDEX)
        if path == "/form.xhtml":
            return self.send_body(200, xh, FORM)
        if path == "/deck.wml":
            return self.send_body(200, "text/vnd.wap.wml", DECK)
        if path == "/loop.wml":
            return self.send_body(200, "text/vnd.wap.wml", LOOP)
        if path == "/pics.xhtml":
            return self.send_body(200, xh, PICS)
        if path == "/long.xhtml":
            return self.send_body(200, xh, LONG)
        if path == "/continue":
            return self.send_body(200, "text/html", b"<html><body><p>continue</p></body></html>")
        if path == "/echo":
            return self.echo(b"")
        if path == "/img/broken.png":
            return self.send_body(200, "image/png", b"\x89PNG\r\n\x1a\nnot really")
        if path.startswith("/img/") and path.endswith(".png"):
            try:
                size = max(1, min(400, int(path[5:-4])))
            except ValueError:
                return self.send_body(404, "text/plain", b"no")
            if "slow" in query:
                time.sleep(1.5)
            if size not in _png_cache:
                _png_cache[size] = png(size, size)
            return self.send_body(200, "image/png", _png_cache[size])
        if path == "/slow":
            return self.slow(query)
        if path in ("/large.bin", "/paced.bin"):
            return self.large(path == "/paced.bin")
        if path == "/game.jad":
            return self.send_body(200, "text/vnd.sun.j2me.app-descriptor", JAD)
        if path == "/game.jar":
            return self.send_body(200, "application/java-archive", JAR)
        if path == "/redirect":
            return self.send_body(302, "text/plain", b"", [("Location", "/")])
        if path == "/loop":
            return self.send_body(302, "text/plain", b"", [("Location", "/loop")])
        if path.startswith("/status/"):
            code = path[8:]
            return self.send_body(int(code) if code.isdigit() and 200 <= int(code) < 600 else 500,
                                  "text/plain", b"status\n")
        return self.send_body(404, "text/html", b"<html><body><p>not here</p></body></html>")

    def slow(self, query):
        try:
            ms = max(0, min(6000, int(query.get("ms", ["2000"])[0])))
        except ValueError:
            ms = 2000
        if "png" in query:
            body, ctype = png(32, 3), "image/png"
        else:
            body, ctype = xhtml("Slow", "<p>%s</p>" % ("slowly " * 200)), "application/xhtml+xml; charset=utf-8"
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        pieces = 10
        step = (len(body) + pieces - 1) // pieces
        for i in range(0, len(body), step):
            self.wfile.write(body[i:i + step])
            self.wfile.flush()
            time.sleep(ms / 1000.0 / pieces)

    def large(self, paced):
        start, end = 0, LARGE_SIZE - 1
        rng = self.headers.get("Range", "")
        status = 200
        if rng.startswith("bytes="):
            a, _, b = rng[6:].partition("-")
            try:
                start = int(a) if a else 0
                end = min(int(b), LARGE_SIZE - 1) if b else LARGE_SIZE - 1
                status = 206
            except ValueError:
                start, end = 0, LARGE_SIZE - 1
        if start > end:
            return self.send_body(416, "text/plain", b"")
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(end - start + 1))
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, LARGE_SIZE))
        self.send_header("Accept-Ranges", "bytes")
        self.end_headers()
        if self.command == "HEAD":
            return
        block = bytes(range(256)) * 256  # 64 KB
        pos = start
        while pos <= end:
            n = min(len(block), end - pos + 1)
            self.wfile.write(block[:n])
            pos += n
            if paced:
                time.sleep(0.125)  # 512 KB a second


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # a client that went away mid-answer is what the monkey does all day


def start(port=0):
    """Serves on 127.0.0.1 from a thread; answers the server (server.server_port)."""
    server = Server(("127.0.0.1", port), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, default=0)
    args = ap.parse_args()
    s = start(args.port)
    print("http://127.0.0.1:%d/" % s.server_port, flush=True)
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        sys.exit(0)

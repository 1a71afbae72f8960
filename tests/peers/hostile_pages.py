#!/usr/bin/env python3
"""Writes pages a hostile or careless site might serve into a folder.

    hostile_pages.py FOLDER NAME [SCALE]

NAME picks the page (see generate); SCALE (default 1.0) scales its element
counts, so a test can run a small one under the sanitizers and a person can
measure the full one. Pictures are written with zlib (PNG) and a plain LZW
coder (GIF), nothing else. Prints the names of the files written.
"""
import os
import struct
import sys
import zlib


def png(width, height, colour):
    """An RGB PNG of one colour with a darker band across the middle."""
    r, g, b = colour
    plain = bytes([r, g, b]) * width
    band = bytes([r // 2, g // 2, b // 2]) * width
    raw = b"".join(b"\0" + (band if height // 3 <= y < 2 * height // 3 else plain) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    head = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")


BITS9 = [format(c, "09b")[::-1] for c in range(512)]


def lzw(pixels):
    """GIF LZW data for 8-bit pixels: a clear code before every 254 literals
    keeps every code 9 bits wide (valid, if not small)."""
    clear, end = 256, 257
    literal = {c: BITS9[c] for c in range(256)}
    text = pixels.decode("latin-1")
    parts = []
    for i in range(0, len(text), 254):
        parts.append(BITS9[clear])
        parts.append(text[i:i + 254].translate(literal))
    parts.append(BITS9[end])
    bits = "".join(parts)
    bits += "0" * (-len(bits) % 8)
    out = int(bits[::-1], 2).to_bytes(len(bits) // 8, "little")
    blocks = bytearray([8])
    for i in range(0, len(out), 255):
        piece = out[i:i + 255]
        blocks += bytes([len(piece)]) + piece
    return bytes(blocks + b"\0")


def gif(width, height, frames, seed):
    """A GIF of `frames` frames (looping, 10 ms apart when more than one)."""
    table = bytearray()
    for i in range(256):
        table += bytes([(i * 7 + seed * 40) & 0xFF, (i * 3) & 0xFF, (255 - i + seed) & 0xFF])
    data = bytearray(b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF7, 0, 0) + table)
    if frames > 1:
        data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for f in range(frames):
        data += b"\x21\xF9\x04\x00" + struct.pack("<H", 1) + b"\x00\x00"
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, width, height, 0)
        base = bytes((x // 8) & 0xFF for x in range(width))
        rows = [base.translate(bytes((v + y // 8 + f * 5 + seed) & 0xFF for v in range(256))) for y in range(height)]
        data += lzw(b"".join(rows))
    return bytes(data + b"\x3B")


XHTML = ('<?xml version="1.0" encoding="utf-8"?>\n'
         '<!DOCTYPE html PUBLIC "-//WAPFORUM//DTD XHTML Mobile 1.0//EN" '
         '"http://www.wapforum.org/DTD/xhtml-mobile10.dtd">\n'
         '<html xmlns="http://www.w3.org/1999/xhtml"><head><title>%s</title>%s</head><body>%s</body></html>\n')


def page(title, body, head=""):
    return (XHTML % (title, head, body)).encode()


def pictures(folder, n, kind):
    """n paragraphs, each with a 480x360 picture of its own address."""
    files = {}
    body = []
    for i in range(n):
        if kind == "png":
            name = "p%d.png" % i
            files[name] = png(480, 360, ((i * 37) % 200 + 30, (i * 59) % 200 + 30, (i * 83) % 200 + 30))
        elif kind == "gif":
            name = "g%d.gif" % i
            files[name] = gif(480, 360, 1, i)
        elif i < n // 5:
            name = "a%d.gif" % i
            files[name] = gif(480, 360, 4, i)
        else:
            # The same file under another address: a picture of its own.
            name = "a%d.gif?copy=%d" % (i % (n // 5 or 1), i)
        # The first one at a size that fits the screen, so it shows in view;
        # the rest at their own size, measured (so decoded) while laid out.
        size = ' width="200" height="150"' if i == 0 else ""
        body.append('<p>Picture %d <img src="%s"%s alt="picture %d"/></p>' % (i, name, size, i))
    files["pictures-%s.xhtml" % kind] = page("Pictures", "".join(body) + "<p>The end of the pictures.</p>")
    return files


def wml_vars(n):
    """A deck that sets an 8 KB variable on entering, then shows it in n
    tags of 256 attributes each."""
    value = "v" * 8192
    attrs = " ".join('a%d="$(big)"' % i for i in range(256))
    shown = "".join('<p %s>$(big)</p>' % attrs for _ in range(n))
    enter = ('<?xml version="1.0"?>\n<!DOCTYPE wml PUBLIC "-//WAPFORUM//DTD WML 1.1//EN" '
             '"http://www.wapforum.org/DTD/wml_1.1.xml">\n'
             '<wml><card id="a"><onevent type="onenterforward"><go href="vars-show.wml">'
             '<setvar name="big" value="%s"/></go></onevent><p>Entering</p></card></wml>\n' % value)
    show = ('<?xml version="1.0"?>\n<wml><card id="s"><p>Shown: start</p>%s<p>Shown: end</p></card></wml>\n' % shown)
    return {"vars-enter.wml": enter.encode(), "vars-show.wml": show.encode()}


def generate(name, scale):
    s = lambda n: max(1, int(n * scale))
    if name in ("pictures-png", "pictures-gif", "pictures-anim"):
        return pictures(None, s(50), name.split("-")[1])
    if name == "vars":
        return wml_vars(s(100))
    if name == "stray-ends":
        n = s(40000)
        return {"stray-ends.xhtml": page("Stray", "Stray start " + "<span>" * n + "x" + "</p>" * n + " stray end")}
    if name == "deep":
        n = s(28000)
        css = "<style>div p { color: #800000 } body div span { color: #008000 } section div { font-weight: bold }</style>"
        return {"deep.xhtml": page("Deep", "<p>Deep start</p>" + "<div>" * n + "<span>deep words</span>" + "</div>" * n
                                   + "<p>Deep end</p>", css)}
    if name == "deep-boxes":
        # Tables, quotes and framed blocks nested far deeper than a screen is wide.
        n = s(2000)
        unit = ('<table border="1"><tr><td>', '<blockquote>', '<div style="margin-left: 4px; border: 1px solid #000080">')
        opens = "".join(unit[i % 3] for i in range(n))
        closes = "".join({0: "</td></tr></table>", 1: "</blockquote>", 2: "</div>"}[i % 3] for i in reversed(range(n)))
        return {"deep-boxes.xhtml": page("Deep boxes", "<p>Boxes start</p>" + opens + "Innermost words" + closes
                                         + "<p>Boxes end</p>")}
    if name == "select":
        n = s(100000)
        opts = "".join('<option value="%d">Option %d</option>' % (i, i) for i in range(n))
        return {"select.xhtml": page("Select", '<p>Select start</p><form action="x"><select name="s">%s</select></form>'
                                     '<p>Select end</p>' % opts)}
    if name == "br":
        n = s(500000)
        return {"br.xhtml": page("Br", "<p>Br start" + "<br/>" * n + "Br end</p>")}
    if name == "links":
        n = s(100000)
        return {"links.xhtml": page("Links", "<p>Links start</p>" + "".join('<a href="l%d">L%d</a> ' % (i, i) for i in range(n))
                                    + "<p>Links end</p>")}
    if name in ("cap-b", "cap-p", "cap-tr"):
        # About 31 MB of one tag (at scale 1), just under the body cap.
        unit = {"cap-b": "<b>x</b>", "cap-p": "<p>x</p>", "cap-tr": "<tr><td>x</td></tr>"}[name]
        n = s(31 * 1024 * 1024 // len(unit))
        body = "<p>Cap start</p>" + ("<table>" if name == "cap-tr" else "") + unit * n
        return {name + ".xhtml": page("Cap", body + ("</table>" if name == "cap-tr" else "") + "<p>Cap end</p>")}
    if name == "cards":
        n = s(400)
        cards = "".join('<card id="c%d"><p>Card %d words.</p></card>' % (i, i) for i in range(n))
        return {"cards.wml": ('<?xml version="1.0"?>\n<wml>%s</wml>\n' % cards).encode()}
    if name == "ol":
        return {"ol.xhtml": page("Ol", '<ol start="2147483647"><li>top</li><li>past</li><li>further</li></ol>'
                                 '<ol start="99999999999"><li>huge</li></ol>')}
    if name == "subset":
        return {"subset.xhtml": ('<?xml version="1.0"?>\n<!DOCTYPE html [\n  <!ENTITY logo "x]>y">\n'
                                 '  <!-- a comment > inside -->\n  <!ELEMENT p ANY>\n]>\n'
                                 '<html><body><p>Subset words</p></body></html>\n').encode()}
    raise SystemExit("unknown page " + name)


def main():
    folder, name = sys.argv[1], sys.argv[2]
    scale = float(sys.argv[3]) if len(sys.argv) > 3 else 1.0
    os.makedirs(folder, exist_ok=True)
    for file, data in generate(name, scale).items():
        with open(os.path.join(folder, file), "wb") as f:
            f.write(data)
        print(file)


if __name__ == "__main__":
    main()

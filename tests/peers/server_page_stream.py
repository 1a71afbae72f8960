#!/usr/bin/env python3
"""Writes rendered-page streams of the service, as the service would send them.

Written from the stream's record, element, attribute and item tables alone:
big-endian ints (struct '>i'), strings as a 16-bit byte count and UTF-8,
gzip members from Python's gzip module. Each case also prints what it means
(its intent) as JSON, for the tests to compare the built page with.

    server_page_stream.py CASE OUT.bin      # writes the stream, prints the intent
    server_page_stream.py --list            # the case names
"""
import gzip
import json
import struct
import sys
import zlib

# ---- primitives


def i32(v):
    return struct.pack('>i', v)


def u16(v):
    return struct.pack('>H', v)


def utf(s):
    b = s.encode('utf-8')
    return u16(len(b)) + b


def gz(data):
    return gzip.compress(data, mtime=0)

# ---- text bodies: elements


def element(tag, attrs=None, text=None, closing=False):
    """attrs: list of (A, value); ints, bytes, strings and number lists by A's range."""
    if closing:
        out = struct.pack('>b', -tag)
        if tag in (50, 51):
            out += utf('')
        return out
    if attrs is None:
        out = struct.pack('>b', tag)
    else:
        out = struct.pack('>b', tag + 60)
        for a, v in attrs:
            out += bytes([a])
            if a <= 19 or a >= 128:
                out += i32(len(v)) + b''.join(i32(n) for n in v)
            elif a <= 39:
                out += bytes([v])
            elif a <= 59:
                pass
            elif a <= 79:
                out += i32(v)
            elif a <= 84:
                out += utf(v)
            # 85-127: a string slot that carries nothing
        out += b'\xff'
    if tag == 0 or tag in (50, 51):
        out += utf(text or '')
    return out


def text(s):
    return element(0, text=s)


def s_(slot, v):  # string slot
    return (80 + slot, v)


def i_(slot, v):  # int slot
    return (60 + slot, v)


def b_(slot, v):  # byte slot
    return (20 + slot, v)


def f_(slot):  # flag
    return (40 + slot, None)


END = element(26, closing=True)

# ---- records


def text_page(body, code=1, images=0):
    data = gz(body) if code in (20001, 20004) else body
    return i32(code) + i32(1) + utf('page') + i32(len(data)) + i32(images) + data


def image(name, data):
    return i32(2) + i32(len(data)) + utf(name) + data


def gzip_block(records):
    data = gz(records)
    return i32(40001) + i32(len(data)) + utf('') + data


def dropped(body):
    return i32(30001) + i32(1) + utf('') + i32(len(body)) + i32(0) + body


def laid_out(items, code=20011):
    data = items + b'p'
    if code == 20008:
        data = gz(data)
    return i32(code) + i32(len(data)) + utf('page') + i32(0) + data

# ---- laid-out items


def pack(hi, lo):
    v = (hi << 20) | (lo & 0xFFFFF)
    return struct.unpack('>i', struct.pack('>I', v & 0xFFFFFFFF))[0]


def item(kind, attrs):
    """attrs: list of (A, value) by the item attribute table."""
    data = b''
    for a, v in attrs:
        data += bytes([a])
        if a <= 19:
            data += i32(v)
        elif a <= 23 or 40 <= a <= 42:
            data += bytes([v])
        elif 60 <= a <= 63:
            data += i32(v)
        elif 80 <= a <= 82:
            data += utf(v)
        elif 100 <= a <= 103:
            data += u16(v)
    return bytes([kind]) + u16(len(data)) + data


def geo(x, y, w, h):
    return [(60, pack(x, y)), (61, pack(w, h))]


def png(w, h, rgb):
    """A true-colour PNG of one colour, from zlib and the PNG chunk layout."""
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    raw = b''.join(b'\x00' + bytes(rgb) * w for _ in range(h))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))

# ---- cases: (stream bytes, intent); intents take a default font of size 12


def case_text():
    body = (element(2) + text('Server page') + element(2, closing=True) +
            element(1) + text('Hello from the server') +
            element(8) + text('Bold words') + element(8, closing=True) +
            element(19, [s_(0, 'Pay_WAP_URL'), s_(1, 'http://pay/')]) +
            element(3, [s_(0, 'http://h/submit'), b_(0, 1)]) +
            element(12, [b_(1, 0), s_(2, 'user'), s_(3, 'anna'), i_(3, 10)]) +
            element(12, [b_(1, 2), s_(2, 'agree'), s_(3, 'yes'), f_(0)]) +
            element(12, [b_(1, 6), s_(2, 'upload'), s_(3, '/etc/passwd')]) +
            element(12, [b_(1, 4), s_(2, 'go'), s_(3, 'Send')]) +
            element(3, closing=True) +
            element(27) +
            element(4, [s_(0, 'http://h/next'), s_(1, 'zvfocus|xbottom')]) + text('Next link') +
            element(4, closing=True) +
            element(1) + element(4, [s_(0, 'http://h/last')]) + text('Last link') + element(4, closing=True) + END)
    # The focus placement goes to the page when its link closes, and is then
    # cleared: the later link takes neither the focus nor the placement.
    intent = {'title': 'Server page', 'texts': ['Hello from the server', 'Bold words', 'Next link', 'Last link'],
              'fields': [1, 2, 6, 4], 'nameValues': [['pay_wap_url', 'http://pay/']],
              'focusAlign': -1, 'focused': 'Next link', 'complete': True}
    return text_page(body, code=2005), intent


def case_gzip():
    inner = text_page(element(1) + text('Inside two blocks') + END, code=20003)
    body = (element(1) + text('Compressed body') +
            element(6, [s_(0, 'http://h/logo.png'), i_(0, 20), i_(1, 10), i_(4, 1), i_(5, 1)]) + END)
    stream = (text_page(body, code=20001, images=1) + image('http://h/logo.png#20,10', png(20, 10, (255, 0, 0))) +
              gzip_block(gzip_block(inner)) + dropped(element(1) + text('never shown') + END))
    intent = {'texts': ['Compressed body', 'Inside two blocks'], 'absent': ['never shown'],
              'images': 1, 'complete': True}
    return stream, intent


def case_linked_image():
    # A picture inside a link, its bytes sent along: the picture menu's page.
    body = (element(1) + text('Pictures') +
            element(1) + element(4, [s_(0, 'http://h/next')]) +
            element(6, [s_(0, 'http://h/photo.png'), i_(0, 60), i_(1, 40), i_(4, 1), i_(5, 1)]) +
            element(4, closing=True) + END)
    stream = text_page(body, code=1, images=1) + image('http://h/photo.png#60,40', png(60, 40, (0, 0, 255)))
    intent = {'texts': ['Pictures'], 'images': 1, 'complete': True}
    return stream, intent


def case_attributes():
    body = (element(0, [(5, list(range(25))), (85, None), s_(0, 'x')], text='Numbers kept in step') +
            element(1) + text('After the list') + END + text('after the end'))
    intent = {'texts': ['Numbers kept in step', 'After the list'], 'absent': ['after the end'], 'complete': True}
    return text_page(body), intent


def case_laid_out(code=20011):
    items = (item(32, [(60, pack(480, 640)), (62, 0xEEEEEE), (61, 0x000000)]) +
             item(39, [(80, 'Placed page')]) +
             item(3, geo(10, 40, 100, 30) + [(62, 0x00FF00)]) +
             item(1, [(60, pack(20, 10)), (20, 16), (80, 'Placed text')]) +
             item(35, [(80, 'http://h/form'), (20, 1), (100, 1)]) +
             item(5, geo(20, 100, 120, 10) + [(80, 'q'), (81, 'query'), (101, 1)]) +
             item(7, geo(20, 140, 100, 20) + [(80, 'pick'), (100, 7), (102, 1)]) +
             item(37, [(80, 'One'), (81, '1'), (100, 7)]) +
             item(37, [(80, 'Two'), (81, '2'), (20, 1), (100, 7)]) +
             item(2, geo(150, 40, 21, 21) + [(80, 'http://h/a.png'), (100, 5)]) +
             item(2, geo(150, 80, 20, 20) + [(80, 'http://h/b.png'), (100, 6)]) +
             item(12, [(60, pack(20, 200)), (80, 'Tail'), (24, 0), (81, 'ignored')]))
    # Only a picture larger than 20 by 20 gets a link of its own.
    intent = {'title': 'Placed page', 'contentSize': [480, 640],
              'regions': [['cell', 10, 40, 100, 30], ['text', 20, 10], ['control', 20, 100, 120, 18],
                          ['control', 20, 140], ['image', 150, 40, 21, 21], ['image', 150, 80, 20, 20],
                          ['text', 20, 200]],
              'imageLinks': 1,
              'options': ['One', 'Two'], 'selected': 1, 'texts': ['Placed text', 'Tail'], 'complete': True}
    return laid_out(items, code), intent


def case_upload_form():
    # A form posting to the service: a file field (id 2) and a submit button.
    items = (item(32, [(60, pack(225, 160)), (62, 0xFFFFFF), (61, 0x000000)]) +
             item(39, [(80, 'Send a photo')]) +
             item(1, [(60, pack(10, 8)), (20, 14), (80, 'Choose a photo')]) +
             item(35, [(80, 'http://example.org/send'), (20, 1), (100, 1)]) +
             item(6, geo(10, 40, 150, 20) + [(80, 'photo'), (100, 2), (101, 1)]) +
             item(4, geo(10, 80, 60, 24) + [(20, 3), (80, 'go'), (81, 'Send'), (100, 3), (101, 1)]))
    intent = {'title': 'Send a photo', 'texts': ['Choose a photo'], 'fields': [6, 9], 'complete': True}
    return laid_out(items), intent


def case_login():
    """A laid-out login form: a user field, a password field and a submit
    button bound to form 1, which posts to http://example.org/check."""
    items = (item(32, [(60, pack(240, 200)), (62, 0xFFFFFF), (61, 0x000000)]) +
             item(39, [(80, 'Service login')]) +
             item(35, [(80, 'http://example.org/check'), (20, 1), (100, 1)]) +
             item(1, [(60, pack(4, 14)), (20, 12), (80, 'User')]) +
             item(5, geo(70, 10, 120, 24) + [(80, 'user'), (81, ''), (100, 2), (101, 1)]) +
             item(1, [(60, pack(4, 54)), (20, 12), (80, 'Password')]) +
             item(5, geo(70, 50, 120, 24) + [(20, 2), (80, 'pw'), (81, ''), (100, 3), (101, 1)]) +
             item(4, geo(70, 90, 80, 24) + [(20, 3), (80, 'go'), (81, 'Log in'), (100, 4), (101, 1)]))
    return laid_out(items), {'title': 'Service login', 'action': 'http://example.org/check',
                             'fields': ['user', 'pw', 'go']}


def case_text_login():
    """A text page's login form: a user field, a password field and a submit
    button, posting to http://example.org/check."""
    body = (element(1) + text('Text login') +
            element(3, [s_(0, 'http://example.org/check'), b_(0, 1)]) +
            element(1) + text('User') + element(12, [b_(1, 0), s_(2, 'user'), s_(3, ''), i_(3, 10)]) +
            element(1) + text('Password') + element(12, [b_(1, 1), s_(2, 'pw'), s_(3, ''), i_(3, 10)]) +
            element(1) + element(12, [b_(1, 4), s_(2, 'go'), s_(3, 'Log in')]) +
            element(3, closing=True) + END)
    return text_page(body, code=2005), {'texts': ['Text login', 'User', 'Password'], 'fields': [1, 1, 4],
                                        'complete': True}


def case_label_login():
    """The same fields inside a label, without a form of their own."""
    body = (element(1) + text('Label login') + element(41) +
            element(12, [b_(1, 0), s_(2, 'user'), s_(3, ''), i_(3, 10)]) +
            element(12, [b_(1, 1), s_(2, 'pw'), s_(3, ''), i_(3, 10)]) +
            element(41, closing=True) + END)
    return text_page(body, code=2005), {'texts': ['Label login'], 'fields': [1, 1], 'complete': True}


def contrast(c):
    """A text colour moved away from a background it is too close to."""
    return sum((((c >> s) & 0xFF) + 64) % 255 << s for s in (0, 8, 16))


def case_light_text():
    """Light text on a black page and on a blue cell, each in the colour the
    service gave it: white by the page's default, a near-white given, and a
    blue too close to its cell, which is moved away from it."""
    items = (item(32, [(60, pack(240, 200)), (62, 0x000000), (61, 0xFFFFFF)]) +
             item(1, [(60, pack(10, 10)), (20, 16), (80, 'White words')]) +
             item(3, geo(0, 60, 240, 80) + [(62, 0x2040C0)]) +
             item(1, [(60, pack(10, 70)), (20, 16), (62, 0xF0F0F0), (80, 'Light words')]) +
             item(1, [(60, pack(10, 100)), (20, 16), (62, 0x2848C8), (80, 'Blue words')]) +
             item(1, [(60, pack(10, 160)), (20, 16), (62, 0x101010), (80, 'Dark words')]))
    # Expected: the given colour, or (c + 64) mod 255 per channel when it is
    # within 64 of its background on every channel.
    return laid_out(items), {'texts': ['White words', 'Light words', 'Blue words', 'Dark words'],
                             'colors': [['White words', 0xFFFFFF], ['Light words', 0xF0F0F0],
                                        ['Blue words', contrast(0x2848C8)],
                                        ['Dark words', contrast(0x101010)]],
                             'background': 0x000000, 'complete': True}


def case_laid_out_gzip():
    return case_laid_out(20008)


def case_cut():
    stream, _ = case_text()
    intent = {'texts': ['Hello from the server'], 'complete': False}
    return stream[:len(stream) - 30], intent


def case_deep():
    inner = text_page(element(1) + text('Too deep') + END)
    for _ in range(6):
        inner = gzip_block(inner)
    stream = text_page(element(1) + text('Top level') + END) + inner
    return stream, {'texts': ['Top level'], 'absent': ['Too deep'], 'complete': False}


def case_bench_text():
    """About 1 MB of typeset text (paragraphs with links), gzip-compressed."""
    words = ['Server', 'rendered', 'text', '中文', 'page', 'of', 'news', 'items', 'with', 'links']
    parts, size, i = [], 0, 0
    while size < 1 << 20:
        line = ' '.join(words[(i + k) % len(words)] for k in range(12)) + ' %d' % i
        piece = element(1) + text(line)
        if i % 7 == 0:
            piece += element(4, [s_(0, 'http://h/item%d' % i)]) + text('more') + element(4, closing=True)
        parts.append(piece)
        size += len(piece)
        i += 1
    return text_page(b''.join(parts) + END, code=20001), {'paragraphs': i}


def case_bench_items(count=2000):
    """A positioned page of `count` regions: cells (kind 13, a region each)
    and texts on a grid."""
    items = item(32, [(60, pack(480, 40 * (count // 8) + 40)), (62, 0xFFFFFF), (61, 0x000000)])
    for n in range(count):
        x, y = (n % 4) * 120, (n // 8) * 40
        if n % 2 == 0:
            items += item(13, geo(x, y, 110, 36) + [(62, 0x102030 * (n % 5 + 1) & 0xFFFFFF)])
        else:
            items += item(1, [(60, pack(x + 4, y + 10)), (20, 14), (80, 'Item %d 新闻 news' % n)])
    return laid_out(items), {'items': count}


def case_bench_regions():
    return case_bench_items(5000)


def case_wide(base='http://h/'):
    """A rendered-page stream: a positioned page three views wide (720 x 400)
    with coloured cells, and a link to BASE + "linked.xhtml" below the middle
    of the first view, for the server-page engines."""
    items = item(32, [(60, pack(720, 400)), (62, 0xFFFFFF), (61, 0x000000)])
    items += item(39, [(80, 'Wide page')])
    cells = [(10, 40, 200, 60, 0x00C000), (260, 40, 200, 60, 0x0000E0), (510, 40, 200, 60, 0xE00000)]
    for x, y, w, h, c in cells:
        items += item(3, geo(x, y, w, h) + [(62, c)])
    items += item(1, [(60, pack(10, 10)), (20, 16), (80, 'Wide left')])
    items += item(1, [(60, pack(520, 10)), (20, 16), (80, 'Wide right')])
    items += item(1, [(60, pack(10, 300)), (20, 16), (80, 'Wide bottom')])
    items += item(33, [(80, base + 'linked.xhtml'), (100, 1)])
    items += item(12, [(60, pack(100, 175)), (20, 16), (80, 'Peer link'), (100, 1)])
    return laid_out(items), {'contentSize': [720, 400],
                             'cells': [list(c) for c in cells],
                             'texts': ['Wide left', 'Wide right', 'Wide bottom', 'Peer link'],
                             'link': [base + 'linked.xhtml', 100, 175]}


CASES = {
    'wide': case_wide,
    'bench_text': case_bench_text, 'bench_items': case_bench_items, 'bench_regions': case_bench_regions,
    'text': case_text, 'gzip': case_gzip, 'attributes': case_attributes, 'laid_out': case_laid_out,
    'laid_out_gzip': case_laid_out_gzip, 'cut': case_cut, 'deep': case_deep, 'upload_form': case_upload_form,
    'login': case_login, 'text_login': case_text_login, 'label_login': case_label_login,
    'light_text': case_light_text, 'linked_image': case_linked_image,
}


def main():
    if sys.argv[1:] == ['--list']:
        print('\n'.join(CASES))
        return
    name, out = sys.argv[1], sys.argv[2]
    stream, intent = CASES[name]()
    with open(out, 'wb') as f:
        f.write(stream)
    print(json.dumps(intent))


if __name__ == '__main__':
    main()

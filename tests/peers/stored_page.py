#!/usr/bin/env python3
"""Writes entries of the server parameter store as the service leaves them.

An entry is one resource record (MPBResState) whose data is either a stored
page container (MCDXhtml2: the page's markup and its pictures) or a
rendered-page stream. Both messages are encoded by protoc --encode from the
service's .proto file, not by the program's codec.

    stored_page.py CASE OUT [BASE]   # writes the entry file, prints the intent as JSON

BASE is put before the name of the picture the logo's container lacks (so
that a test can see that it is never fetched), and before the target of the
wide page's link.
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import server_page_stream as sps  # noqa: E402

PROTO_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'fixtures', 'service')


def encode(message, text):
    return subprocess.run(['protoc', '--encode=vorlasvc.' + message, '-I' + PROTO_DIR, 'service.proto'],
                          input=text.encode('utf-8'), stdout=subprocess.PIPE, check=True,
                          cwd=PROTO_DIR).stdout


def quoted(data):
    return '"' + ''.join('\\%03o' % b for b in data) + '"'


def record(code, data):
    return encode('MPBResState', 'res_code: %s sum_info: "1" recycle: 0 save_flag: 1 zip_flag: 0 enc_flag: 0 '
                  'res_data: %s' % (quoted(code.encode()), quoted(data)))


def container(markup, pictures):
    text = 'ptext: %s ' % quoted(markup.encode('utf-8'))
    for name, data, w, h in pictures:
        text += 'pimgs { iname: %s idata: %s width: %d height: %d } ' % (quoted(name.encode()), quoted(data), w, h)
    return encode('MCDXhtml2', text)


def case_logo(base=''):
    markup = ('<html><head><title>Stored</title></head><body><p>Stored page text</p>'
              '<p><img src="logo" alt="L"/></p><p>After the logo</p>'
              '<p><img src="%smissing.png" width="30" height="10" alt="M"/></p></body></html>' % base)
    logo = sps.png(40, 20, (255, 0, 0))
    return container(markup, [('logo', logo, 40, 20)]), {
        'texts': ['Stored page text', 'After the logo'], 'logo': [40, 20, [255, 0, 0]]}


def case_include():
    markup = '<p>Included line one</p><p>Included line two</p>'
    return container(markup, []), {'texts': ['Included line one', 'Included line two']}


def case_selfinclude():
    # A page that asks for itself through the start-page tag.
    markup = '<p>Self line</p><zvf type="show_lp" value="lp_self"/>'
    return container(markup, []), {'texts': ['Self line']}


def case_empty():
    return container('', []), {'texts': []}


def case_wide(base='http://h/'):
    """A rendered-page stream: a positioned page three views wide (720 x 400)
    with coloured cells, and a link to BASE + "linked.xhtml" below the middle
    of the first view, for the server-page engines."""
    items = sps.item(32, [(60, sps.pack(720, 400)), (62, 0xFFFFFF), (61, 0x000000)])
    items += sps.item(39, [(80, 'Wide page')])
    cells = [(10, 40, 200, 60, 0x00C000), (260, 40, 200, 60, 0x0000E0), (510, 40, 200, 60, 0xE00000)]
    for x, y, w, h, c in cells:
        items += sps.item(3, sps.geo(x, y, w, h) + [(62, c)])
    items += sps.item(1, [(60, sps.pack(10, 10)), (20, 16), (80, 'Wide left')])
    items += sps.item(1, [(60, sps.pack(520, 10)), (20, 16), (80, 'Wide right')])
    items += sps.item(1, [(60, sps.pack(10, 300)), (20, 16), (80, 'Wide bottom')])
    items += sps.item(33, [(80, base + 'linked.xhtml'), (100, 1)])
    items += sps.item(12, [(60, sps.pack(100, 175)), (20, 16), (80, 'Peer link'), (100, 1)])
    return sps.laid_out(items), {'contentSize': [720, 400],
                                 'cells': [list(c) for c in cells],
                                 'texts': ['Wide left', 'Wide right', 'Wide bottom', 'Peer link'],
                                 'link': [base + 'linked.xhtml', 100, 175]}


def case_sitebar(base=''):
    """A site's page that asks for the side bar (its address is BASE)."""
    markup = ('<html><head><title>Site home</title></head><body><zvf type="show_site_bar" value="%s"/>'
              '<p>Site home text</p><p><a href="%ssecond.xhtml">Plain link</a></p></body></html>' % (base, base))
    return container(markup, []), {'texts': ['Site home text', 'Plain link']}


def case_sitemore(base=''):
    markup = ('<html><head><title>Site more</title></head><body><zvf type="show_site_bar" value="%s"/>'
              '<p>More page text</p></body></html>' % base)
    return container(markup, []), {'texts': ['More page text']}


def param_sitelinks(base=''):
    """The side bar's link list, kept under the empty name: its own page,
    a page of BASE, and a second page of the site."""
    tabs = [('Home', 'ext:lp:lp_sitebar'), ('News', base + 'second.xhtml'), ('More', 'ext:lp:lp_sitemore')]
    text = ' '.join('items { lkname: %s lkurl: %s lkdata: "" }' % (quoted(n.encode()), quoted(u.encode())) for n, u in tabs)
    return '', encode('MPBLinkList', text), {'tabs': [list(t) for t in tabs]}


CASES = {'logo': case_logo, 'include': case_include, 'empty': case_empty, 'wide': case_wide,
         'selfinclude': case_selfinclude, 'sitebar': case_sitebar, 'sitemore': case_sitemore}
# Parameters that are not stored pages: their own key and message.
PARAMS = {'sitelinks': param_sitelinks}


def main():
    name, out = sys.argv[1], sys.argv[2]
    if name in PARAMS:
        code, data, intent = PARAMS[name](*sys.argv[3:])
    else:
        code = 'lp_' + name
        data, intent = CASES[name](*sys.argv[3:])
    with open(out, 'wb') as f:
        f.write(record(code, data))
    print(json.dumps(intent))


if __name__ == '__main__':
    main()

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
    # The rendered-page stream of the service's wide page (server_page_stream.py).
    return sps.case_wide(base)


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


def case_ads():
    # The start page's download offers (MPBAdList): a file with a 16 x 16
    # blue logo, and one whose name is an address of the program's own.
    items = [('Game one', 'http://dl.example/game1.jar', 'game1.jar', sps.png(16, 16, (0, 0, 255))),
             ('ext:page:help', 'http://dl.example/help', 'help.txt', b'')]
    text = ''.join('list { ad_name: %s ad_url: %s file_name: %s ad_logo: %s } ' %
                   (quoted(n.encode()), quoted(u.encode()), quoted(f.encode()), quoted(logo))
                   for n, u, f, logo in items)
    return encode('MPBAdList', text), {'files': [i[2] for i in items]}


CASES = {'ads': case_ads, 'logo': case_logo, 'include': case_include, 'empty': case_empty, 'wide': case_wide,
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

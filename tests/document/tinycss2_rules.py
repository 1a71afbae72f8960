#!/usr/bin/python3
"""Prints the rules of the style sheet on stdin as tinycss2 reads them, in
the CSS suite's dump form: "sel,sel{name:value;name:value}" per rule, rules
separated by one space. Rules inside @media blocks for all, handheld or
screen count as top-level rules; other at-rules are left out."""
import re
import sys

import tinycss2


def norm(text):
    text = text.replace('>', ' > ')
    return re.sub(r'\s+', ' ', text).strip()


def applies(prelude):
    for query in tinycss2.serialize(prelude).split(','):
        words = query.split()
        if words and words[0].lower() == 'only':
            words = words[1:]
        if words and (words[0].lower() in ('all', 'handheld', 'screen') or words[0].startswith('(')):
            return True
    return False


def rules(nodes, out):
    for node in nodes:
        if node.type == 'at-rule':
            if node.lower_at_keyword == 'media' and node.content is not None and applies(node.prelude):
                rules(tinycss2.parse_rule_list(node.content, skip_comments=True, skip_whitespace=True), out)
            continue
        if node.type != 'qualified-rule':
            continue
        selectors = [norm(s) for s in tinycss2.serialize(node.prelude).split(',')]
        selectors = [s for s in selectors if s]
        decls = []
        for d in tinycss2.parse_declaration_list(node.content, skip_comments=True, skip_whitespace=True):
            if d.type == 'declaration':
                decls.append(d.name + ':' + re.sub(r'\s+', ' ', tinycss2.serialize(d.value)).strip())
        if selectors and decls:
            out.append(','.join(selectors) + '{' + ';'.join(decls) + '}')


out = []
rules(tinycss2.parse_stylesheet(sys.stdin.read(), skip_comments=True, skip_whitespace=True), out)
print(' '.join(out))

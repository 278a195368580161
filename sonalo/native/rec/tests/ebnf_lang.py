#!/usr/bin/python3
"""Word sequences (up to six words) a grammar accepts, read from the grammar syntax directly.

  ebnf_lang.py random SEED COUNT   random small grammars, each as "G text", "S words..." lines, "E"
  ebnf_lang.py TEXT                the sequences of one grammar, or "ERROR"
"""
import random
import sys

MAXW = 6
DELIMS = set('%()/;<=>[]{|}')
SINGLES = set('(){}[]<>=;|%')


class GrammarError(Exception):
    pass


def tokens(text):
    out, i, n = [], 0, len(text)
    while True:
        while i < n and text[i].isspace():
            i += 1
        if i >= n:
            out.append(('end', None))
            return out
        c = text[i]
        if c in '<>' and text[i:i + 2] == c * 2:
            out.append((c * 2, None))
            i += 2
            continue
        if c in SINGLES:
            out.append((c, None))
            i += 1
            continue
        if c == '/':
            raise GrammarError('slash')
        kind = 'word'
        if c == '$':
            kind = 'var'
            i += 1
        word = ''
        while True:
            if i >= n:
                raise GrammarError('word at the end')
            c = text[i]
            if c.isspace() or c in DELIMS:
                break
            if c == '\\':
                i += 1
                if i >= n:
                    raise GrammarError('backslash at the end')
                c = text[i]
            word += c
            i += 1
        if not word:
            raise GrammarError('empty word')
        out.append((kind, word))


class Parser:
    def __init__(self, text):
        self.toks = tokens(text)
        self.pos = 0
        self.defs = {}

    def peek(self):
        return self.toks[self.pos][0]

    def take(self, kind=None):
        tok = self.toks[self.pos]
        if kind is not None and tok[0] != kind:
            raise GrammarError('expected %s' % kind)
        self.pos += 1
        return tok

    def grammar(self):
        while self.peek() == 'var':
            name = self.take()[1]
            self.take('=')
            self.defs[name] = self.expr()
            self.take(';')
        self.take('(')
        main = self.expr()
        self.take(')')
        self.take('end')
        return main

    def expr(self):
        alts = [self.seq()]
        while self.peek() == '|':
            self.take()
            alts.append(self.seq())
        return ('alt', alts)

    def seq(self):
        items = []
        while self.peek() in ('word', 'var', '(', '{', '[', '<'):
            items.append(self.item())
        if not items:
            raise GrammarError('empty sequence')
        return ('seq', items)

    def item(self):
        kind, value = self.take()
        if kind == 'word':
            if self.peek() == '%':
                self.take()
                if self.peek() == '%':
                    self.take()
                else:
                    self.take('word')
            return ('word', value)
        if kind == 'var':
            return ('var', value)
        close = {'(': ')', '{': '}', '[': ']', '<': '>'}[kind]
        inner = self.expr()
        self.take(close)
        return (kind, inner)


def concat(a, b):
    return {x + y for x in a for y in b if len(x) + len(y) <= MAXW}


def closure(lang):
    result, frontier = {()}, {()}
    lang = {x for x in lang if x}
    while frontier:
        frontier = concat(frontier, lang) - result
        result |= frontier
    return result


def language(node, defs, depth=0):
    if depth > 40:
        raise GrammarError('recursion')
    kind, value = node
    if kind == 'word':
        return {(value,)}
    if kind == 'var':
        if value not in defs:
            raise GrammarError('undefined')
        return language(defs[value], defs, depth + 1)
    if kind == 'alt':
        out = set()
        for alt in value:
            out |= language(alt, defs, depth + 1)
        return out
    if kind == 'seq':
        out = {()}
        for item in value:
            out = concat(out, language(item, defs, depth + 1))
        return out
    inner = language(value, defs, depth + 1)
    if kind == '(':
        return inner
    if kind == '[':
        return inner | {()}
    if kind == '{':
        return closure(inner)
    return concat(inner, closure(inner))  # <


def accepted(text):
    p = Parser(text)
    return language(p.grammar(), p.defs)


def random_grammar(rng):
    words = ['a', 'b', 'c', 'd']
    ndefs = rng.randint(0, 2)
    names = ['v%d' % i for i in range(ndefs)]

    def expr(depth, allowed):
        return ' | '.join(seq(depth, allowed) for _ in range(rng.choice([1, 1, 2, 3])))

    def seq(depth, allowed):
        return ' '.join(item(depth, allowed) for _ in range(rng.choice([1, 1, 2, 3])))

    def item(depth, allowed):
        r = rng.random()
        if depth >= 2 or r < 0.4:
            w = rng.choice(words)
            t = rng.random()
            if t < 0.1:
                return w + ' % out'
            if t < 0.15:
                return w + ' %%'
            return w
        if allowed and r < 0.55:
            return '$' + rng.choice(allowed)
        opening = rng.choice('({[<')
        close = {'(': ')', '{': '}', '[': ']', '<': '>'}[opening]
        return '%s %s %s' % (opening, expr(depth + 1, allowed), close)

    parts = []
    for i, name in enumerate(names):
        parts.append('$%s = %s ;' % (name, expr(1, names[i + 1:])))
    parts.append('( %s )' % expr(0, names))
    return ' '.join(parts)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == 'random':
        rng = random.Random(int(sys.argv[2]))
        for _ in range(int(sys.argv[3])):
            text = random_grammar(rng)
            print('G ' + text)
            for s in sorted(accepted(text)):
                print('S ' + ' '.join(s))
            print('E')
        return 0
    try:
        lang = accepted(sys.argv[1])
    except GrammarError:
        print('ERROR')
        return 0
    for s in sorted(lang):
        print('S ' + ' '.join(s))
    return 0


if __name__ == '__main__':
    sys.exit(main())

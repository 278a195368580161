#!/usr/bin/env python3
"""Reads a processed fixture page into its variables and loop rows.

The fixture templates print each variable as <v n="NAME">value</v> and each loop row as
<r l="LOOP"> with the row's cells as <v> children; a row inside a row belongs to the outer row's
nested loop. Prints {"vars": {...}, "loops": {"LOOP": [{"vars": ..., "loops": ...}, ...]}} as JSON.
"""
import json
import sys
from html.parser import HTMLParser


class Reader(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.page = {"vars": {}, "loops": {}}
        self.stack = [self.page]
        self.name = None
        self.text = []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "r":
            row = {"vars": {}, "loops": {}}
            self.stack[-1]["loops"].setdefault(a.get("l", ""), []).append(row)
            self.stack.append(row)
        elif tag == "v":
            self.name = a.get("n", "")
            self.text = []

    def handle_endtag(self, tag):
        if tag == "r" and len(self.stack) > 1:
            self.stack.pop()
        elif tag == "v" and self.name is not None:
            self.stack[-1]["vars"][self.name] = "".join(self.text)
            self.name = None

    def handle_data(self, data):
        if self.name is not None:
            self.text.append(data)


def main():
    with open(sys.argv[1], encoding="utf-8", errors="surrogateescape") as f:
        html = f.read()
    reader = Reader()
    reader.feed(html)
    reader.close()
    json.dump(reader.page, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()

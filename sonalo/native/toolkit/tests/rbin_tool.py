# Reads and writes both resource-archive forms from their byte layouts, independently of the
# library: write1/write2 OUT KEY NAME=FILE...; read1/read2 ARCHIVE KEY prints "name<TAB>hex".
# KEY is the one-byte scramble constant as a decimal number.
import struct
import sys


def xor(data, key):
    return bytes(b ^ key for b in data)


def field(v):
    text = str(v).encode()
    assert len(text) <= 9
    return text + b"\0" * (10 - len(text))


def parse_field(raw):
    digits = raw.rstrip(b"\0")
    if len(raw) != 10 or not digits.isdigit() or b"\0" in digits:
        raise ValueError("bad field %r" % raw)
    return int(digits)


def write1(items, key):
    out = field(len(items))
    for name, data in items:
        out += field(len(name)) + xor(name, key) + field(len(data)) + xor(data, key)
    return out


def read1(raw, key):
    pos = 10
    count = parse_field(raw[0:10])
    items = []
    for _ in range(count):
        n = parse_field(raw[pos:pos + 10]); pos += 10
        name = xor(raw[pos:pos + n], key); pos += n
        m = parse_field(raw[pos:pos + 10]); pos += 10
        if pos + m > len(raw):
            raise ValueError("truncated")
        items.append((name, xor(raw[pos:pos + m], key))); pos += m
    return items


def write2(items, key):
    offset = 4 + sum(len(n) + 12 for n, _ in items)
    index, data = struct.pack("<I", len(items)), b""
    for name, body in items:
        index += struct.pack("<I", len(name)) + xor(name, key) + struct.pack("<II", offset + len(data), len(body))
        data += xor(body, key) if name.endswith(b"r") else body
    return index + data


def read2(raw, key):
    (count,) = struct.unpack_from("<I", raw, 0)
    pos, items = 4, []
    for _ in range(count):
        (n,) = struct.unpack_from("<I", raw, pos); pos += 4
        name = xor(raw[pos:pos + n], key); pos += n
        off, length = struct.unpack_from("<II", raw, pos); pos += 8
        body = raw[off:off + length]
        if len(body) != length:
            raise ValueError("truncated")
        items.append((name, xor(body, key) if name.endswith(b"r") else body))
    return items


def main():
    cmd, path, key = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if cmd.startswith("write"):
        items = []
        for arg in sys.argv[4:]:
            name, src = arg.split("=", 1)
            items.append((name.encode(), open(src, "rb").read()))
        open(path, "wb").write((write1 if cmd == "write1" else write2)(items, key))
    else:
        raw = open(path, "rb").read()
        for name, data in (read1 if cmd == "read1" else read2)(raw, key):
            print("%s\t%s" % (name.decode(), data.hex()))


main()

# Reads and writes key-value store files from their byte layout, independently of the library.
#   dump FILE          prints one JSON line per record: {"key": hex, "value": hex, "erased": bool}
#   build FILE LIST    writes a new store from LIST, lines "key<TAB>value" (UTF-8 text as bytes)
#   cmudict FILE DICT  writes a store of a CMU-style dictionary: lower-cased words, the
#                      variants "word(2)" joined to the word's value with "|"
import json
import struct
import sys

MAGIC = b"nosqlite 0.1"


def records(data):
    if data[:12] != MAGIC:
        raise ValueError("bad magic")
    pos = 12
    while pos < len(data):
        head = data[pos]
        erased = bool(head & 0x80)
        klen = head & 0x7F
        key = data[pos + 1:pos + 1 + klen]
        (vlen,) = struct.unpack_from("<H", data, pos + 1 + klen)
        value = data[pos + 3 + klen:pos + 3 + klen + vlen]
        if len(key) != klen or len(value) != vlen:
            raise ValueError("truncated record at %d" % pos)
        yield key, value, erased
        pos += 3 + klen + vlen


def record(key, value):
    assert 1 <= len(key) <= 127 and len(value) <= 65535
    return bytes([len(key)]) + key + struct.pack("<H", len(value)) + value


def write(path, items):
    with open(path, "wb") as f:
        f.write(MAGIC)
        for key, value in items:
            f.write(record(key, value))


def main():
    cmd, path = sys.argv[1], sys.argv[2]
    if cmd == "dump":
        with open(path, "rb") as f:
            data = f.read()
        for key, value, erased in records(data):
            print(json.dumps({"key": key.hex(), "value": value.hex(), "erased": erased}))
    elif cmd == "build":
        items = []
        with open(sys.argv[3], "rb") as f:
            for line in f.read().splitlines():
                key, _, value = line.partition(b"\t")
                items.append((key, value))
        write(path, items)
    elif cmd == "cmudict":
        words = {}
        with open(sys.argv[3], "rb") as f:
            for line in f.read().splitlines():
                parts = line.split()
                if not parts:
                    continue
                word = parts[0].lower()
                if word.endswith(b")") and b"(" in word:
                    word = word[:word.index(b"(")]
                pron = b" ".join(parts[1:]).lower()
                words.setdefault(word, []).append(pron)
        write(path, [(w, b"|".join(p)) for w, p in words.items() if len(w) <= 127])
        print(len(words))


if __name__ == "__main__":
    main()

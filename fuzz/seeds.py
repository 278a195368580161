#!/usr/bin/env python3
"""Seed corpora of the fuzz targets, made from the tests' fixtures in the tree.

seeds.py SOURCE_DIR OUT: the string literals of the tests (JSON, XML, HTTP replies, cfg texts,
templates, records) that fit each target, plus zip archives, WebSocket frames, companion records,
media files and WAV and MP3 files built here. The binary formats with generators of their own (models, sentence
files, resource archives, page messages) come from the program vbx_fuzz_seeds.
"""
import glob
import hashlib
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

ESCAPES = {'n': '\n', 't': '\t', 'r': '\r', '0': '\0', '\\': '\\', '"': '"', "'": "'", 'a': '\a',
           'b': '\b', 'f': '\f', 'v': '\v', '?': '?'}
TOKEN = re.compile(r'R"([^(\s]{0,16})\((.*?)\)\1"|"((?:[^"\\\n]|\\.)*)"|(//[^\n]*|/\*.*?\*/)|(\'(?:[^\'\\\n]|\\.)*\')',
                   re.S)


def unescape(body):
    out, i = [], 0
    while i < len(body):
        c = body[i]
        if c != '\\':
            out.append(c)
            i += 1
            continue
        n = body[i + 1]
        if n == 'x':
            m = re.match(r'[0-9a-fA-F]+', body[i + 2:])
            out.append(chr(int(m.group(0), 16) & 0xff))
            i += 2 + len(m.group(0))
        elif n in '01234567':
            m = re.match(r'[0-7]{1,3}', body[i + 1:])
            out.append(chr(int(m.group(0), 8) & 0xff))
            i += 1 + len(m.group(0))
        else:
            out.append(ESCAPES.get(n, n))
            i += 2
    return ''.join(out)


def literals(path):
    """The file's string literals, adjacent ones joined, as UTF-8 bytes."""
    text = open(path, encoding='utf-8', errors='replace').read()
    found, current, last_end = [], None, 0
    for m in TOKEN.finditer(text):
        if m.group(4) or m.group(5):  # comments and character literals
            continue
        piece = m.group(2) if m.group(2) is not None else unescape(m.group(3))
        between = text[last_end:m.start()]
        if current is not None and between.strip() == '':
            current += piece
        else:
            if current is not None:
                found.append(current)
            current = piece
        last_end = m.end()
    if current is not None:
        found.append(current)
    return [to_bytes(s) for s in found]


def to_bytes(s):
    """Escapes give bytes (chars below 256); anything above came from UTF-8 source text."""
    if all(ord(c) < 0x100 for c in s) and any(ord(c) >= 0x80 for c in s):
        return s.encode('latin-1')
    return s.encode('utf-8')


def from_tests(root, patterns, keep):
    seeds = []
    for pattern in patterns:
        for path in sorted(glob.glob(os.path.join(root, pattern), recursive=True)):
            seeds += [s for s in literals(path) if keep(s)]
    return seeds


def write(out, target, seeds, limit=400, always=()):
    """The shortest `limit` seeds and those of `always`, one file each."""
    folder = os.path.join(out, target)
    os.makedirs(folder, exist_ok=True)
    unique = sorted(set(seeds), key=lambda s: (len(s), s))[:limit]
    unique += [s for s in always if s not in unique]
    for s in unique:
        with open(os.path.join(folder, hashlib.sha1(s).hexdigest()), 'wb') as f:
            f.write(s)
    return len(unique)


def ws_frame(opcode, payload, fin=True, mask=False):
    head = bytes([(0x80 if fin else 0) | opcode])
    n = len(payload)
    bit = 0x80 if mask else 0
    if n < 126:
        head += bytes([bit | n])
    elif n < 65536:
        head += bytes([bit | 126]) + struct.pack('>H', n)
    else:
        head += bytes([bit | 127]) + struct.pack('>Q', n)
    if mask:
        key = b'\x01\x02\x03\x04'
        payload = bytes(b ^ key[i % 4] for i, b in enumerate(payload))
        head += key
    return head + payload


def zips(root):
    files = {}
    for path in sorted(glob.glob(os.path.join(root, 'testing/sample_pages/**/*'), recursive=True))[:6]:
        if os.path.isfile(path) and os.path.getsize(path) < 4096:
            files[os.path.relpath(path, root)] = open(path, 'rb').read()
    if not files:
        files = {'unit/a.txt': b'hello', 'unit/b.json': b'{"a":1}'}
    seeds = []
    for method in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, 'w', method) as z:
            z.writestr('unit/', b'')
            for name, data in files.items():
                z.writestr(name, data)
            z.writestr(zipfile.ZipInfo('\u5355\u5143/\u6587\u4ef6.txt'), 'utf-8 name'.encode())
        seeds.append(buf.getvalue())
    if shutil.which('zip'):
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, 'a.txt'), 'wb') as f:
                f.write(b'secret text ' * 8)
            subprocess.run(['zip', '-q', '-P', 'secret', 'p.zip', 'a.txt'], cwd=tmp, check=True)
            seeds.append(open(os.path.join(tmp, 'p.zip'), 'rb').read())
    return seeds


def media():
    if not shutil.which('ffmpeg'):
        return []
    seeds = []
    with tempfile.TemporaryDirectory() as tmp:
        for mode, name, extra in ((b'\0', 'a.mp4', []), (b'\1', 'a.webm', ['-c:v', 'libvpx', '-c:a', 'libopus']),
                                  (b'\0', 'audio.mp4', ['-vn'])):
            path = os.path.join(tmp, name)
            r = subprocess.run(['ffmpeg', '-v', 'quiet', '-f', 'lavfi', '-i', 'testsrc=size=16x16:rate=5:duration=0.4',
                                '-f', 'lavfi', '-i', 'sine=duration=0.4', '-shortest'] + extra + [path])
            if r.returncode == 0 and os.path.exists(path):
                seeds.append(mode + open(path, 'rb').read())
    return seeds


def riff(chunks):
    """A RIFF WAVE image of the chunks (tag, payload), each padded to an even length."""
    body = b'WAVE' + b''.join(tag + struct.pack('<I', len(data)) + data + b'\0' * (len(data) & 1)
                              for tag, data in chunks)
    return b'RIFF' + struct.pack('<I', len(body)) + body


def audio_files():
    """WAVs of the forms the readers meet (extra chunks, an odd chunk, a cut or endless data chunk,
    no data) and MP3s of a few rates and tags, made by the encoders on the machine."""
    tone = b''.join(struct.pack('<h', (i * 37) % 2000 - 1000) for i in range(800))
    fmt = lambda channels, rate: struct.pack('<HHIIHH', 1, channels, rate, rate * 2 * channels, 2 * channels, 16)
    whole = riff([(b'fmt ', fmt(1, 16000)), (b'data', tone)])
    seeds = [whole, riff([(b'fmt ', fmt(2, 8000)), (b'LIST', b'INFOIART\4\0\0\0abc'), (b'odd ', b'x'),
                          (b'data', tone)]),
             whole[:len(whole) - 100], riff([(b'fmt ', fmt(1, 16000))]),
             whole[:40] + b'\xff\xff\xff\xff' + tone[:200], b'RIFF\0\0\0\0WAVE', tone]
    if shutil.which('lame'):
        with tempfile.TemporaryDirectory() as tmp:
            wav = os.path.join(tmp, 'a.wav')
            with open(wav, 'wb') as f:
                f.write(riff([(b'fmt ', fmt(1, 16000)), (b'data', tone * 20)]))
            for i, extra in enumerate((['-b', '32'], ['-b', '8', '--resample', '8'], ['-V', '5', '--tt', 'title'],
                                       ['-b', '64', '-m', 's', '--add-id3v2'])):
                mp3 = os.path.join(tmp, '%d.mp3' % i)
                if subprocess.run(['lame', '--quiet'] + extra + [wav, mp3]).returncode == 0:
                    seeds.append(open(mp3, 'rb').read())
    return seeds


def deep_json(depth=200000):
    """Nesting far past a recursive parser's stack (400 kB, within fuzz.sh's -max_len): arrays,
    and an object whose members hold arrays."""
    return [b'[' * depth + b']' * depth, b'{"data":' + b'[{"a":' * (depth // 6) + b'1' + b'}]' * (depth // 6) + b'}']


def main():
    root, out = sys.argv[1], sys.argv[2]
    json_like = lambda s: len(s) >= 2 and s[:1] in (b'{', b'[')
    counts = {}
    counts['service_reply'] = write(out, 'service_reply', from_tests(
        root, ['vbxclient/voxbee/web/tests/*.cc', 'testing/school_service/*.cc'],
        lambda s: json_like(s) or s.startswith(b'<')), always=deep_json())
    counts['query_params'] = write(out, 'query_params', from_tests(
        root, ['vbxclient/voxbee/dispatch/tests/*.cc', 'vbxclient/voxbee/bindings/tests/*.cc'],
        lambda s: s.startswith(b'{')), always=deep_json()[1:])
    counts['engine_cfg'] = write(out, 'engine_cfg', from_tests(
        root, ['trelv/tests/*.cc', 'sonalo/tests/*.cc', 'vbxclient/voxbee/eval/tests/*.cc'], json_like),
        always=deep_json())
    replies = from_tests(root, ['platform/enginenet/tests/*.cc', 'testing/trelv_cloud/*.cc',
                                'testing/sonalo_cloud/*.cc'], lambda s: s.startswith(b'HTTP/'))
    frames = [ws_frame(1, b'{"eof":1}'), ws_frame(2, bytes(range(200))), ws_frame(9, b'p'), ws_frame(10, b''),
              ws_frame(1, b'part', fin=False) + ws_frame(0, b'rest'), ws_frame(8, b'\x03\xe8bye'),
              ws_frame(2, b'x' * 300), ws_frame(1, b'masked', mask=True)]
    counts['enginenet_reply'] = write(out, 'enginenet_reply',
                                      [b'\0' + r for r in replies] + [b'\1' + r for r in replies] +
                                      [b'\3' + f for f in frames] + [b'\3' + b''.join(frames)])
    texts = from_tests(root, ['VbxExamProtect/tests/*.cc'], json_like)
    records = []
    for i, t in enumerate(texts):
        t = t[:1023] + b'\0'
        for msg in (1, 2, 10, 11, 12, 101, 102, 103, 110)[i % 3::3]:
            records.append(struct.pack('<iii', 1, msg, len(t)) + t)
    counts['companion_record'] = write(out, 'companion_record', records)
    counts['native_cfg'] = write(out, 'native_cfg', [b'\0' + s for s in from_tests(
        root, ['sonalo/native/**/tests/*.cc', 'testing/native_resources/*.cc'],
        lambda s: b'=' in s and b';' in s and len(s) > 3)])
    counts['tmpl'] = write(out, 'tmpl', [b'1\n2\nrow\0' + s for s in from_tests(
        root, ['vbxclient/voxbee/pages/tmpl/tests/*.cc', 'vbxclient/voxbee/pages/tmpl/tests/*.h'],
        lambda s: b'TMPL_' in s.upper())])
    counts['zip'] = write(out, 'zip', zips(root))
    counts['media_header'] = write(out, 'media_header', media())
    counts['audio_file'] = write(out, 'audio_file', audio_files())
    print(' '.join('%s=%d' % kv for kv in sorted(counts.items())))


if __name__ == '__main__':
    main()

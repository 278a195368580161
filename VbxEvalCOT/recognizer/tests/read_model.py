"""Independent reader of the HMM model file format.

Usage: read_model.py MODEL NAME...
Prints "counts M S T", "form named|nameless", "special SIL SP BGHMM", per named model
"model NAME INDEX S2 S3 S4 TRANS", "logtrans K I J VALUE" for matrix 0, and "state0 M W0 G0 MEAN0
VAR0", or "invalid" when the file does not hold the records its header announces.
"""
import math
import struct
import sys


def main():
    data = open(sys.argv[1], 'rb').read()
    wanted = sys.argv[2:]
    m, s, t = struct.unpack_from('<3i', data, 0)
    off = 12
    trans = []
    for k in range(t):
        probs = struct.unpack_from('<25f', data, off + 20)
        trans.append([math.log(p) if p > 0 else -1e10 for p in probs])
        off += 120
    states = []
    for k in range(s):
        if off + 24 > len(data):
            print('invalid')
            return
        mix = struct.unpack_from('<i', data, off + 20)[0]
        weights = struct.unpack_from('<%df' % mix, data, off + 24)
        gconst = struct.unpack_from('<%df' % mix, data, off + 24 + 4 * mix)
        pairs = struct.unpack_from('<%df' % (78 * mix), data, off + 24 + 8 * mix)
        states.append((mix, weights, gconst, pairs))
        off += 24 + 8 * mix + 312 * mix
    nameless = len(data) == off + 16 * m + 12
    if not nameless and len(data) < off + 36 * m:
        print('invalid')
        return
    print('counts %d %d %d' % (m, s, t))
    print('form %s' % ('nameless' if nameless else 'named'))
    models = []
    for k in range(m):
        name = ''
        if not nameless:
            name = data[off:off + 20].split(b'\0')[0].decode('latin-1')
            off += 20
        models.append((name,) + struct.unpack_from('<4i', data, off))
        off += 16
    if nameless:
        print('special %d %d %d' % struct.unpack_from('<3i', data, off))
    else:
        index = {name: k for k, (name, *_rest) in enumerate(models)}
        sil, sp = index['"sil"'], index['"sp"']
        print('special %d %d %d' % (sil, sp, index.get('"bghmm"', sil)))
        for name in wanted:
            k = index['"%s"' % name]
            print('model %s %d %d %d %d %d' % ((name, k) + models[k][1:]))
    for i in range(5):
        for j in range(5):
            print('logtrans 0 %d %d %.6g' % (i + 1, j + 1, trans[0][i * 5 + j]))
    mix, weights, gconst, pairs = states[0]
    print('state0 %d %.6g %.6g %.6g %.6g' % (mix, weights[0], gconst[0], pairs[0], pairs[1]))


if __name__ == '__main__':
    main()

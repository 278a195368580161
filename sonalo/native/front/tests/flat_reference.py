# Reference of the flat network stage, from the formulas: numpy float passes and a fixed-point
# emulator (conversions, 32/16-bit sums, the 8-bit pair-saturating product, activations).
#   gen DIR LOADER SIZES ACTS SEED [TRANSPOSE BIN]
#       LOADER float, int, short, char or common:T1,T2,.. (1 int32, 2 int16, 3 int8); SIZES
#       "in,h1,..,out"; ACTS "sigmoid,..,softmax". Writes DIR/net (text or binary), DIR/trans.txt
#       (standardising DIR/features.f32 when present) and DIR/model.npz.
#   fixed DIR TYPES
#       reads the text float model DIR/float.txt and the transform DIR/trans.txt, quantises the
#       layers for TYPES "t1,t2,.." (P 10, int8 the largest P within 127; halves away from zero)
#       and writes DIR/model.npz for ref.
#   ref DIR DIM WIN SKIP ORDER LINEAR LAZY HTKLOG FIL FILPOS
#       reads DIR/features.f32 (frames x DIM) and writes DIR/expected.f32 (frames x outputs).
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mat_reference import mul, wrap32  # noqa: E402

INT_DT = {1: np.int32, 2: np.int16, 3: np.int8}


def loader_types(loader, n):
    if loader == "int":
        return [1] * n
    if loader == "short":
        return [2] * n
    if loader == "char":
        return [2] + [3] * (n - 1)
    if loader.startswith("common:"):
        return [int(t) for t in loader[7:].split(",")]
    return [0] * n


def text(values):
    return " ".join("%.9g" % v for v in values)


def gen(d, loader, sizes, acts, seed, transpose=1, binary=0):
    rng = np.random.default_rng(seed)
    n_in = sizes[0]
    try:
        x = np.fromfile(d + "/features.f32", np.float32).reshape(-1, 1)
        mean, std = float(x.mean()), float(x.std()) + 1e-3
        bias = np.full(n_in, -mean, np.float32)
        window = np.full(n_in, 1.0 / std, np.float32)
    except (OSError, ValueError):
        bias = rng.normal(0, 0.5, n_in).astype(np.float32)
        window = rng.uniform(0.5, 1.5, n_in).astype(np.float32)
    with open(d + "/trans.txt", "w") as f:
        f.write("<bias> 1 %d v %d\n%s\n<window> 1 %d v %d\n%s\n" % (n_in, n_in, text(bias), n_in, n_in, text(window)))
    types = loader_types(loader, len(acts))
    layers = []
    for i, act in enumerate(acts):
        r, c = sizes[i + 1], sizes[i]
        w = rng.normal(0, 1.5 / np.sqrt(c), (r, c)).astype(np.float32)
        b = rng.normal(0, 0.3, r).astype(np.float32)
        layers.append((types[i], act, w, b))
    model = {"acts": np.array(acts), "types": np.array(types)}
    if types[0] == 0:
        with open(d + "/net", "wb") as f:
            for i, (_, act, w, b) in enumerate(layers):
                m = w if transpose else w.T
                f.write(b"<biasedlinearity> %d %d m %d %d\n" % (m.shape[0], m.shape[1], m.shape[0], m.shape[1]))
                if binary:
                    f.write(m.astype("<f4").tobytes())
                    f.write(b"\nv %d " % len(b) + b.astype("<f4").tobytes())
                else:
                    f.write("\n".join(text(row) for row in m).encode() + b"\n")
                    f.write(b"v %d\n" % len(b) + text(b).encode() + b"\n")
                f.write(b"\n<%s> %d %d\n" % (act.encode(), len(b), len(b)))
                model["w%d" % i], model["b%d" % i] = w, b
    else:
        with open(d + "/net", "wb") as f:
            f.write(struct.pack("<i", len(layers)))
            for i, (t, act, w, b) in enumerate(layers):
                if t == 3:
                    p = int(np.floor(np.log2(127 / np.abs(w).max())))
                    q = np.clip(np.round(w * 2.0**p), -127, 127).astype(np.int8)
                    qb = np.round(b * 2.0 ** (p + 4)).astype(np.int32)
                else:
                    p = 10
                    q = np.round(w * 2.0**p).astype(INT_DT[t])
                    qb = np.round(b * 2.0 ** (p + 11)).astype(np.int32)
                has_bias = i != 1  # one layer without a bias
                if loader.startswith("common:"):
                    f.write(struct.pack("<i", t))
                # P is stored with a fraction, truncated when used.
                f.write(struct.pack("<fii", p + 0.25, q.shape[0], q.shape[1]))
                f.write(q.astype(q.dtype.newbyteorder("<")).tobytes())
                f.write(bytes([1 if has_bias else 0]))
                if has_bias:
                    f.write(qb.astype("<i4").tobytes())
                tag = ("<%s>" % act).encode()
                f.write(struct.pack("<i", len(tag)) + tag)
                model["w%d" % i] = q
                model["b%d" % i] = qb if has_bias else np.zeros(len(qb), np.int32)
                model["p%d" % i] = np.array(p)
    model["bias"], model["window"] = bias, window
    np.savez(d + "/model.npz", **model)


def half_away(v):
    return np.sign(v) * np.floor(np.abs(v) + 0.5)


def fixed(d, types):
    def numbers(tokens, i, n):
        return np.array([float(v) for v in tokens[i:i + n]], np.float32), i + n

    tok = open(d + "/trans.txt").read().split()
    bias, i = numbers(tok, 5, int(tok[4]))  # <bias> 1 n v n
    window, _ = numbers(tok, i + 5, int(tok[i + 4]))
    tok = open(d + "/float.txt").read().split()
    model = {"bias": bias, "window": window, "types": np.array(types)}
    acts, i, k = [], 0, 0
    while i < len(tok):
        assert tok[i] == "<biasedlinearity>"
        r, c = int(tok[i + 1]), int(tok[i + 2])
        w, i = numbers(tok, i + 6, r * c)
        b, i = numbers(tok, i + 2, r)
        acts.append(tok[i][1:-1])
        i += 3
        t = types[k]
        w64 = w.reshape(r, c).astype(np.float64)
        if t == 3:
            p = int(np.floor(np.log2(127 / np.abs(w64).max())))
            q = np.clip(half_away(w64 * 2.0**p), -127, 127).astype(np.int8)
            qb = half_away(b.astype(np.float64) * 2.0 ** (p + 4)).astype(np.int32)
        else:
            p = 10
            q = half_away(w64 * 2.0**p).astype(INT_DT[t])
            qb = half_away(b.astype(np.float64) * 2.0 ** (p + 11)).astype(np.int32)
        model["w%d" % k], model["b%d" % k], model["p%d" % k] = q, qb, np.array(p)
        k += 1
    model["acts"] = np.array(acts)
    np.savez(d + "/model.npz", **model)


def log_softmax(y):
    m = y.max(axis=1, keepdims=True)
    e = np.exp(y - m)
    return np.log(e / e.sum(axis=1, keepdims=True))


def forward_float(model, x, linear):
    y = x.astype(np.float64)
    for i, act in enumerate(model["acts"]):
        y = y @ model["w%d" % i].astype(np.float64).T + model["b%d" % i]
        if act == "sigmoid":
            y = 1 / (1 + np.exp(-y))
        elif act == "softmax" and not linear:
            y = log_softmax(y)
    return y.astype(np.float32)


def sat(v, t):
    lo, hi = {1: (-2**31, 2**31 - 1), 2: (-32768, 32767), 3: (0, 255)}[t]
    return np.clip(v, lo, hi).astype(np.int64)


def convert(v, from_t, to_t, g):
    """v: float32 (from_t 0) or int64 values of buffer type from_t with exponent g."""
    if to_t == 3:
        s = np.trunc(np.ldexp(v.astype(np.float64), 4 - g))
    else:
        s = np.ldexp(v.astype(np.float64), 11 - g)
        s = np.sign(s) * np.floor(np.abs(s) + 0.5) if from_t == 0 else np.trunc(s)
    return sat(s, to_t)


def forward_fix(model, x, lazy):
    buf, t_prev, g = x, 0, 0
    kinds = {1: "i32", 2: "i16", 3: "u8i8"}
    elems = {1: np.int32, 2: np.int16, 3: np.uint8}
    for i, act in enumerate(model["acts"]):
        t, p = int(model["types"][i]), int(model["p%d" % i])
        if t != t_prev:
            buf = convert(buf, t_prev, t, g)
        s = mul(kinds[t], buf.astype(elems[t]), model["w%d" % i]).astype(np.int64)
        s = wrap32(s + model["b%d" % i].astype(np.int64)).astype(np.int64)
        a = p + (4 if t == 3 else 11)
        if act == "sigmoid":
            scale = 16.0 if t == 3 else 2048.0
            buf = sat(np.trunc(scale / (1 + np.exp(-np.ldexp(s.astype(np.float64), -a)))), t)
        elif act == "linear":
            buf = sat(np.trunc(np.ldexp(s.astype(np.float64), -p)), t)
        t_prev, g = t, 4 if t == 3 else 11
    if lazy:
        return s.astype(np.int32).view(np.float32)
    return np.ldexp(s.astype(np.float64), -a).astype(np.float32)


def windows(feat, win, order):
    n, dim = feat.shape
    w = 2 * win + 1
    rows = np.zeros((n, w * dim), np.float32)
    for t in range(n):
        idx = np.clip(np.arange(t - win, t + win + 1), 0, n - 1)
        block = feat[idx]
        rows[t] = block.reshape(-1) if order else block.T.reshape(-1)
    return rows


def fil(y, positions):
    n = y.shape[1]
    if not positions:
        y[:, n - 1] = y[:, : n - 5].max(axis=1)
        return
    q = positions
    y[:, q[0] - 1] = y[:, : q[0] - 5].max(axis=1)
    for k in range(1, len(q)):
        lo, hi = q[k - 1] + 1, min(q[k] - 4, n) - 1
        if hi >= lo:
            y[:, n - 1] = y[:, lo - 1:hi].max(axis=1)


def ref(d, dim, win, skip, order, linear, lazy, htklog, use_fil, filpos):
    model = dict(np.load(d + "/model.npz"))
    feat = np.fromfile(d + "/features.f32", np.float32).reshape(-1, dim)
    x = windows(feat, win, order)
    x = (x + model["bias"]) * model["window"]  # float32 element arithmetic
    fixed = int(model["types"][0]) != 0
    y = forward_fix(model, x, lazy) if fixed else forward_float(model, x, linear)
    if htklog:
        y = np.sqrt(np.float32(-2) * y)
    if use_fil:
        fil(y, [int(v) for v in filpos.split("_")] if filpos != "-" else [])
    period = skip + 1
    for t in range(len(y)):
        if skip and t % period:
            y[t] = y[t - t % period]
    y.astype(np.float32).tofile(d + "/expected.f32")


def main():
    a = sys.argv
    if a[1] == "gen":
        extra = [int(v) for v in a[7:9]]
        gen(a[2], a[3], [int(v) for v in a[4].split(",")], a[5].split(","), int(a[6]), *extra)
    elif a[1] == "fixed":
        fixed(a[2], [int(v) for v in a[3].split(",")])
    elif a[1] == "ref":
        ref(a[2], *[int(v) for v in a[3:11]], a[11])
    else:
        sys.exit("unknown mode " + a[1])


if __name__ == "__main__":
    main()

# Reference of the recurrent network stage, from the formulas: a float LSTM pass in numpy, a
# fixed-point emulator (conversions, sums, fast-exponential activations, peephole and projection
# scales) and the stage's window, delay, period averaging and end-of-stream repetition.
#   gen DIR KIND SEED IN CELL PROJ DELAY OUT [BIN]
#       KIND float, fix16 (int16 LSTM and int16 output layer), fix8 (int16 LSTM, int8 output
#       layer) or fix32; writes DIR/net, DIR/trans.txt and DIR/model.npz.
#   ref DIR DIM WIN SKIP DELAY EXPAND  reads DIR/features.f32, writes DIR/expected.f32.
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mat_reference import mul, wrap32  # noqa: E402

I32, I16, I8 = 2, 3, 4
DT = {I32: np.int32, I16: np.int16, I8: np.int8}
KIND = {I32: "i32", I16: "i16", I8: "i8i8"}
MATRICES = (0, 3, 6, 9, 11)


def fexp(x):
    x = np.asarray(x, dtype=np.float64)
    hi = (np.trunc(x * 1512775.3951951857).astype(np.int64) + 1072632447).astype(np.uint64) & 0xFFFFFFFF
    fast = (hi << np.uint64(32)).view(np.float64)
    return np.where((x > -700) & (x < 700), fast, np.exp(x))


def text(v):
    return " ".join("%.9g" % x for x in np.asarray(v).reshape(-1))


def q_of(t):
    return 4 if t == I8 else 11


def gen(d, kind, seed, n_in, cell, proj, delay, n_out, binary=0):
    rng = np.random.default_rng(seed)
    feat = np.fromfile(d + "/features.f32", np.float32)
    bias = np.full(n_in, -feat.mean(), np.float32)
    window = np.full(n_in, 1 / (feat.std() + 1e-3), np.float32)
    with open(d + "/trans.txt", "w") as f:
        f.write("<bias> 1 %d v %d\n%s\n<window> 1 %d v %d\n%s\n" % (n_in, n_in, text(bias), n_in, n_in, text(window)))
    z = n_in + proj
    shapes = [(cell, z), cell, cell, (cell, z), cell, cell, (cell, z), cell, cell, (cell, z), cell, (proj, cell), proj]
    blocks = [rng.normal(0, 1.0 / np.sqrt(s[1]), s).astype(np.float32) if isinstance(s, tuple)
              else rng.normal(0, 0.4, s).astype(np.float32) for s in shapes]
    w_out = rng.normal(0, 1.0 / np.sqrt(proj), (n_out, proj)).astype(np.float32)
    b_out = rng.normal(0, 0.3, n_out).astype(np.float32)
    model = {"bias": bias, "window": window, "delay": np.array(delay), "kind": np.array(kind)}
    if kind == "float":
        out = [b"%d %d\n" % (n_in, n_out), b"1 <lstm> <sigmoid> <tanh> <tanh> %d %d\n" % (proj, -delay)]

        def values(v):
            v = np.asarray(v, np.float32)
            return (b"" if not binary else b"") + (v.astype("<f4").tobytes() if binary else text(v).encode())
        for k, b in enumerate(blocks):
            head = b"<b%d> %d %d" % ((k,) + b.shape) if b.ndim == 2 else b"<b%d> %d" % (k, b.shape[0])
            out.append(head + b"\n" + values(b) + b"\n")
            model["f%d" % k] = b
        out.append(b"<end>\n0 <biasedlinearity> %d %d m %d %d\n" % (n_out, proj, n_out, proj) + values(w_out))
        out.append(b"\nv %d\n" % n_out + values(b_out) + b"\n<softmax> %d %d\n<end>\n" % (n_out, n_out))
        model["fw"], model["fb"] = w_out, b_out
        with open(d + "/net", "wb") as f:
            f.write(b"".join(out))
    else:
        s_type, t_type, o_type = {"fix16": (I16, I16, I16), "fix8": (I16, I16, I8), "fix32": (I32, I32, I32)}[kind]
        e1, e2, e3 = 10, 10, 12
        q, qt = q_of(s_type), q_of(t_type)
        quant = []
        for k, b in enumerate(blocks):
            if k in MATRICES:
                e = e2 if k == 11 else e1
                quant.append(np.round(b * 2.0**e).astype(DT[t_type if k == 11 else s_type]))
            elif k in (2, 5, 8):
                quant.append(np.round(b * 2.0**e3).astype(np.int32))
            else:
                quant.append(np.round(b * 2.0 ** ((e2 + qt) if k == 12 else (e1 + q))).astype(np.int32))
        p = int(np.floor(np.log2(127 / np.abs(w_out).max()))) if o_type == I8 else 10
        qw = np.clip(np.round(w_out * 2.0**p), -127, 127).astype(DT[o_type])
        qb = np.round(b_out * 2.0 ** (p + q_of(o_type))).astype(np.int32)

        def tag(t):
            return struct.pack("<i", len(t)) + t
        out = [struct.pack("<iiii", n_in, n_out, 2, 1)]
        out.append(tag(b"<sigmoid>") + tag(b"<tanh>") + tag(b"<tanh>"))
        out.append(struct.pack("<iiififf", proj, -delay, s_type, e1 + 0.5, t_type, e2 + 0.5, e3 + 0.5))
        for k, b in enumerate(quant):
            if b.ndim == 2:
                out.append(struct.pack("<ii", *b.shape) + b.astype(b.dtype.newbyteorder("<")).tobytes())
            else:
                out.append(struct.pack("<i", len(b)) + b.astype("<i4").tobytes())
            model["q%d" % k] = b
        out.append(struct.pack("<ifi", 0, p + 0.25, o_type) + struct.pack("<ii", *qw.shape) +
                   qw.astype(qw.dtype.newbyteorder("<")).tobytes() + struct.pack("<i", n_out) + qb.astype("<i4").tobytes())
        out.append(tag(b"<softmax>"))
        model.update(qw=qw, qb=qb, p=np.array(p), types=np.array([s_type, t_type, o_type]), e=np.array([e1, e2, e3]))
        with open(d + "/net", "wb") as f:
            f.write(b"".join(out))
    np.savez(d + "/model.npz", **model)


def sigmoid(v):
    return 1 / (1 + np.exp(-v))


class FloatNet:
    def __init__(self, m):
        self.m, self.d = m, int(m["delay"])
        self.r = np.zeros((self.d, m["f11"].shape[0]))
        self.c = np.zeros((self.d, m["f0"].shape[0]))
        self.pos = 0

    def __call__(self, x):
        b = [self.m["f%d" % k].astype(np.float64) for k in range(13)]
        rp, cp = self.r[self.pos], self.c[self.pos]
        z = np.concatenate([x, rp])
        i = sigmoid(b[0] @ z + b[1] + b[2] * cp)
        f = sigmoid(b[3] @ z + b[4] + b[5] * cp)
        g = np.tanh(b[9] @ z + b[10])
        c = g * i + cp * f
        o = sigmoid(b[6] @ z + b[7] + b[8] * c)
        r = b[11] @ (o * np.tanh(c)) + b[12]
        self.r[self.pos], self.c[self.pos] = r, c
        self.pos = (self.pos + 1) % self.d
        return (self.m["fw"].astype(np.float64) @ r + self.m["fb"]).astype(np.float32)


def sat32(v):
    return np.clip(v, -2**31, 2**31 - 1).astype(np.int64)


def conv(v, from_t, to_t, g):
    if from_t == to_t:
        return v.astype(np.int64)
    if to_t == I8:
        return np.clip(np.trunc(np.ldexp(v.astype(np.float64), 4 - g)), -127, 127).astype(np.int64)
    s = np.ldexp(v.astype(np.float64), 11 - g)
    s = np.sign(s) * np.floor(np.abs(s) + 0.5) if from_t == 0 else np.trunc(s)
    lim = (-32768, 32767) if to_t == I16 else (-2**31, 2**31 - 1)
    return np.clip(s, *lim).astype(np.int64)


def shift(v, a):
    return sat32(np.trunc(np.ldexp(v.astype(np.float64), a)))


def sig_i(v, a):
    return np.trunc(2048.0 / (1.0 + fexp(-np.ldexp(v.astype(np.float64), -a)))).astype(np.int64)


def tanh_i(v, a):
    return np.trunc((2.0 / (1.0 + fexp(-2.0 * np.ldexp(v.astype(np.float64), -a))) - 1.0) * 2048.0).astype(np.int64)


def w32(v):
    return wrap32(v).astype(np.int64)


class FixNet:
    def __init__(self, m):
        self.m, self.d = m, int(m["delay"])
        self.s, self.t, self.o = [int(v) for v in m["types"]]
        self.e1, self.e2, self.e3 = [int(v) for v in m["e"]]
        self.r = np.zeros((self.d, m["q11"].shape[0]), np.int64)
        self.c = np.zeros((self.d, m["q0"].shape[0]), np.int64)
        self.pos = 0

    def prod(self, t, w, x):
        return mul(KIND[t], x.astype(DT[t])[None, :], w)[0].astype(np.int64)

    def gate(self, k, z, peep, act):
        q = q_of(self.s)
        s = w32(self.prod(self.s, self.m["q%d" % k], z) + self.m["q%d" % (k + 1)])
        if peep is not None:
            s = w32(s + shift(w32(self.m["q%d" % (k + 2)].astype(np.int64) * peep), self.e1 - self.e3 + q - 11))
        return act(s, self.e1 + q)

    def __call__(self, x):
        rp, cp = self.r[self.pos], self.c[self.pos]
        z = np.concatenate([conv(x, 0, self.s, 0), conv(rp, I32, self.s, 11)])
        i = self.gate(0, z, cp, sig_i)
        f = self.gate(3, z, cp, sig_i)
        g = self.gate(9, z, None, tanh_i)
        c = shift(w32(w32(g * i) + w32(cp * f)), -11)
        o = self.gate(6, z, c, sig_i)
        m = shift(w32(o * tanh_i(c, 11)), -11)
        r = w32(self.prod(self.t, self.m["q11"], conv(m, I32, self.t, 11)) + self.m["q12"])
        r = shift(r, 11 - q_of(self.t) - self.e2)
        self.r[self.pos], self.c[self.pos] = r, c
        self.pos = (self.pos + 1) % self.d
        y = w32(self.prod(self.o, self.m["qw"], conv(r, I32, self.o, 11)) + self.m["qb"])
        return np.ldexp(y.astype(np.float64), -(int(self.m["p"]) + q_of(self.o))).astype(np.float32)


def stage(feat, net, trans, win, skip, delay, expand):
    n_rec = len(feat)
    period = skip + 1 if skip > 0 else 0
    delay *= skip + 1
    step = 1
    if expand:
        win *= skip + 1
        step = skip + 1
    nslot = 2 * win + 1
    out = [None] * n_rec
    st = {"last": None, "row": None, "counter": 0}
    ring, dring, pending = [], [], []

    def hand_out(cur):
        for k in pending:
            if period and (k + 1) % period != 1 and st["last"] is not None:
                out[k] = ((out[st["last"]] + cur) * np.float32(0.5)).astype(np.float32)
            else:
                out[k] = cur.copy()
                if period == 0 or (k + 1) % period == 1:
                    st["last"] = k
            n = len(out[k])
            if n > 5:
                out[k][n - 1] = out[k][: n - 5].max()
        pending.clear()

    def run(row):
        st["row"] = row
        hand_out(net(((row + trans[0]) * trans[1]).astype(np.float32)))

    def feed(k):
        ring.append(k)
        if len(ring) <= win:
            return
        window = [ring[0]] * (nslot - len(ring)) + ring
        dring.append(window[win])
        if len(dring) == delay + 1:
            pending.append(dring.pop(0))
        if period == 0 or st["counter"] == 0:
            run(np.concatenate([feat[window[i]] for i in range(0, nslot, step)]))
        if period:
            st["counter"] = (st["counter"] + 1) % period
        if len(ring) == nslot:
            ring.pop(0)

    for k in range(n_rec):
        feed(k)
    for _ in range(win + delay):
        feed(ring[-1])
    if pending:
        run(st["row"])
    return np.array(out, np.float32)


def ref(d, dim, win, skip, delay, expand):
    m = dict(np.load(d + "/model.npz"))
    feat = np.fromfile(d + "/features.f32", np.float32).reshape(-1, dim)
    net = FloatNet(m) if str(m["kind"]) == "float" else FixNet(m)
    stage(feat, net, (m["bias"], m["window"]), win, skip, delay, expand).tofile(d + "/expected.f32")


def main():
    a = sys.argv
    if a[1] == "gen":
        gen(a[2], a[3], *[int(v) for v in a[4:]])
    elif a[1] == "ref":
        ref(a[2], *[int(v) for v in a[3:8]])
    else:
        sys.exit("unknown mode " + a[1])


if __name__ == "__main__":
    main()

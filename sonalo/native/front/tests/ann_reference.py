# Reference of the network voice detector and the network functions, from the formulas:
#   gen DIR INPUT HIDDEN DIM SEED [KEY]   writes DIR/norm.txt and DIR/weights.txt: a random MLP; with
#       DIR/features.f32 present the normalisation standardises them, and with KEY (an input
#       position) the first hidden unit follows that input and decides speech above its mean
#   ref DIR B LEFT RIGHT SPEECHTRAP SILTRAP
#       reads DIR/features.f32 (frames x DIM float32), writes DIR/rows.f32 (the input rows),
#       DIR/outputs.f32 (two outputs a frame) and DIR/decisions.txt (one 0/1 a line after the hangover)
#   fexp DIR  reads DIR/x.f64 and writes DIR/fexp.f64
import sys
import numpy as np


def fexp(x):
    x = np.asarray(x, dtype=np.float64)
    hi = (np.trunc(x * 1512775.3951951857).astype(np.int64) + 1072632447).astype(np.uint64) & 0xFFFFFFFF
    fast = (hi << np.uint64(32)).view(np.float64)
    return np.where((x > -700) & (x < 700), fast, np.exp(x))


def record(word, values):
    return "%s %d\n%s\n" % (word, len(values), " ".join("%.9g" % v for v in values))


def column_order(m):
    return np.asarray(m).T.reshape(-1)  # value k: row k mod r, column k div r


def gen(d, n_in, hidden, dim, seed, key=-1):
    rng = np.random.default_rng(seed)
    mean = rng.normal(0, 2, dim).astype(np.float32)
    scale = rng.uniform(0.05, 0.3, dim).astype(np.float32)
    try:
        x = np.fromfile(d + "/features.f32", dtype=np.float32).reshape(-1, dim)
        mean = x.mean(axis=0).astype(np.float32)
        scale = (1.0 / (x.std(axis=0) + 1e-3)).astype(np.float32)
    except (OSError, ValueError):
        pass
    w1 = rng.normal(0, 0.3, (n_in, hidden)).astype(np.float32)
    w2 = rng.normal(0, 1.0, (hidden, 2)).astype(np.float32)
    b1 = rng.normal(0, 0.5, hidden).astype(np.float32)
    b2 = np.array([0.3, -0.3], dtype=np.float32)
    if key >= 0:
        w1 *= 0.02
        w1[key, 0] = 4
        b1[0] = 0
        w2 *= 0.02
        w2[0] = [-6, 6]
        b2 = np.array([3, -3], dtype=np.float32)
    with open(d + "/norm.txt", "w") as f:
        f.write(record("mean", mean) + record("scale", scale))
    with open(d + "/weights.txt", "w") as f:
        f.write(record("weigvec", column_order(w1)) + record("weigvec", column_order(w2)))
        f.write(record("biasvec", b1) + record("biasvec", b2))


def read_records(path):
    words = open(path).read().split()
    out, i = [], 0
    while i < len(words):
        n = int(words[i + 1])
        out.append(np.array([float(v) for v in words[i + 2:i + 2 + n]], dtype=np.float64))
        i += 2 + n
    return out


def ref(d, b, left, right, speechtrap, siltrap):
    mean, scale = read_records(d + "/norm.txt")
    n1, n2, b1, b2 = read_records(d + "/weights.txt")
    hidden, out = len(b1), len(b2)
    w1 = n1.reshape(hidden, -1).T  # column order back to rows x columns
    w2 = n2.reshape(out, -1).T
    dim = len(mean)
    x = np.fromfile(d + "/features.f32", dtype=np.float32).reshape(-1, dim).astype(np.float64)
    z = (x - mean) * scale
    z = z.astype(np.float32).astype(np.float64)
    t = len(z)
    rows, outs, decided = [], [], []
    for c in range(t):
        idx = np.clip(np.arange(c - left, c + right + 1), 0, t - 1)
        win = z[idx]
        row = np.concatenate([win[:, :b].reshape(-1), win[:, b:2 * b].reshape(-1)])
        h = row @ w1 + b1
        h = 1.0 / (1.0 + fexp(-h))
        o = h @ w2 + b2
        e = fexp(o - o.max())
        o = e / e.sum()
        rows.append(row)
        outs.append(o)
        decided.append(0 if o[0] >= o[1] else 1)
    # hangover
    state, held, final = 0, [], [None] * t
    for i, s in enumerate(decided):
        changing = s if state == 0 else 1 - s
        trap = speechtrap if state == 0 else siltrap
        if not changing:
            for j in held:
                final[j] = state
            held = []
            final[i] = state
            continue
        held.append(i)
        if len(held) >= trap:
            state = 1 - state
            for j in held:
                final[j] = state
            held = []
    for j in held:
        final[j] = state
    np.array(rows, dtype=np.float32).tofile(d + "/rows.f32")
    np.array(outs, dtype=np.float64).tofile(d + "/outputs.f64")
    with open(d + "/decisions.txt", "w") as f:
        f.write("".join("%d\n" % v for v in final))


def run(commands):
    """argv: a command, a folder and integers, handed to commands[command]."""
    commands[sys.argv[1]](sys.argv[2], *[int(v) for v in sys.argv[3:]])


def fexp_file(d):
    np.asarray(fexp(np.fromfile(d + "/x.f64", dtype=np.float64))).tofile(d + "/fexp.f64")


if __name__ == "__main__":
    run({"gen": gen, "ref": ref, "fexp": fexp_file})

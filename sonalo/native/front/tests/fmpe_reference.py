# Reference of the fMPE stage, from the formulas: a random cluster tree file and numpy's
# transform of a stream of records.
#   gen DIR SEED LEVELS CONTEXTS BIN  reads DIR/features.f32 (its rows give the vector size and
#       the means), writes DIR/tree and DIR/tree.npz.
#   ref DIR TOPN THRESH  reads DIR/features.f32 and DIR/tree.npz, writes DIR/expected.f32.
import struct
import sys

import numpy as np

MIN_LOG_EXP = -23.025850929940457


def features(d, v=None):
    x = np.fromfile(d + "/features.f32", dtype="<f4")
    return x.reshape(-1, v) if v else x


def gen(d, seed, levels, contexts, binary):
    rng = np.random.default_rng(seed)
    n = int(open(d + "/dim").read())
    x = features(d, n).astype(np.float64)
    var = x.var(axis=0) + 0.5
    out = []

    def tag(name):
        out.append(b"<" + name.encode() + b">" + (b"" if binary else b" "))

    def num(v, f="<i"):
        out.append(struct.pack(f, v) if binary else (repr(float(v)) if f == "<f" else str(int(v))).encode() + b"\n")

    def vec(name, v):
        tag(name)
        num(len(v))
        out.append(np.asarray(v, "<f4").tobytes() if binary else (" ".join(repr(float(a)) for a in np.float32(v)) + "\n").encode())

    for name, value in (("NUMCLUSTERS", 2 ** (levels + 1) - 1), ("NUMLEVELS", levels), ("NUMCONTEXTS", contexts), ("VECSIZE", n)):
        tag(name)
        num(value)
    model = {"levels": levels, "contexts": contexts, "node_mean": [], "gauss": []}
    counter = [0, 0]

    def node(level, centre):
        counter[0] += 1
        tag("CLUSTER")
        num(counter[0])
        mean = np.float32(centre)
        vec("MEAN", mean)
        vec("VARIANCE", np.float32(var))
        model["node_mean"].append(mean)
        if level < levels:
            tag("NUMGAUSS")
            num(0)
            node(level + 1, x[rng.integers(len(x))])
            node(level + 1, x[rng.integers(len(x))])
            return
        g = int(rng.integers(1, 4))
        tag("NUMGAUSS")
        num(g)
        leaf = []
        for _ in range(g):
            counter[1] += 1
            m = np.float32(centre + rng.normal(0, 1, n) * np.sqrt(var) * 0.5)
            vr = np.float32(var * rng.uniform(0.5, 1.5, n))
            gc = np.float32(n * np.log(2 * np.pi) + np.log(vr.astype(np.float64)).sum())
            off = np.float32(rng.normal(0, 0.2, (2 * contexts + 1, n)))
            tag("GAUSSIAN")
            num(counter[1])
            vec("MEAN", m)
            vec("VARIANCE", vr)
            tag("GCONST")
            num(gc, "<f")
            for name, o in (("OFFSET", off), ("VAROFFSET", off * 0.5)):
                tag(name)
                num(2 * contexts + 1)
                for row in o:
                    out.append(row.astype("<f4").tobytes() if binary else (" ".join(repr(float(a)) for a in row) + "\n").encode())
            leaf.append((m, vr, gc, off))
        model["gauss"].append(leaf)

    node(0, x.mean(axis=0))
    open(d + "/tree", "wb").write(b"".join(out))
    np.save(d + "/tree.npy", np.array(model, dtype=object), allow_pickle=True)


def log_add(a, b):
    if a < b:
        a, b = b, a
    return a if b - a < MIN_LOG_EXP else a + np.log(1.0 + np.exp(b - a))


def ref(d, topn, thresh):
    model = np.load(d + "/tree.npy", allow_pickle=True).item()
    n = int(open(d + "/dim").read())
    x = features(d, n).astype(np.float64)
    levels, c = model["levels"], model["contexts"]
    means = iter(model["node_mean"])
    leaves = iter(model["gauss"])

    def build(level):  # pre-order, as written
        nd = {"mean": next(means).astype(np.float64)}
        if level < levels:
            nd["left"] = build(level + 1)
            nd["right"] = build(level + 1)
        else:
            nd["gauss"] = next(leaves)[::-1]  # each Gaussian goes to the front of its leaf
        return nd

    root = build(0)
    posts = []
    for t in range(len(x)):
        sel, lls = [], []
        logsum = [-1e10]

        def visit(nd):
            if len(sel) >= topn:
                return
            if "gauss" in nd:
                sel.append(nd)
                for m, vr, gc, off in nd["gauss"]:
                    ll = -0.5 * (float(gc) + (((x[t] - m.astype(np.float64)) ** 2) / vr.astype(np.float64)).sum())
                    lls.append((ll, off))
                    logsum[0] = log_add(logsum[0], ll)
                return
            dl = ((x[t] - nd["left"]["mean"]) ** 2).sum()
            dr = ((x[t] - nd["right"]["mean"]) ** 2).sum()
            first, second = (nd["left"], nd["right"]) if dr > dl else (nd["right"], nd["left"])
            visit(first)
            visit(second)

        visit(root)
        own = [(np.exp(ll - logsum[0]), off) for ll, off in lls]
        posts.append([(p, off) for p, off in own if p >= thresh])
    # Distance d of a neighbour uses offset k: 1 for d = 1, 2; 2 for d = 3 .. 5; ...
    ks = [k for k in range(1, c + 1) for _ in range(k + 1)]
    y = x.copy()
    for t in range(len(x)):
        acc = np.zeros(n)
        for p, off in posts[t]:
            acc += p * off[c].astype(np.float64)
        for dist, k in enumerate(ks, start=1):
            for s, ctx in ((t - dist, c + k), (t + dist, c - k)):
                if 0 <= s < len(x):
                    for p, off in posts[s]:
                        acc += p / (abs(ctx - c) + 1) * off[ctx].astype(np.float64)
        y[t] = np.float32(x[t].astype(np.float32) - acc)
    y.astype("<f4").tofile(d + "/expected.f32")


if __name__ == "__main__":
    a = sys.argv
    if a[1] == "gen":
        gen(a[2], int(a[3]), int(a[4]), int(a[5]), int(a[6]))
    else:
        ref(a[2], int(a[3]), float(a[4]))

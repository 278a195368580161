# Reference of the network features (split temporal context) from the formulas:
#   gen DIR F D R HID OUT MHID K M SEED   writes the six network files, pca.txt and hlda.txt
#   ref DIR WIN R USE_HLDA  reads DIR/traj.f32 (frames x F) and DIR/phn.f32 (frames x D) and
#       writes DIR/out.f32 (frames x output size); with WIN 0 nothing is written
#   pinv DIR N  reads DIR/m.f64 (N x N) and writes numpy.linalg.pinv(rcond=1e-8) to DIR/pinv.f64
import os
import sys
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ann_reference import column_order as col, read_records as records, record, run  # noqa: E402


def write_net(path, w1, w2, b1, b2):
    with open(path, "w") as f:
        f.write(record("weigvec", col(w1)) + record("weigvec", col(w2)))
        f.write(record("biasvec", b1) + record("biasvec", b2))


def write_norm(path, mean, scale):
    with open(path, "w") as f:
        f.write(record("vec", col(mean)) + record("vec", col(scale)))


def write_rc(path, m):
    with open(path, "w") as f:
        f.write("%d %d\n" % m.shape)
        for row in m:
            f.write(" ".join("%.9g" % v for v in row) + "\n")


def gen(d, F, D, R, hid, out, mhid, K, M, seed):
    rng = np.random.default_rng(seed)
    f32 = lambda a: np.asarray(a, dtype=np.float32)
    for side in ("left", "right"):
        write_norm("%s/%s_normal.txt" % (d, side), f32(rng.normal(0, 1, (R, F))), f32(rng.uniform(0.01, 0.1, (R, F))))
        write_net("%s/%s_wb.txt" % (d, side), f32(rng.normal(0, 0.2, (R * F, hid))), f32(rng.normal(0, 0.5, (hid, out))),
                  f32(rng.normal(0, 0.3, hid)), f32(rng.normal(0, 0.3, out)))
    write_norm(d + "/merge_normal.txt", f32(rng.normal(2, 1, (1, 2 * out))), f32(rng.uniform(0.1, 0.5, (1, 2 * out))))
    write_net(d + "/merge_wb.txt", f32(rng.normal(0, 0.2, (2 * out, mhid))), f32(rng.normal(0, 0.5, (mhid, out))),
              f32(rng.normal(0, 0.3, mhid)), f32(rng.normal(0, 0.3, out)))
    write_rc(d + "/pca.txt", f32(rng.normal(0, 0.3, (out, K))))
    write_rc(d + "/hlda.txt", f32(rng.normal(0, 0.3, (M, D + K))))


def matrix(values, r, c):
    return values.reshape(c, r).T


def read_rc(path):
    words = open(path).read().split()
    r, c = int(words[0]), int(words[1])
    return np.array([float(v) for v in words[2:2 + r * c]]).reshape(r, c)


def net(x, w):
    w1, w2, b1, b2 = w
    h = 1.0 / (1.0 + np.exp(-(x @ w1 + b1)))
    o = h @ w2 + b2
    o = o - o.max()
    return o - np.log(np.exp(o).sum())


def ref(d, win, R, use_hlda):
    if win <= 0:
        return
    n = win + 1
    traj = np.fromfile(d + "/traj.f32", dtype=np.float32)
    phn = np.fromfile(d + "/phn.f32", dtype=np.float32)
    norms = {s: records("%s/%s_normal.txt" % (d, s)) for s in ("left", "right", "merge")}
    wbs = {s: records("%s/%s_wb.txt" % (d, s)) for s in ("left", "right", "merge")}
    F = len(norms["left"][0]) // R
    T = len(traj) // F
    traj = traj.reshape(T, F).astype(np.float64)
    phn = phn.reshape(T, -1).astype(np.float64)
    out_cols = len(wbs["left"][3])

    def weights(s, rows):
        n1, n2, b1, b2 = wbs[s]
        return matrix(n1, rows, len(b1)), matrix(n2, len(b1), len(b2)), b1, b2

    i = np.arange(1, n + 1)
    lw = 0.01 + 0.99 * (i - 1) / (n - 1)
    rw = 1 - 0.99 * (i - 1) / (n - 1)
    a = np.sqrt(2.0 / n)
    dct = np.array([[a if r == 1 else a * np.cos((j - 0.5) * (r - 1) * np.pi / n) for j in i] for r in range(1, R + 1)])
    pca = read_rc(d + "/pca.txt")
    hlda = read_rc(d + "/hlda.txt") if use_hlda else None
    outs = []
    for t in range(T):
        sides = []
        for s, idx, w in (("left", np.arange(t - n + 1, t + 1), lw), ("right", np.arange(t, t + n), rw)):
            m = traj[np.clip(idx, 0, T - 1)] * w[:, None]
            tt = dct @ m
            mean, scale = matrix(norms[s][0], R, F), matrix(norms[s][1], R, F)
            x = ((tt + mean) * scale).T.reshape(-1)  # element (j-1) R + i
            sides.append(net(x, weights(s, R * F)))
        x = np.concatenate(sides)
        x = (x + norms["merge"][0]) * norms["merge"][1]
        o = net(x, weights("merge", 2 * out_cols))
        joined = np.concatenate([phn[t], o @ pca])
        outs.append(hlda @ joined if use_hlda else joined)
    np.array(outs, dtype=np.float32).tofile(d + "/out.f32")


def pinv(d, n):
    m = np.fromfile(d + "/m.f64").reshape(n, n)
    np.linalg.pinv(m, rcond=1e-8).tofile(d + "/pinv.f64")


if __name__ == "__main__":
    run({"gen": gen, "ref": ref, "pinv": pinv})

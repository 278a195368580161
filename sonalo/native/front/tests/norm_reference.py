# Mean and variance normalisation of float32 frames, from the formulas, in numpy (float64).
# norm_reference.py in.f32 dim static out.f32 STEP...
#   z                      utterance mean of the static part
#   cmn MEAN START DEFCNT  running mean, from a stored mean weighted DEFCNT frames, START frames held
#   cvn-batch TARGET       scale each dimension to the target variance over all frames
import sys
import numpy as np

src, dim, static, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
x = np.fromfile(src, dtype=np.float32).astype(np.float64).reshape(-1, dim)
steps = sys.argv[5:]


def numbers(path, tag):
    tok = open(path).read().split()
    i = tok.index(tag)
    n = int(tok[i + 1])
    return np.array([float(t) for t in tok[i + 2:i + 2 + n]])


def scale(target, var):
    s = np.ones_like(var)
    pos = var > 0
    s[pos] = np.sqrt(target[pos] / var[pos])
    return s


i = 0
while i < len(steps):
    step = steps[i]
    if step == "z":
        x[:, :static] -= x[:, :static].mean(axis=0)
        i += 1
    elif step == "cmn":
        m = numbers(steps[i + 1], "<MEAN>")
        start, w = int(steps[i + 2]), int(steps[i + 3])
        d = len(m)
        csum = np.cumsum(x[:, :d], axis=0)
        y = x.copy()
        for t in range(len(x)):
            k = max(t, min(start, len(x)) - 1)
            y[t, :d] -= (w * m + csum[k]) / (k + 1 + w)
        x = y
        i += 4
    elif step == "cvn-batch":
        x *= scale(numbers(steps[i + 1], "<VARSCALE>"), x.var(axis=0))
        i += 2
    else:
        sys.exit("unknown step " + step)
x.astype(np.float32).tofile(out)

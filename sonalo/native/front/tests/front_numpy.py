# The whole feature front end in numpy (float64), written from the HTK formulas: framing, filter
# bank, MFCC or PLP with C0 and log energy, regression or simple deltas, utterance mean with
# energy normalisation, running mean from a stored mean, on-line or batch variance scaling and
# the HLDA projection.
# front_numpy.py in.raw out.f32 KEY=value...  (in.raw: 16-bit little-endian mono samples)
# Besides the extractor's own keys: CMN=mean-file CMNSTART CMNDEFCNT, Z=1, CVN=target-file
# CVNONLINE CVNSTART CVNPOST CVNSMOOTH, HLDA=file HLDABIN=1. Writes float32 frames.
import sys
import numpy as np

src, dst = sys.argv[1], sys.argv[2]
opt = dict(a.split("=", 1) for a in sys.argv[3:])
num = lambda k, d: float(opt.get(k, d))
on = lambda k, d="0": opt.get(k, d) == "1"
kind = opt.get("TARGETKIND", "MFCC_0_D_A")
base, quals = kind.split("_")[0], set(kind.split("_")[1:])
period = num("SOURCERATE", 625)
win = int(num("WINDOWSIZE", 250000) / period)
step = int(num("TARGETRATE", 100000) / period)
nchans = int(num("NUMCHANS", 20))
nceps = int(num("NUMCEPS", 12))
lifter = int(num("CEPLIFTER", 22))
order = int(num("LPCORDER", 12))
preem = num("PREEMCOEF", 0.97)
lofreq, hifreq = num("LOFREQ", -1), num("HIFREQ", -1)
warp, wl, wu = num("WARPFREQ", 1), num("WARPLCUTOFF", 0), num("WARPUCUTOFF", 0)
compress = num("COMPRESSFACT", 0.33)
cepscale = num("CEPSCALE", 1)

pcm = np.fromfile(src, dtype="<i2").astype(np.float64)
T = (len(pcm) - win) // step + 1 if len(pcm) >= win else 0
x = np.stack([pcm[t * step:t * step + win] for t in range(T)]) if T else np.zeros((0, win))

# One frame: zero mean, energy, pre-emphasis, Hamming.
if on("ZMEANSOURCE"):
    x = x - x.mean(axis=1, keepdims=True)
raw_energy = on("RAWENERGY", "1")
energy = (x * x).sum(axis=1)
if preem:
    x = np.concatenate([x[:, :1] * (1 - preem), x[:, 1:] - preem * x[:, :-1]], axis=1)
x = x * (0.54 - 0.46 * np.cos(2 * np.pi * np.arange(win) / (win - 1)))
if not raw_energy:
    energy = (x * x).sum(axis=1)

# Filter bank: triangles between mel centres, FFT bins klo..khi (bin k at frequency index k - 1).
N = 2
while N < win:
    N *= 2
if on("DOUBLEFFT"):
    N *= 2
fres = 1e7 / (period * N * 700.0)
mel = lambda f: 1127 * np.log(1 + f / 700.0)
klo, khi, mlo, mhi = 2, N // 2, 0.0, 1127 * np.log(1 + fres * N / 2)
if lofreq >= 0:
    mlo, klo = mel(lofreq), max(2, int(lofreq * period * 1e-7 * N + 2.5))
if hifreq >= 0:
    mhi, khi = mel(hifreq), min(N // 2, int(hifreq * period * 1e-7 * N + 0.5))
centres = mlo + (mhi - mlo) * np.arange(1, nchans + 2) / (nchans + 1)
if warp != 1:
    scale = 1.0 / warp
    cu, cl = 2 * wu / (1 + scale), 2 * wl / (1 + scale)
    fmin, fmax = 700 * (np.exp(mlo / 1127) - 1), 700 * (np.exp(mhi / 1127) - 1)
    f = 700 * (np.exp(centres / 1127) - 1)
    w = np.where(f > cu, scale * cu + (fmax - scale * cu) / (fmax - cu) * (f - cu),
                 np.where(f < cl, fmin + (scale * cl - fmin) / (cl - fmin) * (f - fmin), scale * f))
    centres = mel(w)
c = np.concatenate([[mlo], centres])  # c[0] the lower edge, c[i] channel i's centre
weights = np.zeros((N // 2 + 1, nchans + 2))
for k in range(klo, khi + 1):
    m = 1127 * np.log(1 + (k - 1) * fres)
    ch = int(np.searchsorted(c[1:], m, side="left"))  # centres below m
    w = (c[ch + 1] - m) / (c[ch + 1] - c[ch])
    weights[k - 1, ch] += w
    weights[k - 1, ch + 1] += 1 - w
spec = np.abs(np.fft.rfft(x, N, axis=1))
if on("USEPOWER"):
    spec = spec * spec
fb = (spec @ weights)[:, 1:nchans + 1]
if base != "PLP":
    fb = np.log(np.maximum(fb, 1.0))

statics = []
if base == "FBANK":
    statics.append(fb)
else:
    if base == "MFCC":
        j = np.arange(1, nceps + 1)[:, None]
        k = np.arange(1, nchans + 1)[None, :]
        ceps = np.sqrt(2.0 / nchans) * fb @ np.cos(np.pi * j * (k - 0.5) / nchans).T
        c0 = np.sqrt(2.0 / nchans) * fb.sum(axis=1)
    else:
        f = 700 * (np.exp(centres[:nchans] / 1127) - 1)
        f2 = f * f
        eql = (f2 / (f2 + 1.6e5)) ** 2 * (f2 + 1.44e6) / (f2 + 9.61e6)
        a = (eql * np.maximum(fb, 1.0)) ** compress
        a = np.concatenate([a[:, :1], a, a[:, -1:]], axis=1)
        M = nchans + 2
        # Inverse DFT of the symmetric spectrum: autocorrelation r[0..order].
        jj = np.arange(M)
        tab = 2 * np.cos(np.pi * np.arange(order + 1)[:, None] * jj[None, :] / (M - 1))
        tab[:, 0], tab[:, -1] = 1.0, np.cos(np.pi * np.arange(order + 1))
        r = a @ tab.T / (2.0 * (M - 1))
        lp = np.zeros((T, order + 1))
        E = r[:, 0].copy()
        for i in range(1, order + 1):  # Durbin
            kk = (r[:, i] + (lp[:, 1:i] * r[:, i - 1:0:-1]).sum(axis=1)) / E
            prev = lp.copy()
            lp[:, 1:i] = prev[:, 1:i] - kk[:, None] * prev[:, i - 1:0:-1]
            lp[:, i] = -kk
            E = E * (1 - kk * kk)
        cc = np.zeros((T, nceps + 1))
        for n in range(1, nceps + 1):
            s = sum((n - i) * lp[:, i] * cc[:, n - i] for i in range(1, n) if i <= order)
            cc[:, n] = -((lp[:, n] if n <= order else 0.0) + s / n)
        ceps, c0 = cc[:, 1:], np.log(E)
    if lifter > 0:
        ceps = ceps * (1 + lifter / 2.0 * np.sin(np.pi * np.arange(1, nceps + 1) / lifter))
    statics.append(cepscale * ceps)
    if "0" in quals:
        statics.append(cepscale * c0[:, None])
if "E" in quals:
    statics.append(np.where(energy >= 2.45e-308, np.log(np.maximum(energy, 1e-300)), -1e10)[:, None])
s = np.concatenate(statics, axis=1)
ns = s.shape[1]


def deltas(block, w):
    idx = np.arange(T)
    if on("SIMPLEDIFFS"):
        return (block[np.minimum(idx + w, T - 1)] - block[np.maximum(idx - w, 0)]) / (2 * w)
    d = sum(j * (block[np.minimum(idx + j, T - 1)] - block[np.maximum(idx - j, 0)]) for j in range(1, w + 1))
    return d / (2.0 * sum(j * j for j in range(1, w + 1)))


# A frame leaves the regression stage once no level's window reads it: level i (window w_i)
# receives it sum(w_j, j < i) frames late and reads it for 2 w_i frames more.
blocks = [s]
levels = [("D", "DELTAWINDOW"), ("A", "ACCWINDOW"), ("T", "THIRDWINDOW")]
lag = into = 0
for q, key in levels:
    if q not in quals:
        break
    w = int(num(key, 2))
    blocks.append(deltas(blocks[-1], w))
    lag = max(lag, into + 2 * w)
    into += w
v = np.concatenate(blocks, axis=1)


def tagged(path, tag):
    tok = open(path).read().split()
    i = tok.index(tag)
    return np.array([float(t) for t in tok[i + 2:i + 2 + int(tok[i + 1])]])


if "Z" in quals and on("Z"):
    v[:, :ns] -= v[:, :ns].mean(axis=0)
    if on("ENORMALISE") and "E" in quals:
        e = v[:, ns - 1]
        floor = num("SILFLOOR", 50) * np.log(10.0) / 10.0
        v[:, ns - 1] = 1 - num("ESCALE", 0) * (e.max() - np.maximum(e, e.max() - floor))
elif "Z" in quals and "CMN" in opt:
    m = tagged(opt["CMN"], "<MEAN>")
    start, w = int(num("CMNSTART", 12)), int(num("CMNDEFCNT", 50))
    d = len(m)
    csum = np.cumsum(v[:, :d], axis=0)
    for t in range(T):
        k = max(t, min(start, T) - 1)
        v[t, :d] -= (w * m + csum[k]) / (k + 1 + w)

if "CVN" in opt:
    target = tagged(opt["CVN"], "<VARSCALE>")
    if on("CVNONLINE"):
        # Float running statistics; the statics' run ahead by the delta windows' lag, the rest are
        # taken as the frames reach the stage. Frame t leaves with the statistics of frame k(t).
        start, post, smooth = int(num("CVNSTART", 0)), int(num("CVNPOST", 0)), on("CVNSMOOTH", "1")
        f32 = v.astype(np.float32)
        m, sq = np.zeros((T, v.shape[1]), np.float32), np.zeros((T, v.shape[1]), np.float32)
        mm, ss = np.zeros(v.shape[1], np.float32), np.zeros(v.shape[1], np.float32)
        for t in range(T):
            n = np.float32(t)
            mm = (n * mm + f32[t]) / (n + np.float32(1))
            ss = (n * ss + f32[t] * f32[t]) / (n + np.float32(1))
            m[t], sq[t] = mm, ss
        out = v.copy()
        for t in range(T):
            if t < start:
                k = start - 1
            elif smooth:
                k = t + max(post, 1) - 1
            else:  # the delay queue leaves whole when it holds post frames
                p = max(post, 1)
                k = start + ((t - start) // p + 1) * p - 1
            k = min(k, T - 1)
            ks = min(k + lag, T - 1)
            var = np.concatenate([sq[ks, :ns] - m[ks, :ns] ** 2, sq[k, ns:] - m[k, ns:] ** 2]).astype(np.float64)
            sc = np.ones_like(var)
            sc[var > 0] = np.sqrt(target[var > 0] / var[var > 0])
            out[t] = v[t] * sc
        v = out
    else:
        var = v.var(axis=0)
        sc = np.ones_like(var)
        sc[var > 0] = np.sqrt(target[var > 0] / var[var > 0])
        v = v * sc

if "HLDA" in opt:
    if on("HLDABIN"):
        raw = open(opt["HLDA"], "rb").read()
        r, cols = np.frombuffer(raw[:8], "<i4")
        A = np.frombuffer(raw[8:8 + 4 * r * cols], "<f4").reshape(r, cols).astype(np.float64)
    else:
        tok = open(opt["HLDA"]).read().split()
        i = tok.index("<XFORM>")
        r, cols = int(tok[i + 1]), int(tok[i + 2])
        A = np.array([float(t) for t in tok[i + 3:i + 3 + r * cols]]).reshape(r, cols)
    v = v @ A.T
v.astype(np.float32).tofile(dst)

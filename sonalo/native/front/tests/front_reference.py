# Independent reference of one frame's static coefficients (filter bank, MFCC or PLP with C0
# and log energy), written from the HTK formulas in double precision with a direct DFT.
# Arguments: KIND FRAME_FILE key=value...; the frame file holds the samples, one per line.
# Prints the coefficients, one per line.
import math
import sys

kind = sys.argv[1]
opt = dict(a.split("=", 1) for a in sys.argv[3:])
num = lambda k, d: float(opt.get(k, d))
nchans = int(num("NUMCHANS", 20))
nceps = int(num("NUMCEPS", 12))
lifter = int(num("CEPLIFTER", 22))
order = int(num("LPCORDER", 12))
preem = num("PREEMCOEF", 0.97)
period = int(num("SOURCERATE", 625))
lofreq, hifreq = num("LOFREQ", -1), num("HIFREQ", -1)
use_power = opt.get("USEPOWER") == "1"
raw_energy = opt.get("RAWENERGY", "1") == "1"
double_fft = opt.get("DOUBLEFFT") == "1"
zmean = opt.get("ZMEANSOURCE") == "1"
cepscale = num("CEPSCALE", 1)
compress = num("COMPRESSFACT", 0.33)
base = kind.split("_")[0]
quals = kind.split("_")[1:]

x = [float(v) for v in open(sys.argv[2]).read().split()]
n = len(x)
if zmean:
    m = sum(x) / n
    x = [v - m for v in x]
energy = sum(v * v for v in x) if raw_energy else None
if preem:
    x = [x[0] * (1 - preem)] + [x[i] - preem * x[i - 1] for i in range(1, n)]
x = [x[i] * (0.54 - 0.46 * math.cos(2 * math.pi * i / (n - 1))) for i in range(n)]
if energy is None:
    energy = sum(v * v for v in x)

N = 2
while N < n:
    N *= 2
if double_fft:
    N *= 2
fres = 1e7 / (period * N * 700.0)
mel = lambda f: 1127 * math.log(1 + f / 700.0)
klo, khi = 2, N // 2
mlo, mhi = 0.0, 1127 * math.log(1 + fres * N / 2)
if lofreq >= 0:
    mlo = mel(lofreq)
    klo = max(2, int(lofreq * period * 1e-7 * N + 2.5))
if hifreq >= 0:
    mhi = mel(hifreq)
    khi = min(N // 2, int(hifreq * period * 1e-7 * N + 0.5))
centres = [None] + [mlo + (mhi - mlo) * i / (nchans + 1) for i in range(1, nchans + 2)]

fb = [0.0] * (nchans + 2)
for k in range(klo, khi + 1):
    f = k - 1  # frequency index of 1-based bin k
    re = sum(x[j] * math.cos(2 * math.pi * j * f / N) for j in range(n))
    im = sum(x[j] * math.sin(2 * math.pi * j * f / N) for j in range(n))
    e = re * re + im * im
    if not use_power:
        e = math.sqrt(e)
    melk = 1127 * math.log(1 + (k - 1) * fres)
    ch = 0
    while ch + 1 <= nchans + 1 and centres[ch + 1] < melk:
        ch += 1
    w = (centres[ch + 1] - melk) / (centres[ch + 1] - centres[ch]) if ch >= 1 else (centres[1] - melk) / (centres[1] - mlo)
    if ch > 0:
        fb[ch] += w * e
    if ch < nchans:
        fb[ch + 1] += (1 - w) * e
fb = fb[1:nchans + 1]
if base not in ("PLP", "MELSPEC"):
    fb = [math.log(max(v, 1.0)) for v in fb]

out = []
if base == "FBANK":
    out = fb
else:
    if base == "MFCC":
        c = [math.sqrt(2.0 / nchans) * sum(fb[k - 1] * math.cos(math.pi * j * (k - 0.5) / nchans) for k in range(1, nchans + 1))
             for j in range(1, nceps + 1)]
        c0 = math.sqrt(2.0 / nchans) * sum(fb)
    else:
        eql = []
        for i in range(1, nchans + 1):
            f = 700 * (math.exp(centres[i] / 1127.0) - 1)
            f2 = f * f
            eql.append((f2 / (f2 + 1.6e5)) ** 2 * (f2 + 1.44e6) / (f2 + 9.61e6))
        a = [None] + [0.0] * (nchans + 2)
        for k in range(1, nchans + 1):
            a[k + 1] = (eql[k - 1] * max(fb[k - 1], 1.0)) ** compress
        a[1], a[nchans + 2] = a[2], a[nchans + 1]
        M = nchans + 2
        def tab(l, j):
            if j == 1:
                return 1.0
            if j == M:
                return math.cos(math.pi * l)
            return 2 * math.cos(math.pi * l * (j - 1) / (nchans + 1))
        r = [sum(a[j] * tab(l, j) for j in range(1, M + 1)) / (2.0 * (M - 1)) for l in range(order + 1)]
        lp = [0.0] * (order + 1)
        E = r[0]
        for i in range(1, order + 1):
            k = (r[i] + sum(lp[j] * r[i - j] for j in range(1, i))) / E
            new = lp[:]
            for j in range(1, i):
                new[j] = lp[j] - k * lp[i - j]
            new[i] = -k
            lp = new
            E *= 1 - k * k
        cc = [0.0] * (nceps + 2)
        for m_ in range(1, nceps + 1):
            s = sum((m_ - i) * (lp[i] if i <= order else 0.0) * cc[m_ - i] for i in range(1, m_))
            cc[m_] = -((lp[m_] if m_ <= order else 0.0) + s / m_)
        c = cc[1:nceps + 1]
        c0 = math.log(E)
    if lifter > 0:
        c = [c[i - 1] * (1 + lifter / 2.0 * math.sin(math.pi * i / lifter)) for i in range(1, nceps + 1)]
    out = [cepscale * v for v in c]
    if "0" in quals:
        out.append(cepscale * c0)
if "E" in quals:
    out.append(math.log(energy) if energy >= 2.45e-308 else -1e10)
for v in out:
    print(repr(v))

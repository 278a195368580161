# Reads a text master macro file (the forms the test generator writes) from the HTK model-file
# rules and prints the loaded set in the order the tests compare: per model of the list its
# states (number over distinct emitting states), each component's log weight, mean,
# -0.5/variance and -0.5 gconst, the log transitions and the entry range of each state.
# mmf_reader.py LIST MMF
import math
import re
import sys

names = [l.split()[0] for l in open(sys.argv[1]) if l.split()]
tok = re.findall(r'~[a-zA-Z]|<[^>]*>|#!MMF!#|"[^"]*"|[^\s<>"]+', open(sys.argv[2]).read())
pos = 0


def nxt():
    global pos
    pos += 1
    return tok[pos - 1]


def peek():
    return tok[pos] if pos < len(tok) else None


def name():
    return nxt().strip('"')


def numbers(n):
    return [float(nxt()) for _ in range(n)]


macros = {}
hmms = {}


def vector(key):
    assert nxt().upper() == key
    return numbers(int(nxt()))


def gaussian():
    if peek().lower() == "~m":
        nxt()
        return macros[("m", name())]
    if peek().lower() == "~u":
        nxt()
        mean = macros[("u", name())]
    else:
        mean = vector("<MEAN>")
    if peek().lower() == "~v":
        nxt()
        var = macros[("v", name())]
    else:
        var = [1 / v for v in vector("<VARIANCE>")]
    assert nxt().upper() == "<GCONST>"
    return {"mean": mean, "var": [-0.5 * v for v in var], "gconst": -0.5 * float(nxt())}


def state():
    if peek().lower() == "~s":
        nxt()
        return macros[("s", name())]
    m = 1
    if peek().upper() == "<NUMMIXES>":
        nxt()
        m = int(nxt())
    mix = []
    for _ in range(m):
        w = 1.0
        if peek().upper() == "<MIXTURE>":
            nxt()
            k = int(nxt())
            assert 1 <= k <= m
            w = float(nxt())
        mix.append((math.log(w) if w > 0 else -math.inf, gaussian()))
    return {"mix": mix, "num": -1}


def transp():
    if peek().lower() == "~t":
        nxt()
        return macros[("t", name())]
    assert nxt().upper() == "<TRANSP>"
    n = int(nxt())
    rows = [numbers(n) for _ in range(n)]
    return [[-1e10 if i == n - 1 or p <= 2.45e-308 else math.log(p) for p in row] for i, row in enumerate(rows)]


while pos < len(tok):
    t = nxt()
    if t.lower() == "~o":
        while peek() and peek().startswith("<"):
            k = nxt().upper()
            if k == "<STREAMINFO>":
                numbers(int(nxt()))
            elif k == "<VECSIZE>":
                nxt()
    elif t.lower() in ("~h", "#!mmf!#"):
        n = name()
        assert nxt().upper() == "<BEGINHMM>"
        assert nxt().upper() == "<NUMSTATES>"
        N = int(nxt())
        states = {}
        while peek().upper() == "<STATE>":
            nxt()
            i = int(nxt())
            states[i] = state()
        hmms[n] = (N, states, transp())
        if peek() and peek().upper() == "<ENDHMM>":
            nxt()
    elif t.lower() == "~v":
        n = name()
        macros[("v", n)] = [1 / v for v in vector("<VARIANCE>")]
    elif t.lower() == "~u":
        n = name()
        macros[("u", n)] = vector("<MEAN>")
    elif t.lower() == "~m":
        n = name()
        macros[("m", n)] = gaussian()
    elif t.lower() == "~s":
        n = name()
        macros[("s", n)] = state()
    elif t.lower() == "~t":
        n = name()
        macros[("t", n)] = transp()
    else:
        sys.exit("unexpected " + t)

count = 0
for n in names:
    if n in hmms:
        for i in range(2, hmms[n][0]):
            st = hmms[n][1][i]
            if st["num"] == -1:
                count += 1
                st["num"] = count
out = []
for n in names:
    if n not in hmms:
        out.append("hmm %s 0" % n)
        continue
    N, states, t = hmms[n]
    out.append("hmm %s %d" % (n, N))
    for i in range(2, N):
        out.append("state %d %d" % (i, states[i]["num"]))
        for k, (w, g) in enumerate(states[i]["mix"]):
            out.append("mix %d %r" % (k + 1, w))
            out.append("mean " + " ".join(repr(v) for v in g["mean"]))
            out.append("var " + " ".join(repr(v) for v in g["var"]))
            out.append("gconst %r" % g["gconst"])
    for row in t:
        out.append("trans " + " ".join(repr(v) for v in row))
    for j in range(2, N + 1):
        first = next((i for i in range(1 if j < N else 2, N) if t[i - 1][j - 1] > -5e9), N)
        last = next((i for i in range(N - 1, 1, -1) if t[i - 1][j - 1] > -5e9), 1)
        out.append("entry %d %d %d" % (j, first, last))
print("\n".join(out))

"""Brute-force Viterbi over a small word network of HMMs, the reference for the decoder.

Input (JSON): models {name: {"trans": N x N probabilities, "means": [[..]], "vars": [[..]]}},
words [{"models": [names]}], arcs [[from word, to word, lm]], start and end word lists, frames,
lmscale. Within a model: emitting states 2..N-1 (1-based), state 1 the entry and N the exit.
A token leaving model k of a word at frame t enters model k + 1 at frame t; a token leaving a
word's last model enters the first model of each successor word with lmscale x lm. Prints the
best score at the end and one "model:state" per frame.
"""
import json
import sys

import numpy as np

NEG = -np.inf


def main():
    d = json.load(open(sys.argv[1]))
    models = {}
    for name, m in d["models"].items():
        with np.errstate(divide="ignore"):
            a = np.log(np.array(m["trans"], dtype=np.float64))
        mean = np.array(m["means"], dtype=np.float64)
        var = np.array(m["vars"], dtype=np.float64)
        models[name] = (a, mean, var)
    words = [w["models"] for w in d["words"]]
    x = np.array(d["frames"], dtype=np.float64)
    lms = d["lmscale"]
    # Flat emitting states.
    states = []
    for wi, ms in enumerate(words):
        for mi, m in enumerate(ms):
            n = models[m][0].shape[0]
            for j in range(1, n - 1):
                states.append((wi, mi, j))
    index = {s: i for i, s in enumerate(states)}
    S, T = len(states), len(x)

    def logb(m, j, v):
        _, mean, var = models[m]
        mu, s2 = mean[j - 1], var[j - 1]
        return -0.5 * (np.sum(np.log(2 * np.pi * s2)) + np.sum((v - mu) ** 2 / s2))

    def exits(delta):
        """Per (word, model): best exit score and the state it left from."""
        out = {}
        for wi, ms in enumerate(words):
            for mi, m in enumerate(ms):
                a = models[m][0]
                n = a.shape[0]
                best, arg = NEG, None
                for j in range(1, n - 1):
                    v = delta[index[(wi, mi, j)]] + a[j, n - 1]
                    if v > best:
                        best, arg = v, index[(wi, mi, j)]
                out[(wi, mi)] = (best, arg)
        return out

    def entries(ex, first):
        """Per (word, model): best entry score and the state it came from (-1: the start)."""
        out = {}
        for wi, ms in enumerate(words):
            out[(wi, 0)] = (0.0, -1) if first and wi in d["start"] else (NEG, None)
            for mi in range(1, len(ms)):
                out[(wi, mi)] = ex[(wi, mi - 1)] if not first else (NEG, None)
        if not first:
            for u, v, lm in d["arcs"]:
                u, v = int(u), int(v)
                e = ex[(u, len(words[u]) - 1)]
                s = e[0] + lms * lm
                if s > out[(v, 0)][0]:
                    out[(v, 0)] = (s, e[1])
        return out

    delta = np.full(S, NEG)
    back = np.full((T, S), -2, dtype=np.int64)
    ent = entries(None, True)
    for t in range(T):
        new = np.full(S, NEG)
        for i, (wi, mi, j) in enumerate(states):
            m = words[wi][mi]
            a = models[m][0]
            n = a.shape[0]
            best, arg = NEG, -2
            e = ent[(wi, mi)]
            if e[0] > NEG and a[0, j] > NEG:
                best, arg = e[0] + a[0, j], e[1]
            for k in range(1, n - 1):
                p = delta[index[(wi, mi, k)]] + a[k, j]
                if p > best:
                    best, arg = p, index[(wi, mi, k)]
            if best > NEG:
                new[i] = best + logb(m, j, x[t])
                back[t, i] = arg
        delta = new
        ex = exits(delta)
        ent = entries(ex, False)
    best, arg = NEG, None
    for w in d["end"]:
        e = ex[(w, len(words[w]) - 1)]
        if e[0] > best:
            best, arg = e
    print("%.6f" % best)
    seq = []
    for t in range(T - 1, -1, -1):
        wi, mi, j = states[arg]
        seq.append("%s:%d" % (words[wi][mi], j + 1))
        arg = back[t, arg]
    for s in reversed(seq):
        print(s)


main()

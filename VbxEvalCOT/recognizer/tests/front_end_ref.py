"""Reference of the 39-dimension front end, written from its formulas with numpy.

Usage: front_end_ref.py SAMPLES.raw OUT.f32
Reads signed 16-bit samples at 16 kHz and writes the features (T x 39 float32, row-major).
"""
import sys

import numpy as np


def features(x):
    x = x.astype(np.float64)
    rate = 16000
    n = len(x)
    frames = int(np.ceil((n - 0.025 * rate) / (0.01 * rate)))
    if frames <= 0:
        return np.zeros((0, 39))
    y = x[1:] - 0.97 * x[:-1]
    i = np.arange(400)
    window = 0.54 - 0.46 * np.cos(2 * np.pi * i / 399)
    mel = lambda f: 1127.0 * np.log(1.0 + f / 700.0)
    mel_max = mel(rate / 2)
    points = np.concatenate([[0.0], mel_max * np.arange(1, 27) / 27.0, [mel_max]])
    d = (rate / 2) / 256.0
    bank = np.zeros((26, 256))
    for c in range(26):
        left, centre, right = points[c], points[c + 1], points[c + 2]
        first = 0 if left == 0 else int(np.floor(700 * (np.exp(left / 1127) - 1) / d + 1.0))
        last = min(255, int(np.floor(700 * (np.exp(right / 1127) - 1) / d)))
        for b in range(first, last + 1):
            m = 1127 * np.log(1 + b * d / 700)
            bank[c, b] = (m - left) / (centre - left) if m <= centre else (right - m) / (right - centre)
    static = np.zeros((frames, 13))
    j = np.arange(26)
    dct = np.array([np.cos(np.pi * k * (j + 0.5) / 26) for k in range(1, 13)])
    lifter = 1 + 11 * np.sin(np.pi * np.arange(1, 13) / 22)
    for t in range(frames):
        seg = y[160 * t:160 * t + 400]
        frame = np.zeros(512)
        frame[:len(seg)] = window[:len(seg)] * seg
        spectrum = np.fft.rfft(frame)[:256]
        power = np.abs(spectrum) ** 2
        power[0] = 0
        fbank = np.log(np.maximum(1.0, bank @ power))
        static[t, :12] = np.sqrt(2 / 26) * (dct @ fbank) * lifter
        static[t, 12] = np.sqrt(2 / 26) * fbank.sum()
    static -= static.mean(axis=0)

    def deltas(s):
        out = np.zeros_like(s)
        for t in range(len(s)):
            for k in (1, 2):
                out[t] += k * (s[min(t + k, len(s) - 1)] - s[max(t - k, 0)])
        return out / 10

    d1 = deltas(static)
    return np.hstack([static, d1, deltas(d1)])


def main():
    x = np.fromfile(sys.argv[1], dtype='<i2')
    features(x).astype('<f4').tofile(sys.argv[2])


if __name__ == '__main__':
    main()

# Reference of the flat matrix products from their definitions:
#   mul TYPE DIR ROWS N K   reads DIR/in.bin (ROWS x K) and DIR/w.bin (N x K) of the type's
#       element types and writes DIR/out.bin (ROWS x N; float32 for f32, else int32)
#   matmul DIR M K N        reads DIR/a.bin (M x K) and DIR/b.bin (K x N) as int32 and writes
#       DIR/c.bin = A x B in int32 with 32-bit wrap-around
# Types: f32 (float sums), i32 (32-bit wrap), i16 (products summed in 32 bits), u8i8 and i8i8
# (adjacent products added with 16-bit saturation, the pair sums added in 16 bits with wrap-around;
# i8i8 products are |x| times the weight negated in 8 bits where x < 0).
import sys
import numpy as np

ELEMS = {"f32": (np.float32, np.float32), "i32": (np.int32, np.int32), "i16": (np.int16, np.int16),
         "u8i8": (np.uint8, np.int8), "i8i8": (np.int8, np.int8)}


def wrap32(v):
    return (v.astype(np.int64).astype(np.uint64) % np.uint64(2**32)).astype(np.uint32).view(np.int32)


def pair_sums(prods):
    if prods.shape[-1] % 2:
        prods = np.concatenate([prods, np.zeros(prods.shape[:-1] + (1,), np.int64)], axis=-1)
    pairs = np.clip(prods[..., 0::2] + prods[..., 1::2], -32768, 32767)
    total = pairs.sum(axis=-1) % 65536
    return np.where(total >= 32768, total - 65536, total).astype(np.int32)


def mul(kind, x, w):
    if kind == "f32":
        return (x.astype(np.float64) @ w.astype(np.float64).T).astype(np.float32)
    if kind in ("i32", "i16"):
        u = lambda a: a.astype(np.int64).astype(np.uint64)
        return wrap32(u(x) @ u(w).T)
    x64, w64 = x.astype(np.int64)[:, None, :], w.astype(np.int64)[None, :, :]
    if kind == "u8i8":
        return pair_sums(x64 * w64)
    neg = ((-w64 + 128) % 256) - 128
    return pair_sums(np.abs(x64) * np.where(x64 < 0, neg, w64))


def main():
    if sys.argv[1] == "mul":
        kind, d, rows, n, k = sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
        ti, tw = ELEMS[kind]
        x = np.fromfile(d + "/in.bin", ti).reshape(rows, k)
        w = np.fromfile(d + "/w.bin", tw).reshape(n, k)
        mul(kind, x, w).tofile(d + "/out.bin")
    elif sys.argv[1] == "matmul":
        d, m, k, n = sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
        a = np.fromfile(d + "/a.bin", np.int32).reshape(m, k).astype(np.int64)
        b = np.fromfile(d + "/b.bin", np.int32).reshape(k, n).astype(np.int64)
        # Exact: products and sums reduced modulo 2^32 one term at a time.
        c = np.zeros((m, n), np.int64)
        for t in range(k):
            c = (c + (a[:, t:t + 1] * b[t:t + 1, :]) % 2**32) % 2**32
        wrap32(c).tofile(d + "/c.bin")
    else:
        sys.exit("unknown mode " + sys.argv[1])


if __name__ == "__main__":
    main()

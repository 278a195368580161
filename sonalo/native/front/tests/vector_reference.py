# Reference of the one-based matrix operations in numpy:
#   vector_reference.py DIR R K C   reads DIR/a.f32 (R x K) and DIR/b.f32 (K x C) and writes
#     DIR/prod.f64   A x B in float64
#     DIR/t.f32      the transpose of A
#     DIR/stats.txt  the largest absolute value and the mean absolute value of A ("%.9g %.9g")
#     DIR/a.txt      A printed as "v[i][j]=%f" lines, then row 1 of A as "i\t%f\t" fields and a newline
import sys
import numpy as np

d, r, k, c = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
a = np.fromfile(d + "/a.f32", dtype="<f4").reshape(r, k)
b = np.fromfile(d + "/b.f32", dtype="<f4").reshape(k, c)
(a.astype(np.float64) @ b.astype(np.float64)).astype("<f8").tofile(d + "/prod.f64")
np.ascontiguousarray(a.T).astype("<f4").tofile(d + "/t.f32")
with open(d + "/stats.txt", "w") as f:
    f.write("%.9g %.9g" % (np.abs(a).max(), np.abs(a).astype(np.float64).mean()))
with open(d + "/a.txt", "w") as f:
    for i in range(r):
        for j in range(k):
            f.write("v[%d][%d]=%f\n" % (i + 1, j + 1, a[i, j]))
    f.write("".join("%d\t%f\t" % (j + 1, a[0, j]) for j in range(k)) + "\n")

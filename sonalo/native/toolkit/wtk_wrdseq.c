#include "wtk_wrdseq.h"

#include <string.h>

#include "wtk_alloc.h"

static const float kDefaultCost[5] = {0, 10, 10, 10000, -10};

static int same(const wtk_string *x, const wtk_string *y) {
  return x == y || (x->len == y->len && (x->len == 0 || memcmp(x->data, y->data, (size_t)x->len) == 0));
}

static float one_sided(int n, int code, float unit, int *ops) {
  if (ops) {
    for (int i = 0; i < n; ++i) ops[i] = code;
    ops[n] = WTK_WRDSEQ_END;
  }
  return n * unit;
}

static float align(wtk_string **a, int n, wtk_string **b, int m, const float *x, const float *cost, int *ops) {
  if (!cost) cost = kDefaultCost;
  if (m == 0) return one_sided(n, WTK_WRDSEQ_DEL, cost[2], ops);
  if (n == 0) return one_sided(m, WTK_WRDSEQ_INS, cost[1], ops);
  int w = m + 1;
  float *D = wtk_malloc(sizeof(float) * (size_t)(n + 1) * (size_t)w);
  int *T = wtk_malloc(sizeof(int) * (size_t)(n + 1) * (size_t)w);
  if (!D || !T) {
    wtk_free(D);
    wtk_free(T);
    return -1;
  }
  D[0] = 0;
  T[0] = x ? WTK_WRDSEQ_MATCH : WTK_WRDSEQ_INS;
  for (int k = 1; k <= n; ++k) D[k * w] = k * cost[2], T[k * w] = WTK_WRDSEQ_DEL;
  for (int l = 1; l <= m; ++l) {
    D[l] = x ? D[l - 1] + cost[1] + x[l - 1] : l * cost[1];
    T[l] = WTK_WRDSEQ_INS;
  }
  for (int k = 1; k <= n; ++k)
    for (int l = 1; l <= m; ++l) {
      float del = cost[2] + D[(k - 1) * w + l], ins = cost[1] + D[k * w + l - 1];
      if (x) ins += x[l - 1];
      float v = del > ins ? ins : del;
      int t = del > ins ? WTK_WRDSEQ_INS : WTK_WRDSEQ_DEL;
      int eq = same(a[k - 1], b[l - 1]);
      float diag = D[(k - 1) * w + l - 1] + (eq ? 0 : cost[3]);
      if (diag < v) v = diag, t = eq ? WTK_WRDSEQ_MATCH : WTK_WRDSEQ_SUB;
      if (cost[4] > 0 && k > 2 && l > 2 && same(a[k - 1], b[l - 2]) && same(a[k - 2], b[l - 1])) {
        float trans = cost[4] + D[(k - 2) * w + l - 2];
        if (v > trans) v = trans, t = WTK_WRDSEQ_TRANS;
      }
      D[k * w + l] = v;
      T[k * w + l] = t;
    }
  float total = D[n * w + m];
  if (ops) {
    int count = 0, k = n, l = m;
    while (k > 0 || l > 0) {
      int t = T[k * w + l];
      ops[count++] = t;
      if (t == WTK_WRDSEQ_INS) {
        --l;
      } else if (t == WTK_WRDSEQ_DEL) {
        --k;
      } else if (t == WTK_WRDSEQ_TRANS) {
        k -= 2, l -= 2;
      } else if (t == WTK_WRDSEQ_MATCH || t == WTK_WRDSEQ_SUB) {
        --k, --l;
      } else {
        total = -1;
        break;
      }
      if (k < 0 || l < 0) {
        total = -1;
        break;
      }
    }
    for (int i = 0; i < count / 2; ++i) {
      int s = ops[i];
      ops[i] = ops[count - 1 - i];
      ops[count - 1 - i] = s;
    }
    ops[count] = WTK_WRDSEQ_END;
  }
  wtk_free(D);
  wtk_free(T);
  return total;
}

float wtk_wrdseq_align(wtk_string **a, int n, wtk_string **b, int m, const float *cost, int *ops) {
  return align(a, n, b, m, NULL, cost, ops);
}

float wtk_wrdseq_align2(wtk_string **a, int n, wtk_string **b, int m, const float *x, const float *cost, int *ops) {
  return align(a, n, b, m, n > 0 && m > 0 ? x : NULL, cost, ops);
}

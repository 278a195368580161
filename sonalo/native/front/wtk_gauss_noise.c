/*
 * Draws normal values in pairs: one call picks v1 and v2 and uses v1, the next uses v2 with the
 * kept s. Results depend on the seed and the order of calls.
 */
#include "wtk_gauss_noise.h"

#include <math.h>
#include <string.h>

void wtk_rand_seed(wtk_rand *r, unsigned seed) { r->state = seed; }

int wtk_rand_next(wtk_rand *r) {
  r->state = r->state * 214013u + 2531011u;
  return (int)((r->state >> 16) & 0x7fff);
}

void wtk_gauss_noise_init(wtk_gauss_noise *g) {
  memset(g, 0, sizeof(*g));
  wtk_rand_seed(&g->rand, WTK_GAUSS_NOISE_SEED);
}

double wtk_gauss_noise_next_d(wtk_gauss_noise *g, double mean, double var) {
  double x;
  if (!g->phase) {
    do {
      g->v1 = 2.0 * wtk_rand_next(&g->rand) / 32767 - 1;
      g->v2 = 2.0 * wtk_rand_next(&g->rand) / 32767 - 1;
      /* Points on or outside the unit circle are redrawn, and so is s = 0, which the logarithm and
         the division cannot take. */
      g->s = g->v1 * g->v1 + g->v2 * g->v2;
    } while (g->s >= 1 || g->s == 0);
    x = g->v1 * sqrt(-2 * log(g->s) / g->s);
  } else {
    x = g->v2 * sqrt(-2 * log(g->s) / g->s);
  }
  g->phase = !g->phase;
  return mean + sqrt(var) * x;
}

float wtk_gauss_noise_next(wtk_gauss_noise *g, float mean, float var) {
  return (float)wtk_gauss_noise_next_d(g, mean, var);
}

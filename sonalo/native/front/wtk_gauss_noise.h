/* Gaussian noise by the polar method on a generator of its own: the C runtime's classic
   sequence, so every source gives the same values from the same seed in any process. */
#ifndef SONALO_NATIVE_FRONT_WTK_GAUSS_NOISE_H
#define SONALO_NATIVE_FRONT_WTK_GAUSS_NOISE_H

#ifdef __cplusplus
extern "C" {
#endif

#define WTK_GAUSS_NOISE_SEED 1264122275u

/* x = x * 214013 + 2531011, value (x >> 16) & 0x7fff: 0 .. 32767. */
typedef struct {
  unsigned state;
} wtk_rand;

void wtk_rand_seed(wtk_rand *r, unsigned seed);
int wtk_rand_next(wtk_rand *r);

typedef struct {
  double v1, v2, s; /* the pending pair and its squared radius */
  int phase;
  wtk_rand rand;
} wtk_gauss_noise;

/* Cleared and seeded with WTK_GAUSS_NOISE_SEED. */
void wtk_gauss_noise_init(wtk_gauss_noise *g);
double wtk_gauss_noise_next_d(wtk_gauss_noise *g, double mean, double var);
float wtk_gauss_noise_next(wtk_gauss_noise *g, float mean, float var);

#ifdef __cplusplus
}
#endif

#endif

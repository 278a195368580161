/* The library the loader's tests load: each function shows how its arguments arrived. */
#include <stdarg.h>

struct od_five {
  long a, b, c, d, e;
};

/* Eight integers (two past the registers) and nine doubles (one past the registers), each
   weighed differently, so that any argument out of its place changes the sum. */
double od_weigh(int i1, double d1, int i2, double d2, int i3, double d3, int i4, double d4, int i5, double d5,
                int i6, double d6, int i7, double d7, int i8, double d8, double d9) {
  return i1 * 1.0 + i2 * 2.0 + i3 * 4.0 + i4 * 8.0 + i5 * 16.0 + i6 * 32.0 + i7 * 64.0 + i8 * 128.0 +
         d1 * 256.0 + d2 * 512.0 + d3 * 1024.0 + d4 * 2048.0 + d5 * 4096.0 + d6 * 8192.0 + d7 * 16384.0 +
         d8 * 32768.0 + d9 * 65536.0;
}

/* Returned in memory the caller gives. */
struct od_five od_five(long start) {
  struct od_five five = {start, start + 1, start + 2, start + 3, start + 4};
  return five;
}

/* A variadic call of doubles: the caller tells the number of vector registers in al. */
double od_vsum(int count, ...) {
  va_list args;
  va_start(args, count);
  double sum = 0;
  for (int i = 0; i < count; ++i) sum += va_arg(args, double) * (i + 1);
  va_end(args);
  return sum;
}

long od_twice(long value) { return 2 * value; }

const char* od_name(void) { return "on demand double"; }

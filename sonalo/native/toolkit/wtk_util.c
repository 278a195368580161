/*
 * Holds stateless helpers on byte ranges, numbers, files and clocks. Most text functions take a
 * pointer and a length, so input need not end in a zero, and many scanning loops step by the
 * lead-byte width from wtk_utf8_bytes. Results come back as views into the input, as blocks from
 * wtk_malloc that the caller frees, or in a caller's wtk_strbuf, which is usually reset first.
 * File writers go through wtk_file_write_all, and those that create missing folders open through
 * wtk_file_open_p. Failure is mostly -1, NULL or 0, so each caller must know which one its
 * function uses.
 */
#include "wtk_util.h"

#include <dirent.h>
#include <errno.h>
#include <iconv.h>
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <wchar.h>

#include "wtk_alloc.h"
#include "wtk_source.h"

/* ---- UTF-8 and code pages ---- */

int wtk_utf8_bytes(unsigned char c) {
  /* Counts the set bits from 0x20 downwards after a base of 2: 0xE4 has 0x20 set and 0x10 clear,
     giving 3. The byte is not validated, so a lone continuation byte such as 0x80 also gives 2.
     The result is at least 1, which keeps loops that step by it moving. */
  if (c < 0x80) return 1;
  int n = 2;
  for (unsigned mask = 0x20; mask && (c & mask); mask >>= 1) ++n;
  return n;
}

/* Checks structure only: a lead byte, then the right number of bytes in 0x80 to 0xBF. Sequences of
   up to six bytes pass, and overlong forms are not examined. Empty input passes. */
int wtk_utf8_check(const char *data, int len) {
  const unsigned char *p = (const unsigned char *)data;
  for (int i = 0; i < len;) {
    unsigned char c = p[i];
    int n = 1;
    if (c >= 0x80) {
      n = 0;
      /* The run of leading one bits is the sequence length. A lone continuation byte gives 1 and
         is refused by the lower bound below. */
      for (unsigned mask = 0x80; mask & c; mask >>= 1) ++n;
      if (n < 2 || n > 6) return 0;
    }
    if (i + n > len) return 0;
    for (int k = 1; k < n; ++k)
      if (p[i + k] < 0x80 || p[i + k] >= 0xC0) return 0;
    i += n;
  }
  return 1;
}

/* Counts lead bytes without checking what follows them. A character cut off at the end still
   counts as one, because the step merely runs past len. */
int wtk_utf8_len(const char *data, int len) {
  int n = 0;
  for (int i = 0; i < len; i += wtk_utf8_bytes((unsigned char)data[i])) ++n;
  return n;
}

/* Works bytewise in place. Bytes of multi-byte characters are all 0x80 or above, so the A to Z
   test cannot hit them. */
void wtk_utf8_lower(char *data, int len) {
  for (int i = 0; i < len; ++i)
    if (data[i] >= 'A' && data[i] <= 'Z') data[i] = (char)(data[i] + 32);
}

/* Writes up to three bytes and no terminator. 0x4E2D becomes E4 B8 AD. Values from 0x10000 up
   return 0 and leave out untouched. */
int wtk_utf8_encode(unsigned v, char *out) {
  if (v < 0x80) {
    out[0] = (char)v;
    return 1;
  }
  if (v < 0x800) {
    out[0] = (char)(0xC0 | (v >> 6));
    out[1] = (char)(0x80 | (v & 0x3F));
    return 2;
  }
  if (v < 0x10000) {
    out[0] = (char)(0xE0 | (v >> 12));
    out[1] = (char)(0x80 | ((v >> 6) & 0x3F));
    out[2] = (char)(0x80 | (v & 0x3F));
    return 3;
  }
  return 0;
}

/* Takes the sequence length from the caller and masks off the marker bits without checking them.
   Lengths other than 1 to 3 return 0, which cannot be told apart from a decoded zero byte. */
unsigned wtk_utf8_decode(const char *data, int len) {
  const unsigned char *p = (const unsigned char *)data;
  if (len == 1) return p[0];
  if (len == 2) return ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
  if (len == 3) return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
  return 0;
}

/* Puts one space in place of each multi-byte character, whatever its width. On entry out_len is
   the capacity and must be at least len, even if the result is shorter; on success it becomes the
   result length. */
int utf8_strip_non_ascii(const char *text, int len, char *out, int *out_len) {
  if (*out_len < len) {
    printf("input out buf too small: need->%d real->%d", len, *out_len);
    fflush(stdout);
    return -1;
  }
  char local[1024];
  char *work = len > 1022 ? wtk_malloc((size_t)len + 1) : local;
  if (!work) {
    printf("calloc failed");
    fflush(stdout);
    return -1;
  }
  /* Reading from a copy lets text and out be the same buffer. */
  memcpy(work, text, (size_t)len);
  int n = 0;
  for (int i = 0; i < len;) {
    int b = wtk_utf8_bytes((unsigned char)work[i]);
    if (b == 1) {
      out[n++] = work[i++];
    } else {
      out[n++] = ' ';
      i += b;
    }
  }
  /* The terminator is written only when there is room, so a result that fills the buffer exactly
     has none. */
  if (n < *out_len) out[n] = 0;
  *out_len = n;
  if (work != local) wtk_free(work);
  return 0;
}

/* ASCII replacement of a punctuation code point, or 0 to copy, or ' '. */
static int punc_map(unsigned v) {
  /* These cases must come before the range rules below: 0xFF3F lies inside the full-width range
     and would otherwise become '_' instead of a space. */
  switch (v) {
    case 0x2026: case 0x2014: case 0x2500: case 0xFF3F: case 0xFE4F: case 0x3000: case 0x3001:
      return ' ';
    case 0xFFE5: return '$';
    case 0x3002: return '.';
    case 0x201C: case 0x201D: return '"';
    case 0x2018: case 0x2019: return '\'';
    case 0x00B7: return '.';
    default: break;
  }
  if (v >= 0x3008 && v <= 0x3011) return ' ';
  /* Full-width forms sit at a fixed distance from ASCII, so 0xFF0C minus 0xFEE0 gives 0x2C, a
     comma. */
  if (v >= 0xFF01 && v <= 0xFF5E) return (int)(v - 0xFEE0);
  return 0;
}

/* Maps punctuation to ASCII and copies everything else. out_len is the capacity on entry and the
   length on success; -1 means the output did not fit or memory ran out, and out may then be partly
   written. A mapped character shrinks to one byte, so len bytes of room are enough. */
int wtk_utf8_norm_punc(const char *text, int len, char *out, int *out_len, int strip) {
  int cap = *out_len, n = 0;
  for (int i = 0; i < len;) {
    int b = wtk_utf8_bytes((unsigned char)text[i]);
    int mapped = 0;
    if (b > len - i) b = 1; /* a cut character: its lead byte is copied as it is */
    if (b == 2 || b == 3) mapped = punc_map(wtk_utf8_decode(text + i, b));
    if (b == 2 && mapped && mapped != '.') mapped = 0;
    if (mapped) {
      if (n + 1 > cap) return -1;
      out[n++] = (char)mapped;
    } else {
      if (n + b > cap) return -1;
      memcpy(out + n, text + i, (size_t)b);
      n += b;
    }
    i += b;
  }
  *out_len = n;
  /* With strip set, a second pass turns the characters that had no ASCII form into spaces. Its
     capacity test holds because n never exceeds cap. */
  if (strip) {
    int m = cap;
    char *tmp = wtk_malloc((size_t)n + 1);
    if (!tmp) return -1;
    memcpy(tmp, out, (size_t)n);
    int ret = utf8_strip_non_ascii(tmp, n, out, &m);
    wtk_free(tmp);
    if (ret != 0) return -1;
    *out_len = m;
  }
  return 0;
}

int wtk_gbk_check(const char *data, int len) {
  const unsigned char *p = (const unsigned char *)data;
  /* Any three bytes shaped like a three-byte UTF-8 character reject the whole text first, because
     the same bytes could also pass the pair ranges below. */
  for (int i = 0; i + 2 < len; ++i)
    if (p[i] >= 0xE0 && p[i] <= 0xEF && p[i + 1] >= 0x80 && p[i + 1] < 0xC0 && p[i + 2] >= 0x80 && p[i + 2] < 0xC0)
      return 0;
  for (int i = 0; i < len; ++i) {
    /* Byte 127 is treated as the start of a pair, unlike the rest of ASCII. A pair cut off at the
       end of the text fails. */
    if (p[i] <= 126) continue;
    if (i + 1 >= len) return 0;
    unsigned v = (unsigned)p[i] << 8 | p[i + 1];
    int ok = (v >= 0xB0A1 && v <= 0xF7FE) || (v >= 0xA3A1 && v <= 0xA3FD) || (v >= 0xA6D9 && v <= 0xA6DF) ||
             (v >= 0xA840 && v <= 0xA847);
    if (!ok) return 0;
    /* Skips the second byte of the accepted pair; the loop itself steps over the first. */
    ++i;
  }
  return 1;
}

/* Rewrites two-byte full-width forms as single bytes: A3 C1 becomes 0x41, 'A', and A1 A1 becomes a
   space. Other pairs are copied whole, so their second byte is never read as a lead. A high byte
   left alone at the end is copied as it is. */
void wtk_gbk_half_width(const char *data, int len, wtk_strbuf *out) {
  const unsigned char *p = (const unsigned char *)data;
  wtk_strbuf_reset(out);
  for (int i = 0; i < len; ++i) {
    if (p[i] < 0x80 || i + 1 >= len) {
      wtk_strbuf_push_c(out, (char)p[i]);
      continue;
    }
    if (p[i] == 0xA1 && p[i + 1] == 0xA1)
      wtk_strbuf_push_c(out, ' ');
    else if (p[i] == 0xA3 && p[i + 1] > 0xA0 && p[i + 1] != 0xFF)
      wtk_strbuf_push_c(out, (char)(p[i + 1] - 0x80));
    else
      wtk_strbuf_push(out, data + i, 2);
    ++i;
  }
}

/* Returns a new zero-terminated string that the caller frees, or NULL when the code pages are
   unknown, the input is invalid or cut, or the output does not fit. */
char *wtk_str_cp_convert(const char *text, const char *from, const char *to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) return NULL;
  /* Four output bytes are allowed per input byte. One byte of cap is held back from iconv for the
     terminator. */
  size_t in_left = strlen(text), cap = in_left * 4 + 4, out_left = cap - 1;
  char *out = wtk_malloc(cap);
  char *src = (char *)text, *dst = out;
  /* The first call must consume all the input. The second, with no input, writes out any closing
     shift sequence of a stateful encoding. */
  int ok = out && iconv(cd, &src, &in_left, &dst, &out_left) != (size_t)-1 && in_left == 0 &&
           iconv(cd, NULL, NULL, &dst, &out_left) != (size_t)-1;
  iconv_close(cd);
  if (!ok) {
    wtk_free(out);
    return NULL;
  }
  *dst = 0;
  return out;
}

/* ---- numbers ---- */

/* Digits beyond the range of long long saturate at LLONG_MAX or LLONG_MIN. */
long long wtk_str_atoi(const char *data, int len) {
  int i = 0, neg = 0;
  unsigned long long v = 0;
  while (i < len && (data[i] == ' ' || data[i] == '\t' || data[i] == '\n' || data[i] == '\r')) ++i;
  if (i < len && data[i] == '-') neg = 1, ++i;
  /* The magnitude is built unsigned, and the negative side may be one larger, as LLONG_MIN has no
     positive counterpart. */
  unsigned long long max = neg ? (unsigned long long)LLONG_MAX + 1 : (unsigned long long)LLONG_MAX;
  for (; i < len && data[i] >= '0' && data[i] <= '9'; ++i) {
    unsigned d = (unsigned)(data[i] - '0');
    /* Testing before multiplying avoids overflow: v * 10 + d exceeds max exactly when v > (max -
       d) / 10. Once v is max, each later digit leaves it there. */
    v = v > (max - d) / 10 ? max : v * 10 + d;
  }
  if (!neg) return (long long)v;
  /* Negating that magnitude as a long long would overflow, so LLONG_MIN is returned directly. */
  return v == (unsigned long long)LLONG_MAX + 1 ? LLONG_MIN : -(long long)v;
}

/* Text that cannot be read as a number gives 0, the same as a real zero. */
double wtk_str_atof(const char *data, int len) {
  double v = 0;
  return wtk_text_to_double(data, len, &v, NULL) == 0 ? v : 0;
}

typedef struct {
  const char *utf8;
  int value;
} chn_num;

static const chn_num kChnNumbers[] = {
    {"零", 0},     {"一", 1},     {"幺", 1},    {"两", 2},    {"二", 2},     {"三", 3},
    {"四", 4},     {"五", 5},     {"六", 6},    {"七", 7},    {"八", 8},     {"九", 9},
    {"十", 10},    {"百", 100},   {"千", 1000}, {"万", 10000}, {"亿", 100000000},
};

/* Matches a table entry at the start of data and returns its value, or -1 with bytes left unset.
   With single set, units from 十 up and 两 are passed over, leaving the characters that stand for
   one digit. */
static int chn_lookup(const char *data, int len, int *bytes, int single) {
  for (size_t i = 0; i < sizeof(kChnNumbers) / sizeof(kChnNumbers[0]); ++i) {
    const chn_num *c = &kChnNumbers[i];
    int n = (int)strlen(c->utf8);
    if (single && (c->value >= 10 || strcmp(c->utf8, "两") == 0)) continue;
    if (len >= n && memcmp(data, c->utf8, (size_t)n) == 0) {
      if (bytes) *bytes = n;
      return c->value;
    }
  }
  return -1;
}

int wtk_chn_digit_value(const char *data, int len, int *bytes) { return chn_lookup(data, len, bytes, 0); }
int wtk_chn_single_digit(const char *data, int len, int *bytes) { return chn_lookup(data, len, bytes, 1); }

/* Reads units as they come. section gathers the part below 万, total holds what 万 and 亿 have
   closed, and digit waits for its unit. 三百零五 gives 300 and then 5, so 305. Reading stops at the
   first character outside the table and rest receives the bytes left; -1 means nothing was read. */
long long wtk_chnstr_atoi(const char *data, int len, int *rest) {
  long long total = 0, section = 0, digit = 0;
  int last_unit = 0, after_unit = 0, zero = 0, i = 0, any = 0;
  while (i < len) {
    int n;
    int v = wtk_chn_digit_value(data + i, len - i, &n);
    if (v < 0) break;
    any = 1;
    i += n;
    if (v < 10) {
      digit = v;
      if (v == 0) zero = 1;
      /* Marks a digit that directly follows a unit with no 零 between, which may be shorthand for
         the next lower place. */
      after_unit = last_unit > 0 && !zero;
      continue;
    }
    if (v < 10000) {
      /* A unit with no digit before it counts as one, so 十五 reads as 10 + 5. */
      section += (digit == 0 ? 1 : digit) * v;
    } else if (v == 10000) {
      total += (section + digit == 0 ? 1 : section + digit) * v;
      section = 0;
    } else {
      /* 亿 multiplies everything read so far, including a closed 万 part: 一万亿 is 10000 * 100000000. */
      total = (total + section + digit == 0 ? 1 : total + section + digit) * v;
      section = 0;
    }
    digit = 0;
    last_unit = v;
    zero = 0;
    after_unit = 0;
  }
  if (rest) *rest = len - i;
  if (!any) return -1;
  /* Resolves the shorthand: 三百五 has last_unit 100, so the final 5 becomes 50 and the result is
     350. 一万二 likewise gives 12000. In 十五 the factor is 1. */
  if (digit && after_unit && last_unit >= 10) digit *= last_unit / 10;
  return total + section + digit;
}

/* The first byte alone picks the reader: ASCII goes to wtk_str_atoi, anything else to the Chinese
   reader. Text without a number therefore gives 0 on the first path and -1 on the second. */
long long wtk_str_atoi2(const char *data, int len) {
  if (len <= 0) return 0;
  if (wtk_utf8_bytes((unsigned char)data[0]) == 1) return wtk_str_atoi(data, len);
  return wtk_chnstr_atoi(data, len, NULL);
}

static const char *const kChnDigits[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};

/* Other characters are dropped, whereas wtk_str_replace_digits keeps them. Each digit character is
   3 bytes in UTF-8, hence the fixed push length. */
int wtk_str_digits_to_chn(wtk_strbuf *buf, const char *data, int len, int append) {
  if (!append) wtk_strbuf_reset(buf);
  for (int i = 0; i < len; ++i)
    if (data[i] >= '0' && data[i] <= '9' && wtk_strbuf_push(buf, kChnDigits[data[i] - '0'], 3) != 0) return -1;
  return 0;
}

int wtk_str_replace_digits(wtk_strbuf *buf, const char *data, int len) {
  int count = 0;
  wtk_strbuf_reset(buf);
  for (int i = 0; i < len; ++i) {
    if (data[i] >= '0' && data[i] <= '9') {
      wtk_strbuf_push(buf, kChnDigits[data[i] - '0'], 3);
      ++count;
    } else {
      wtk_strbuf_push_c(buf, data[i]);
    }
  }
  return count;
}

/* Shared by all levels of the recursion in itochn_run, so that a part below 万 knows what was
   written before it. */
typedef struct {
  int written;
  long long last_unit;
} itochn_state;

static void itochn_run(wtk_strbuf *buf, long long n, itochn_state *st) {
  static const struct {
    long long unit;
    const char *text;
  } big[] = {{100000000LL, "亿"}, {10000, "万"}}, small[] = {{1000, "千"}, {100, "百"}, {10, "十"}};
  for (int k = 0; k < 2; ++k) {
    if (n >= big[k].unit) {
      /* The count in front of 万 or 亿 is itself a number below the next step, so it is spelled by
         the same function: 120000 runs 12 first and then adds 万. */
      itochn_run(buf, n / big[k].unit, st);
      wtk_strbuf_push(buf, big[k].text, 3);
      st->written = 1;
      /* Set after the recursion, which leaves last_unit at the lowest place of the count instead
         of at 万 or 亿. */
      st->last_unit = big[k].unit;
      n %= big[k].unit;
    }
  }
  for (int k = 0; k < 3; ++k) {
    int d = (int)(n / small[k].unit % 10);
    if (d < 1) continue;
    /* A 零 goes in when the last unit written is more than ten times this one: in 2050, 1000 is
       above 10 * 10, giving 二千零五十. */
    if (st->last_unit > small[k].unit * 10) wtk_strbuf_push(buf, kChnDigits[0], 3);
    /* A one at the very start is left out before 十, 百 or 千, so 15 gives 十五. wtk_chnstr_atoi reads
       such a bare unit as one. */
    if (!(d == 1 && !st->written)) wtk_strbuf_push(buf, kChnDigits[d], 3);
    wtk_strbuf_push(buf, small[k].text, 3);
    st->written = 1;
    st->last_unit = small[k].unit;
  }
  int d = (int)(n % 10);
  if (d >= 1) {
    if (st->last_unit > 10) wtk_strbuf_push(buf, kChnDigits[0], 3);
    wtk_strbuf_push(buf, kChnDigits[d], 3);
    st->written = 1;
    st->last_unit = 1;
  }
}

/* Zero and negative numbers all give 零. */
int wtk_itochn(wtk_strbuf *buf, long long n) {
  wtk_strbuf_reset(buf);
  if (n <= 0) return wtk_strbuf_push(buf, kChnDigits[0], 3);
  itochn_state st = {0, 0};
  itochn_run(buf, n, &st);
  return 0;
}

int wtk_str_is_digits(const char *data, int len) {
  if (len <= 0) return 0;
  for (int i = 0; i < len; ++i)
    if (data[i] < '0' || data[i] > '9') return 0;
  return 1;
}

/* Returns the power of ten of the first digit and stores that digit: 345 gives 100 and 3. The sign
   is dropped; 0 gives 1 and 0. */
int wtk_leading_digit(int n, int *digit) {
  int p = 1;
  if (n < 0) n = -n;
  while (n >= 10) n /= 10, p *= 10;
  if (digit) *digit = n;
  return p;
}

int wtk_hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

unsigned wtk_hash_text(const char *text, int nslot) { return wtk_hash_data(text, (int)strlen(text), nslot); }

/* Unsigned arithmetic wraps, which is well defined here. nslot must not be 0. "ab" gives 96 * 16 +
   97 = 1633, so slot 3 of 10. wtk_hash_text must keep giving the same slot for the same bytes. */
unsigned wtk_hash_data(const char *data, int len, int nslot) {
  unsigned h = 0;
  for (int i = 0; i < len; ++i) h = h * 16 + (unsigned char)data[i] - 1;
  return h % (unsigned)nslot;
}

char *wtk_itoa(int v) {
  char tmp[16];
  snprintf(tmp, sizeof(tmp), "%d", v);
  return wtk_str_dup(tmp);
}

/* ---- byte strings ---- */

char *wtk_data_dup(const char *data, int len, int size) {
  if (size <= 0) return NULL;
  char *p = wtk_malloc((size_t)size);
  if (!p) return NULL;
  int n = len < size ? len : size;
  if (n > 0) memcpy(p, data, (size_t)n);
  return p;
}

char *wtk_data_to_str(const char *data, int len) {
  if (len < 0) len = 0;
  char *p = wtk_malloc((size_t)len + 1);
  if (!p) return NULL;
  if (len) memcpy(p, data, (size_t)len);
  p[len] = 0;
  return p;
}

char *wtk_str_dup(const char *text) { return text ? wtk_data_to_str(text, (int)strlen(text)) : NULL; }
char *wtk_string_to_str(const wtk_string *s) { return wtk_data_to_str(s->data, s->len); }

/* The argument list must end in a null char pointer. The list is walked twice, once to measure and
   once to copy, so it has to be restarted in between. The caller frees the result. */
char *wtk_str_cat(const char *first, ...) {
  va_list ap;
  size_t n = 0;
  va_start(ap, first);
  for (const char *t = first; t; t = va_arg(ap, const char *)) n += strlen(t);
  va_end(ap);
  char *out = wtk_malloc(n + 1), *p = out;
  if (!out) return NULL;
  va_start(ap, first);
  for (const char *t = first; t; t = va_arg(ap, const char *)) {
    size_t k = strlen(t);
    memcpy(p, t, k);
    p += k;
  }
  va_end(ap);
  *p = 0;
  return out;
}

int wtk_str_find(const char *data, int len, const char *pat, int plen) {
  /* An empty pattern matches at the start, even in empty data. */
  if (plen <= 0) return 0;
  for (int i = 0; i + plen <= len; ++i)
    if (memcmp(data + i, pat, (size_t)plen) == 0) return i;
  return -1;
}

/* Points just behind the first match. A match that ends the text gives NULL, the same as no match,
   so a non-NULL result has at least one character. */
const char *wtk_str_find_end(const char *text, const char *pat, int plen) {
  int i = wtk_str_find(text, (int)strlen(text), pat, plen);
  if (i < 0 || text[i + plen] == 0) return NULL;
  return text + i + plen;
}

int wtk_str_chr(const char *data, int len, char c) {
  for (int i = 0; i < len; ++i)
    if (data[i] == c) return i;
  return -1;
}

int wtk_str_count(const char *data, int len, char c) {
  int n = 0;
  for (int i = 0; i < len; ++i) n += data[i] == c;
  return n;
}

int wtk_string_in(const wtk_string *s, const wtk_string *list, int n) {
  /* wtk_string_equal returns 0 for equal strings, in the manner of strcmp. */
  for (int i = 0; i < n; ++i)
    if (wtk_string_equal(s, &list[i]) == 0) return 1;
  return 0;
}

/* Empty pieces are skipped and not counted. A nonzero return from f stops the split, and the piece
   that stopped it is included in the count. wtk_str_split ignores what f returns. */
int wtk_str_split2(const char *text, int len, int (*is_sep)(int c), wtk_str_piece_f f, void *data) {
  int start = 0, count = 0;
  for (int i = 0; i <= len; ++i) {
    /* The round at i == len closes the last piece; testing it first keeps text[len] from being
       read. */
    if (i == len || is_sep((unsigned char)text[i])) {
      if (i > start) {
        if (f && f(data, text + start, i - start, count) != 0) return count + 1;
        ++count;
      }
      start = i + 1;
    }
  }
  return count;
}

int wtk_str_split(const char *text, int len, char sep, wtk_str_piece_f f, void *data) {
  int start = 0, count = 0;
  for (int i = 0; i <= len; ++i) {
    if (i == len || text[i] == sep) {
      if (i > start) {
        if (f) f(data, text + start, i - start, count);
        ++count;
      }
      start = i + 1;
    }
  }
  return count;
}

static int is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/* Reads a bracketed list such as "[a=1, b]" and calls f with a and 1, then b and NULL. "b=" gives
   an empty value instead of NULL. Blanks also separate entries, so commas are optional. Keys and
   values are views into text. The result is 0 only once the closing bracket is found, and consumed
   is set only then; a nonzero return from f or an unclosed list gives -1. */
int wtk_str_parse_list(const char *text, int len, wtk_str_list_f f, void *data, int *consumed) {
  if (len <= 0 || (text[0] != '[' && text[0] != '{')) return -1;
  char close = text[0] == '[' ? ']' : '}';
  int i = 1;
  while (i < len) {
    while (i < len && is_blank((unsigned char)text[i])) ++i;
    if (i < len && text[i] == close) {
      ++i;
      if (consumed) *consumed = i;
      return 0;
    }
    int ks = i;
    while (i < len && text[i] != '=' && text[i] != ',' && text[i] != close && !is_blank((unsigned char)text[i])) ++i;
    wtk_string key = {(char *)text + ks, i - ks};
    while (i < len && is_blank((unsigned char)text[i])) ++i;
    wtk_string value = {NULL, 0}, *pv = NULL;
    if (i < len && text[i] == '=') {
      ++i;
      while (i < len && is_blank((unsigned char)text[i])) ++i;
      int vs = i;
      while (i < len && text[i] != ',' && text[i] != close && !is_blank((unsigned char)text[i])) ++i;
      wtk_string_set(&value, text + vs, i - vs);
      pv = &value;
      while (i < len && is_blank((unsigned char)text[i])) ++i;
    }
    /* Entries without a key, such as those from doubled commas, are passed over silently. */
    if (key.len > 0 && f && f(data, &key, pv) != 0) return -1;
    if (i < len && text[i] == ',') ++i;
  }
  return -1;
}

/* Cuts the middle out of a left-centre+right name: "a-b+c" gives "b". The '+' is searched first
   and bounds the search for '-'. Index 0 is never tested, so a name that is just "-" or "+" comes
   back whole. The result is a view into name. */
wtk_string wtk_phone_centre(const char *name, int len) {
  int s = 0, e = len;
  for (int i = len - 1; i > 0; --i)
    if (name[i] == '+') {
      e = i;
      break;
    }
  for (int i = e - 1; i > 0; --i)
    if (name[i] == '-') {
      s = i + 1;
      break;
    }
  wtk_string r = {(char *)name + s, e - s};
  return r;
}

/* Moves only the view; the bytes stay. After this data may no longer be the start of its
   allocation. */
void wtk_string_trim(wtk_string *s) {
  while (s->len > 0 && is_blank((unsigned char)s->data[0])) ++s->data, --s->len;
  while (s->len > 0 && is_blank((unsigned char)s->data[s->len - 1])) --s->len;
}

int wtk_strbuf_push_zeros(wtk_strbuf *b, int n) {
  if (n <= 0) return 0;
  if (wtk_strbuf_expand(b, n) != 0) return -1;
  memset(b->data + b->pos, 0, (size_t)n);
  b->pos += n;
  return 0;
}

/* Scans left to right and steps over each match, so matches do not overlap and inserted text is
   not searched again: "aaa" with "aa" replaced by "b" gives "ba". data must not lie in b, which is
   rewritten during the scan. */
int wtk_strbuf_replace(wtk_strbuf *b, const char *data, int len, const char *pat, int plen, const char *rep, int rlen) {
  wtk_strbuf_reset(b);
  for (int i = 0; i < len;) {
    if (plen > 0 && i + plen <= len && memcmp(data + i, pat, (size_t)plen) == 0) {
      if (wtk_strbuf_push(b, rep, rlen) != 0) return -1;
      i += plen;
    } else if (wtk_strbuf_push_c(b, data[i++]) != 0) {
      return -1;
    }
  }
  return 0;
}

int wtk_strbuf_push_no_ws(wtk_strbuf *b, const char *data, int len) {
  wtk_strbuf_reset(b);
  for (int i = 0; i < len; ++i)
    if (data[i] != ' ' && data[i] != '\t' && wtk_strbuf_push_c(b, data[i]) != 0) return -1;
  return 0;
}

/* A run of spaces and tabs becomes one space, and only between two single-byte characters; next to
   a multi-byte one it vanishes. "你 好 a  b" gives "你好a b". */
int wtk_strbuf_push_squeeze_ws(wtk_strbuf *b, const char *data, int len) {
  wtk_strbuf_reset(b);
  int pending = 0, prev_multi = 0;
  for (int i = 0; i < len;) {
    unsigned char c = (unsigned char)data[i];
    if (c == ' ' || c == '\t') {
      pending = 1;
      ++i;
      continue;
    }
    int n = wtk_utf8_bytes(c);
    if (n > len - i) n = len - i;
    int multi = n > 1;
    /* The space is written only when the next character arrives, so trailing blanks never appear;
       the pos test drops leading ones. */
    if (pending && b->pos > 0 && !multi && !prev_multi) wtk_strbuf_push_c(b, ' ');
    pending = 0;
    if (wtk_strbuf_push(b, data + i, n) != 0) return -1;
    prev_multi = multi;
    i += n;
  }
  return 0;
}

int wtk_strbuf_push_escape_quotes(wtk_strbuf *b, const char *data, int len) {
  wtk_strbuf_reset(b);
  for (int i = 0; i < len; ++i) {
    if ((data[i] == '"' || data[i] == '\'') && wtk_strbuf_push_c(b, '\\') != 0) return -1;
    if (wtk_strbuf_push_c(b, data[i]) != 0) return -1;
  }
  return 0;
}

/* The zero is pushed like any other byte, so it is part of the buffer's content, and a later push
   lands behind it. */
int wtk_strbuf_set_cstr(wtk_strbuf *b, const char *data, int len) {
  wtk_strbuf_reset(b);
  if (wtk_strbuf_push(b, data, len) != 0) return -1;
  return wtk_strbuf_push_c(b, 0);
}

/* Text that does not open with a quote is copied unchanged. Otherwise copying ends at the same
   kind of quote or at the end of the data, and anything after the closing quote is dropped. A
   backslash makes the next character literal. */
int wtk_strbuf_unquote(wtk_strbuf *b, const char *data, int len) {
  wtk_strbuf_reset(b);
  if (len <= 0 || (data[0] != '"' && data[0] != '\'')) return wtk_strbuf_push(b, data, len);
  char q = data[0];
  for (int i = 1; i < len && data[i] != q; ++i) {
    if (data[i] == '\\' && i + 1 < len) ++i;
    if (wtk_strbuf_push_c(b, data[i]) != 0) return -1;
  }
  return 0;
}

/* ---- debug prints ---- */

void wtk_print_chars(const char *data, int len) {
  for (int i = 0; i < len; ++i) printf("%c", data[i]);
  fflush(stdout);
}

void wtk_print_c_array(const char *data, int len) {
  printf("{");
  for (int i = 0; i < len; ++i) {
    if (i) printf(",");
    if (i && i % 32 == 0) printf("\n");
    printf("%#x", (unsigned char)data[i]);
  }
  printf("};\n");
  fflush(stdout);
}

void wtk_print_float(const char *func, int line, const float *v, int n) {
  printf("%s:%d:", func, line);
  printf("===================================\n");
  for (int i = 0; i < n; ++i) printf("v[%d]=%f\n", i, v[i]);
  fflush(stdout);
}

/* Bytes outside printable ASCII appear as \x codes. With newline set, a real line break follows
   each \x0a so that long text stays readable. */
void wtk_print_data_f(FILE *f, const char *data, int len, int newline) {
  fprintf(f, "(%d,", len);
  for (int i = 0; i < len; ++i) {
    unsigned char c = (unsigned char)data[i];
    if (c >= 0x20 && c < 0x7f)
      fputc(c, f);
    else
      fprintf(f, "\\x%02x", c);
    if (newline && c == '\n') fputc('\n', f);
  }
  fprintf(f, ")\n");
  fflush(f);
}

void wtk_print_data(const char *data, int len) { wtk_print_data_f(stdout, data, len, 0); }

void wtk_print_hex(const char *data, int len) {
  printf("(%d,", len);
  for (int i = 0; i < len; ++i) printf("\\x%02x", (unsigned char)data[i]);
  printf(")\n");
  fflush(stdout);
}

/* ---- files and folders ---- */

int wtk_mkdir(const char *path) {
  /* Any existing path counts as success, whether or not it is a folder. */
  if (access(path, F_OK) == 0) return 0;
  return mkdir(path, 0755) == 0 ? 0 : -1;
}

/* Creates each folder along the path, ending the buffer at one separator after another. With whole
   at 0 the last component is left alone: "a/b/c" creates a and a/b. Failure returns the errno
   value, or -1 when memory runs out, so callers should test for nonzero. */
int wtk_mkdir_p(const char *path, char sep, int whole) {
  size_t n = strlen(path);
  char *buf = wtk_malloc(n + 1);
  if (!buf) return -1;
  memcpy(buf, path, n + 1);
  /* Starting at 1 keeps a leading separator from yielding an empty folder name. */
  for (size_t i = 1; i <= n; ++i) {
    if (i < n && buf[i] != sep) continue;
    if (i == n && !whole) break;
    char keep = buf[i];
    buf[i] = 0;
    /* EEXIST is accepted because another process may create the folder between the two calls. */
    if (access(buf, F_OK) != 0 && mkdir(buf, 0755) != 0 && errno != EEXIST) {
      /* Saved at once, since the prints below may change errno. */
      int code = errno;
      fprintf(stderr, "wtk_mkdir_p: %s\n", strerror(code));
      printf("%d:[%s] create failed.\n", code, buf);
      fflush(stdout);
      wtk_free(buf);
      return code;
    }
    buf[i] = keep;
  }
  wtk_free(buf);
  return 0;
}

/* Leaves the stream at its start, whatever its position was before. Errors give 0, like an empty
   file. */
long wtk_file_size(FILE *f) {
  if (fseek(f, 0, SEEK_END) != 0) return 0;
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  return n < 0 ? 0 : n;
}

long wtk_file_size_path(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  long n = wtk_file_size(f);
  fclose(f);
  return n;
}

char *wtk_file_read_buf(const char *path, int *len) {
  FILE *f = fopen(path, "rb");
  if (!f) return NULL;
  long n = wtk_file_size(f);
  /* The bound keeps the length within an int. The extra byte holds the terminator, which len does
     not count. */
  char *buf = n < 0x7fffffff ? wtk_malloc((size_t)n + 1) : NULL;
  if (buf && fread(buf, 1, (size_t)n, f) != (size_t)n) {
    wtk_free(buf);
    buf = NULL;
  }
  fclose(f);
  if (!buf) return NULL;
  buf[n] = 0;
  if (len) *len = (int)n;
  return buf;
}

int wtk_file_write_all(FILE *f, const char *data, size_t len) {
  while (len > 0) {
    /* A short write is continued from where it stopped; only a stream in its error or end state
       makes the loop give up. */
    size_t w = fwrite(data, 1, len, f);
    data += w;
    len -= w;
    if (len && (feof(f) || ferror(f))) return -1;
  }
  return 0;
}

static int make_parents(const char *path) {
  const char *slash = strrchr(path, '/');
  /* A bare file name or a file directly under the root has no folder to create. */
  if (!slash || slash == path) return 0;
  char *dir = wtk_data_to_str(path, (int)(slash - path));
  if (!dir) return -1;
  int ret = wtk_mkdir_p(dir, '/', 1);
  wtk_free(dir);
  return ret;
}

FILE *wtk_file_open_p(const char *path, const char *mode) {
  if (make_parents(path) != 0) return NULL;
  return fopen(path, mode);
}

int wtk_file_write(const char *path, const char *data, int len) {
  FILE *f = wtk_file_open_p(path, "wb");
  if (!f) return -1;
  int ret = len > 0 ? wtk_file_write_all(f, data, (size_t)len) : 0;
  /* Buffered bytes may reach the disk only at fclose, so its result decides success too. The copy
     functions do the same. */
  if (fclose(f) != 0) ret = -1;
  return ret;
}

/* Tries path as given, then under each folder in order. The result is either path itself or buf's
   own storage, so it must be used before buf changes again. */
const char *wtk_file_find(const char *path, const char **folders, int n, wtk_strbuf *buf) {
  if (access(path, F_OK) == 0) return path;
  for (int i = 0; i < n; ++i) {
    wtk_strbuf_reset(buf);
    wtk_strbuf_push_texts(buf, folders[i], "/", path, (char *)NULL);
    if (wtk_strbuf_terminate(buf) == 0 && access(buf->data, F_OK) == 0) return buf->data;
  }
  return NULL;
}

int wtk_file_lines(const char *path) {
  wtk_source s;
  if (wtk_source_init_file(&s, path) != 0) return -1;
  int n = wtk_source_count_lines(&s);
  wtk_source_clean_file(&s);
  return n;
}

/* A negative limit copies up to the end of the input; otherwise exactly limit bytes are needed,
   and an earlier end gives -1. A limit of 2500 is read as 1024, 1024 and 452. */
static int copy_stream(FILE *from, FILE *to, long limit) {
  char buf[1024];
  while (limit != 0) {
    size_t want = limit < 0 || limit > (long)sizeof(buf) ? sizeof(buf) : (size_t)limit;
    size_t n = fread(buf, 1, want, from);
    if (n == 0) return limit < 0 ? 0 : -1;
    if (wtk_file_write_all(to, buf, n) != 0) return -1;
    if (limit > 0) limit -= (long)n;
  }
  return 0;
}

int wtk_file_copy(const char *from, const char *to, char sep) {
  (void)sep;
  FILE *in = fopen(from, "rb");
  if (!in) return -1;
  FILE *out = wtk_file_open_p(to, "wb");
  int ret = out ? copy_stream(in, out, -1) : -1;
  if (out && fclose(out) != 0) ret = -1;
  fclose(in);
  return ret;
}

/* Copies from the current position of from, which ends up moved forward. On failure the target may
   hold part of the data. */
int wtk_file_copy_n(FILE *from, const char *to, long n) {
  FILE *out = wtk_file_open_p(to, "wb");
  if (!out) return -1;
  int ret = copy_stream(from, out, n);
  if (fclose(out) != 0) ret = -1;
  return ret;
}

int wtk_file_write_text(const char *path, const char *text) {
  /* Opens directly, so unlike wtk_file_write the folder must already exist. */
  FILE *f = fopen(path, "w");
  if (!f) return -1;
  int ret = wtk_file_write_all(f, text, strlen(text));
  if (fclose(f) != 0) ret = -1;
  return ret;
}

/* Links to folders are not followed, so a walk always ends. */
int wtk_dir_walk(const char *folder, int (*f)(void *data, const char *path), void *data) {
  DIR *d = opendir(folder);
  if (!d) return -1;
  int ret = 0;
  for (struct dirent *e; ret == 0 && (e = readdir(d)) != NULL;) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    char *path = wtk_str_cat(folder, "/", e->d_name, (char *)NULL);
    if (!path) {
      ret = -1;
      break;
    }
    struct stat st;
    /* lstat describes a link itself, so a link to a folder reaches f like a file. */
    if (lstat(path, &st) == 0 && S_ISDIR(st.st_mode))
      ret = wtk_dir_walk(path, f, data);
    else if (f(data, path) != 0)
      ret = -1;
    /* path lives only for the call to f, which must copy it to keep it. */
    wtk_free(path);
  }
  closedir(d);
  return ret;
}

/* Without a separator the result is an empty string, whereas wtk_dirname2 returns NULL. Both hand
   back a new wtk_string. */
wtk_string *wtk_dirname(const char *path, char sep) {
  const char *p = strrchr(path, sep);
  return wtk_string_dup_data(path, p ? (int)(p - path) : 0);
}

wtk_string *wtk_dirname2(const char *data, int len, char sep) {
  for (int i = len - 1; i >= 0; --i)
    if (data[i] == sep) return wtk_string_dup_data(data, i);
  return NULL;
}

/* A view into data: the whole input when there is no separator, and an empty one when data ends
   with it. */
wtk_string wtk_basename(const char *data, int len, char sep) {
  wtk_string r = {(char *)data, len};
  for (int i = len - 1; i >= 0; --i)
    if (data[i] == sep) {
      wtk_string_set(&r, data + i + 1, len - i - 1);
      break;
    }
  return r;
}

/* Drops empty and "." components and lets ".." remove the component before it: "/a/./b/../c" gives
   "/a/c". Only the text is examined, not the file system, so links are not resolved. A relative
   path that cancels out leaves buf empty. */
int wtk_path_norm(const char *path, int len, wtk_strbuf *buf, char sep) {
  wtk_strbuf_reset(buf);
  int absolute = len > 0 && path[0] == sep;
  /* Components kept so far, as offsets into buf (at most one per two bytes of the path). */
  int stack_local[64], *stack = len / 2 + 1 <= 64 ? stack_local : wtk_malloc(sizeof(int) * (size_t)(len / 2 + 1));
  if (!stack) return -1;
  int depth = 0, ups = 0, ret = 0;
  for (int i = 0; i < len && ret == 0;) {
    while (i < len && path[i] == sep) ++i;
    int s = i;
    while (i < len && path[i] != sep) ++i;
    int n = i - s;
    if (n == 0 || (n == 1 && path[s] == '.')) continue;
    if (n == 2 && path[s] == '.' && path[s + 1] == '.') {
      /* ups counts the ".." entries kept at the bottom of the stack. Only a component above them
         can be removed, so "a/../../b" becomes "../b". */
      if (depth > ups) {
        buf->pos = stack[--depth];
        continue;
      }
      ++ups;
    }
    /* The offset is taken before the separator is pushed, so removing a component later removes
       its separator as well. */
    stack[depth++] = buf->pos;
    if ((buf->pos > 0 || absolute) && wtk_strbuf_push_c(buf, sep) != 0) ret = -1;
    if (wtk_strbuf_push(buf, path + s, n) != 0) ret = -1;
  }
  if (ret == 0 && buf->pos == 0 && absolute) ret = wtk_strbuf_push_c(buf, sep);
  if (stack != stack_local) wtk_free(stack);
  return ret;
}

char *wtk_wcs_to_mbs(const wchar_t *text, int *len) {
  /* A first call without a buffer measures the result. The conversion follows the current locale,
     and a character it cannot express gives NULL. */
  size_t n = wcstombs(NULL, text, 0);
  if (n == (size_t)-1) return NULL;
  char *out = wtk_malloc(n + 1);
  if (!out) return NULL;
  wcstombs(out, text, n + 1);
  if (len) *len = (int)n;
  return out;
}

void wtk_msleep(int ms) {
  struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
  /* nanosleep stores the remaining time back in ts, so a signal does not shorten the total wait.
     Other errors, such as a negative ms, end it at once. */
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

/* ---- clocks and stamps ---- */

double wtk_time_get_ms(void) {
  struct timespec ts;
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0;
  return (double)ts.tv_sec * 1000.0 + (double)(ts.tv_nsec / 1000000);
}

double wtk_time_get_ms2(void) {
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

int wtk_version(char *buf, int size) {
  static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const char *date = __DATE__; /* "Mmm dd yyyy" */
  int month = 1;
  for (int i = 0; i < 12; ++i)
    if (memcmp(months + 3 * i, date, 3) == 0) month = i + 1;
  /* The day is padded with a space when below 10, which atoi skips. */
  int day = atoi(date + 4), year = atoi(date + 7);
  return snprintf(buf, (size_t)size, "%d.%d.%d.%s", year, month, day, __TIME__);
}

/* fmt must take six ints and then one double. On failure buf is left as an empty string. The
   return value is snprintf's, so size or more means the text was cut. */
static int time_text(char *buf, int size, const char *fmt, int ms_decimals) {
  double ms = wtk_time_get_ms();
  time_t t = (time_t)(ms / 1000);
  struct tm tm;
  if (size > 0) buf[0] = 0;
  if (ms == 0 || !localtime_r(&t, &tm)) return -1;
  (void)ms_decimals;
  /* The decimal sign of a printed double depends on the locale, so the formatting stays between
     these two calls, and the value returned here must be handed back afterwards. */
  locale_t previous = snl_c_numbers_begin();
  int n = snprintf(buf, (size_t)size, fmt, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                   tm.tm_sec, ms);
  snl_c_numbers_end(previous);
  return n;
}

int wtk_time_str(char *buf, int size) { return time_text(buf, size, "%04d-%02d-%02d-%02d:%02d:%02d.%.0f", 0); }
int wtk_time_str2(char *buf, int size) { return time_text(buf, size, "%04d%02d%02d-%02d%02d%02d.%.3f", 3); }

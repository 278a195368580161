/* Byte sources over files, memory and archive items; token, number and line readers; loaders. */
#ifndef SONALO_NATIVE_TOOLKIT_WTK_SOURCE_H
#define SONALO_NATIVE_TOOLKIT_WTK_SOURCE_H

#include <stdio.h>

#include "wtk_str.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct wtk_source wtk_source;
struct wtk_source {
  int (*get)(void *data);
  int (*unget)(void *data, int c);
  int (*read_buf)(void *data, char *buf, int n);
  int (*read_str)(void *data, wtk_strbuf *buf);
  wtk_string *(*get_data)(void *data);
  void *data;
  unsigned swap : 1;
};

typedef int (*wtk_source_read_f)(void *target, wtk_source *src);
typedef int (*wtk_source_load_f)(void *hook, void *target, wtk_source_read_f read, const char *name);

typedef struct {
  void *hook;
  wtk_source_load_f load;
} wtk_source_loader;

/* Share state of a resource object that shared resources can fill: own data, being replaced,
   using shared data (which cleaning never frees). An object not in state 0 is not replaced again. */
enum { WTK_SHARE_OWN = 0, WTK_SHARE_REPLACING = 1, WTK_SHARE_USED = 2 };

void wtk_source_init(wtk_source *s);
int wtk_source_init_file(wtk_source *s, const char *path);
void wtk_source_clean_file(wtk_source *s);
int wtk_source_init_file2(wtk_source *s, const char *path);
void wtk_source_clean_file2(wtk_source *s);
int wtk_source_init_str(wtk_source *s, const char *data, int len);
void wtk_source_reset_str(wtk_source *s, const char *data, int len);
void wtk_source_clean_str(wtk_source *s);

#define wtk_source_get(s) ((s)->get((s)->data))
#define wtk_source_unget(s, c) ((s)->unget((s)->data, (c)))

int wtk_source_peek(wtk_source *s);
int wtk_source_fill(wtk_source *s, char *buf, int n);
int wtk_source_skip_sp(wtk_source *s, int *nl);
int wtk_source_read_string(wtk_source *s, wtk_strbuf *buf);
int wtk_source_read_int(wtk_source *s, int *out, int n, int bin);
int wtk_source_read_short(wtk_source *s, short *out, int n, int bin);
int wtk_source_read_float(wtk_source *s, float *out, int n, int bin);
int wtk_source_read_double(wtk_source *s, double *out, int n);
int wtk_source_read_line(wtk_source *s, wtk_strbuf *buf);
int wtk_source_read_line2(wtk_source *s, wtk_strbuf *buf, int *eof);
int wtk_source_read_line3(wtk_source *s, wtk_strbuf *buf);
int wtk_source_read_all(wtk_source *s, wtk_strbuf *buf);
wtk_string *wtk_source_read_all_string(wtk_source *s);
int wtk_source_seek_to(wtk_source *s, const char *pat, int len);
int wtk_source_read_to(wtk_source *s, const char *pat, int len, wtk_strbuf *buf);
/* The text number reader over a byte range: 0 and the value, or -1. */
int wtk_text_to_double(const char *data, int len, double *out, int *consumed);

int wtk_file_write_float(FILE *f, float *v, int n, int bin, int swap);
void wtk_swap_short(char *p);
void wtk_swap_int(char *p);

int wtk_source_load_file(void *target, wtk_source_read_f read, const char *path);
int wtk_source_load_file_v(void *hook, void *target, wtk_source_read_f read, const char *path);
int wtk_source_loader_load(wtk_source_loader *l, void *target, wtk_source_read_f read, const char *name);
int wtk_source_loader_get_lines(wtk_source_loader *l, const char *name);
/* Non-empty lines of a source up to its end. */
int wtk_source_count_lines(wtk_source *s);

#ifdef __cplusplus
}
#endif

#endif

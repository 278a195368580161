/* Text encodings, numbers, byte strings, debug prints, files, folders and clocks. */
#ifndef SONALO_NATIVE_TOOLKIT_WTK_UTIL_H
#define SONALO_NATIVE_TOOLKIT_WTK_UTIL_H

#include <stdio.h>

#include "snl_util.h"
#include "wtk_container.h"
#include "wtk_str.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Code page names of wtk_str_cp_convert. */
#define WTK_CP_UTF8 "UTF-8"
#define WTK_CP_ANSI SNL_ANSI_CODEPAGE

int wtk_utf8_bytes(unsigned char c);
int wtk_utf8_check(const char *data, int len);
int wtk_utf8_len(const char *data, int len);
void wtk_utf8_lower(char *data, int len);
int wtk_utf8_encode(unsigned v, char *out); /* bytes written; 0 above 0xFFFF */
unsigned wtk_utf8_decode(const char *data, int len);
int utf8_strip_non_ascii(const char *text, int len, char *out, int *out_len);
int wtk_utf8_norm_punc(const char *text, int len, char *out, int *out_len, int strip);
int wtk_gbk_check(const char *data, int len);
void wtk_gbk_half_width(const char *data, int len, wtk_strbuf *out);
/* New NUL-terminated text (free with wtk_free), or NULL: never a partial text. */
char *wtk_str_cp_convert(const char *text, const char *from, const char *to);

long long wtk_str_atoi(const char *data, int len);
double wtk_str_atof(const char *data, int len);
int wtk_chn_digit_value(const char *data, int len, int *bytes);
int wtk_chn_single_digit(const char *data, int len, int *bytes);
long long wtk_chnstr_atoi(const char *data, int len, int *rest);
long long wtk_str_atoi2(const char *data, int len); /* ASCII or Chinese numerals by the first character */
int wtk_str_digits_to_chn(wtk_strbuf *buf, const char *data, int len, int append);
int wtk_str_replace_digits(wtk_strbuf *buf, const char *data, int len);
int wtk_itochn(wtk_strbuf *buf, long long n);
int wtk_str_is_digits(const char *data, int len);
int wtk_leading_digit(int n, int *digit);
int wtk_hex_value(int c);
unsigned wtk_hash_text(const char *text, int nslot);
unsigned wtk_hash_data(const char *data, int len, int nslot);
char *wtk_itoa(int v);

char *wtk_str_dup(const char *text);
char *wtk_data_dup(const char *data, int len, int size);
char *wtk_data_to_str(const char *data, int len);
char *wtk_string_to_str(const wtk_string *s);
char *wtk_str_cat(const char *first, ...);
int wtk_str_find(const char *data, int len, const char *pat, int plen);
const char *wtk_str_find_end(const char *text, const char *pat, int plen);
int wtk_str_chr(const char *data, int len, char c);
int wtk_str_count(const char *data, int len, char c);
int wtk_string_in(const wtk_string *s, const wtk_string *list, int n);
typedef int (*wtk_str_piece_f)(void *data, const char *piece, int len, int index);
int wtk_str_split(const char *text, int len, char sep, wtk_str_piece_f f, void *data);
int wtk_str_split2(const char *text, int len, int (*is_sep)(int c), wtk_str_piece_f f, void *data);
typedef int (*wtk_str_list_f)(void *data, wtk_string *key, wtk_string *value);
int wtk_str_parse_list(const char *text, int len, wtk_str_list_f f, void *data, int *consumed);
wtk_string wtk_phone_centre(const char *name, int len);
void wtk_string_trim(wtk_string *s);
int wtk_strbuf_push_zeros(wtk_strbuf *b, int n);
int wtk_strbuf_replace(wtk_strbuf *b, const char *data, int len, const char *pat, int plen, const char *rep, int rlen);
int wtk_strbuf_push_no_ws(wtk_strbuf *b, const char *data, int len);
int wtk_strbuf_push_squeeze_ws(wtk_strbuf *b, const char *data, int len);
int wtk_strbuf_push_escape_quotes(wtk_strbuf *b, const char *data, int len);
int wtk_strbuf_set_cstr(wtk_strbuf *b, const char *data, int len);
int wtk_strbuf_unquote(wtk_strbuf *b, const char *data, int len);

void wtk_print_chars(const char *data, int len);
void wtk_print_c_array(const char *data, int len);
void wtk_print_float(const char *func, int line, const float *v, int n);
void wtk_print_data_f(FILE *f, const char *data, int len, int newline);
void wtk_print_data(const char *data, int len);
void wtk_print_hex(const char *data, int len);

int wtk_mkdir(const char *path);
int wtk_mkdir_p(const char *path, char sep, int whole);
char *wtk_file_read_buf(const char *path, int *len);
long wtk_file_size(FILE *f);
long wtk_file_size_path(const char *path);
int wtk_file_write_all(FILE *f, const char *data, size_t len);
int wtk_file_write(const char *path, const char *data, int len);
FILE *wtk_file_open_p(const char *path, const char *mode);
const char *wtk_file_find(const char *path, const char **folders, int n, wtk_strbuf *buf);
int wtk_file_lines(const char *path);
int wtk_file_copy(const char *from, const char *to, char sep);
int wtk_file_copy_n(FILE *from, const char *to, long n);
int wtk_file_write_text(const char *path, const char *text);
int wtk_dir_walk(const char *folder, int (*f)(void *data, const char *path), void *data);
wtk_string *wtk_dirname(const char *path, char sep);
wtk_string *wtk_dirname2(const char *data, int len, char sep);
wtk_string wtk_basename(const char *data, int len, char sep);
int wtk_path_norm(const char *path, int len, wtk_strbuf *buf, char sep);
char *wtk_wcs_to_mbs(const wchar_t *text, int *len);
void wtk_msleep(int ms);

double wtk_time_get_ms(void);
double wtk_time_get_ms2(void);
int wtk_version(char *buf, int size);
int wtk_time_str(char *buf, int size);
int wtk_time_str2(char *buf, int size);

#ifdef __cplusplus
}
#endif

#endif

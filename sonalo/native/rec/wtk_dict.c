/*
 * Keeps words, their pronunciations and phones in two hash tables, with the records allocated on
 * one heap that is freed or reset as a whole. Loading reads a line as a word and its alternatives,
 * takes the word's name from the label table and hands the rest to the parser, which splits it
 * into phones and appends a pronunciation together with its source text. Phones are created on
 * first use. The built-in entries are made at creation and again after a reset, so pointers
 * obtained before a reset must not be kept.
 */
#include "wtk_dict.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "wtk_cfg.h"

/* Used by wtk_dict_phones_check alone; the phone table itself takes any name. "sil", "sp" and
   "fil" are not in the set, so a pronunciation using them fails that check. */
const char *wtk_dict_phone_set[48] = {"aa", "ae", "ah", "ao", "ar", "aw", "ax", "ay", "b",  "ch", "d",  "dh",
                                      "dr", "dz", "eh", "er", "ey", "f",  "g",  "hh", "ih", "ir", "iy", "jh",
                                      "k",  "l",  "m",  "n",  "ng", "oo", "ow", "oy", "p",  "r",  "s",  "sh",
                                      "t",  "th", "tr", "ts", "uh", "ur", "uw", "v",  "w",  "y",  "z",  "zh"};

static wtk_string *dup_name(wtk_dict *d, const char *data, int len) { return wtk_heap_dup_string(d->heap, data, len); }

/* A phone starts with kind 0 from the zeroed record, so the kind has to be set after the look-up. */
static wtk_dict_phone *builtin_phone(wtk_dict *d, const char *name, int kind) {
  wtk_dict_phone *p = wtk_dict_get_phone(d, dup_name(d, name, (int)strlen(name)), 1);
  if (p) p->kind = kind;
  return p;
}

/* Expects empty tables, since it sets the counters to zero before adding the entries. */
static int add_builtins(wtk_dict *d) {
  d->npron = d->nword = d->nphone = 0;
  d->null_word = wtk_dict_get_word_str(d, "!NULL", 5, 1);
  if (!d->null_word) return -1;
  /* No phones, and probability 1, whose logarithm is 0. */
  d->null_pron = wtk_dict_add_pron(d->heap, d, d->null_word, NULL, NULL, 0, 1);
  if (!d->null_pron || !wtk_dict_get_word_str(d, "!SUBLATID", 9, 1)) return -1;
  if (!builtin_phone(d, "sil", 1) || !builtin_phone(d, "sp", 2) || !builtin_phone(d, "fil", 1)) return -1;
  if (d->use_sent) {
    static const char *words[] = {"!SENT_START", "!SENT_END", "siltrue", "silfalse"};
    for (int i = 0; i < 4; ++i) {
      wtk_dict_word *w = wtk_dict_get_word_str(d, words[i], (int)strlen(words[i]), 1);
      wtk_string *sil = dup_name(d, "sil", 3);
      /* -1 lies outside the range of probabilities, and log_prob turns it into 0: no cost. */
      if (!w || !sil || !wtk_dict_add_pron(d->heap, d, w, NULL, &sil, 1, -1)) return -1;
    }
  }
  return 0;
}

wtk_dict *wtk_dict_new(wtk_label *label, int use_sent) {
  wtk_dict *d = wtk_calloc(1, sizeof(*d));
  if (!d) return NULL;
  d->label = label;
  /* The field is one bit wide, so a caller's 2 would be stored as 0 without this. */
  d->use_sent = use_sent ? 1 : 0;
  d->heap = wtk_heap_new(4096);
  d->phone_hash = wtk_str_hash_new(257);
  d->word_hash = wtk_str_hash_new(257);
  if (!d->heap || !d->phone_hash || !d->word_hash || add_builtins(d) != 0) {
    wtk_dict_delete(d);
    return NULL;
  }
  return d;
}

/* Also clears up after a failed wtk_dict_new, hence the test of each part. The label table is not
   deleted here; it stays with the caller. */
int wtk_dict_delete(wtk_dict *d) {
  if (!d) return 0;
  if (d->phone_hash) wtk_str_hash_delete(d->phone_hash);
  if (d->word_hash) wtk_str_hash_delete(d->word_hash);
  if (d->heap) wtk_heap_delete(d->heap);
  wtk_free(d);
  return 0;
}

int wtk_dict_reset(wtk_dict *d) {
  wtk_heap_reset(d->heap);
  wtk_str_hash_reset(d->phone_hash);
  wtk_str_hash_reset(d->word_hash);
  return add_builtins(d);
}

/* Takes a null name so that a failed copy can be passed straight in. The word is counted once the
   hash has accepted it. */
static wtk_dict_word *new_word(wtk_dict *d, wtk_string *name) {
  if (!name) return NULL;
  wtk_dict_word *w = wtk_heap_zalloc(d->heap, sizeof(*w));
  if (!w) return NULL;
  w->name = name;
  if (wtk_str_hash_add(d->word_hash, name->data, name->len, w) != 0) return NULL;
  ++d->nword;
  return w;
}

/* A new word keeps the given name pointer, so the string must live as long as the word. */
wtk_dict_word *wtk_dict_get_word(wtk_dict *d, wtk_string *name, int insert) {
  wtk_dict_word *w = wtk_str_hash_find(d->word_hash, name->data, name->len);
  return w || !insert ? w : new_word(d, name);
}

/* The name is copied after a miss alone, so looking up a known word takes no heap. */
wtk_dict_word *wtk_dict_get_word_str(wtk_dict *d, const char *data, int len, int insert) {
  wtk_dict_word *w = wtk_str_hash_find(d->word_hash, data, len);
  return w || !insert ? w : new_word(d, dup_name(d, data, len));
}

wtk_dict_word *wtk_dict_find_word(wtk_dict *d, const char *data, int len) { return wtk_str_hash_find(d->word_hash, data, len); }

/* Unlinks the name; the record stays on the heap, so pointers to the word hold until the heap is
   reset. */
int wtk_dict_remove_word(wtk_dict *d, const char *data, int len) {
  if (!wtk_str_hash_remove(d->word_hash, data, len)) return -1;
  --d->nword;
  return 0;
}

/* As with words, a new phone keeps the caller's name string. A null name, such as a failed copy,
   gives null. */
wtk_dict_phone *wtk_dict_get_phone(wtk_dict *d, wtk_string *name, int insert) {
  if (!name) return NULL;
  wtk_dict_phone *p = wtk_str_hash_find(d->phone_hash, name->data, name->len);
  if (p || !insert) return p;
  p = wtk_heap_zalloc(d->heap, sizeof(*p));
  if (!p) return NULL;
  p->name = name;
  if (wtk_str_hash_add(d->phone_hash, name->data, name->len, p) != 0) return NULL;
  ++d->nphone;
  return p;
}

/* 0.5 gives about -0.69. From 0 up to 1e-6 the result is a flat -1e10 in place of minus infinity,
   and a value outside 0 to 1 gives 0, which callers use as "no probability given". */
static float log_prob(float p) {
  if (p >= 1e-6f && p <= 1) return logf(p);
  if (p >= 0 && p < 1e-6f) return -1e10f;
  return 0;
}

/* Links the pronunciation as the last step, so a failed allocation or phone leaves the word's list
   as it was. */
wtk_dict_pron *wtk_dict_add_pron(wtk_heap *heap, wtk_dict *d, wtk_dict_word *w, wtk_string *outsym, wtk_string **phones,
                                 int n, float prob) {
  wtk_dict_pron *p = wtk_heap_zalloc(heap, sizeof(*p));
  if (!p) return NULL;
  p->word = w;
  p->nphones = n;
  if (n > 0) {
    p->phones = wtk_heap_malloc(heap, sizeof(*p->phones) * (size_t)n);
    if (!p->phones) return NULL;
    for (int i = 0; i < n; ++i)
      if (!(p->phones[i] = wtk_dict_get_phone(d, phones[i], 1))) return NULL;
  }
  p->outsym = outsym ? outsym : w->name;
  p->prob = log_prob(prob);
  /* Walking the address of the link makes an empty list no special case, and appending keeps the
     order of the source. */
  wtk_dict_pron **tail = &w->pron_list;
  while (*tail) tail = &(*tail)->next;
  *tail = p;
  p->index = ++w->npron;
  /* Pronunciations built on another heap are not part of the dictionary's total. */
  if (heap == d->heap) ++d->npron;
  return p;
}

/* State of one parse: tok gathers the characters of the current phone, phones and n the current
   alternative. */
typedef struct {
  wtk_heap *heap;
  wtk_dict *dict;
  wtk_dict_word *word;
  wtk_strbuf *tok;
  wtk_string *phones[WTK_DICT_MAX_PHONES];
  int n;
  int overflow;
} pron_parser;

/* An empty token adds nothing, so runs of blanks are harmless. Phone 257 sets the overflow flag
   rather than being stored, and end_pron then refuses the whole alternative. */
static int end_token(pron_parser *p) {
  if (p->tok->pos == 0) return 0;
  if (p->n >= WTK_DICT_MAX_PHONES) {
    p->overflow = 1;
  } else if (!(p->phones[p->n++] = wtk_heap_dup_string(p->heap, p->tok->data, p->tok->pos))) {
    return -1;
  }
  wtk_strbuf_reset(p->tok);
  return 0;
}

/* An empty alternative is skipped, so "a||b" gives two. A refused one returns 0, which lets the
   parse go on with the next. */
static int end_pron(pron_parser *p, const char *text, int len) {
  int ret = 0;
  if (p->overflow) {
    wtk_debug("pronunciation of %.*s longer than %d phones refused.\n", p->word->name->len, p->word->name->data,
              WTK_DICT_MAX_PHONES);
  } else if (p->n > 0) {
    /* The text is made before the pronunciation is linked, so the two lists grow in step;
       wtk_dict_word_remove_invalid_phones walks them side by side. */
    wtk_dict_text *t = wtk_heap_zalloc(p->heap, sizeof(*t));
    if (!t || wtk_heap_fill_string(p->heap, &t->text, text, len) != 0 ||
        !wtk_dict_add_pron(p->heap, p->dict, p->word, NULL, p->phones, p->n, -1)) {
      ret = -1;
    } else {
      wtk_dict_text **tail = &p->word->texts;
      while (*tail) tail = &(*tail)->next;
      *tail = t;
    }
  }
  /* Cleared on each path, so the next alternative starts empty. */
  p->n = 0;
  p->overflow = 0;
  return ret;
}

/* "k ae t|k ah t" adds two pronunciations of three phones, with the texts "k ae t" and "k ah t".
   Commas, hyphens and apostrophes are dropped without ending a phone: "k-ae" becomes the one phone
   "kae". */
wtk_dict_word *wtk_dict_parse_prons(wtk_heap *heap, wtk_dict *d, wtk_dict_word *w, const char *text, int len) {
  pron_parser p = {heap, d, w, wtk_strbuf_new(16, 1), {0}, 0, 0};
  if (!p.tok) return NULL;
  int start = 0, ret = 0;
  for (int i = 0; i < len && ret == 0; ++i) {
    char c = text[i];
    if (c == ' ' || c == '\t') {
      ret = end_token(&p);
    } else if (c == '|') {
      ret = end_token(&p);
      if (ret == 0) ret = end_pron(&p, text + start, i - start);
      start = i + 1;
    } else if (c != ',' && c != '-' && c != '\'') {
      ret = wtk_strbuf_push_c(p.tok, c);
    }
    /* The last alternative has no "|" after it, so the final character closes it. If that
       character is itself "|", the alternative is empty and nothing is added. */
    if (i == len - 1 && ret == 0) {
      ret = end_token(&p);
      if (ret == 0) ret = end_pron(&p, text + start, len - start);
    }
  }
  wtk_strbuf_delete(p.tok);
  return w;
}

wtk_dict_word *wtk_dict_add_prons(wtk_dict *d, wtk_dict_word *w, const char *text, int len) {
  return wtk_dict_parse_prons(d->heap, d, w, text, len);
}

wtk_dict_word *wtk_dict_copy_word(wtk_dict *d, const wtk_dict_word *base, const char *data, int len) {
  wtk_dict_word *word = wtk_dict_get_word_str(d, data, len, 1);
  if (!word || word->pron_list) return word;
  wtk_string *phones[WTK_DICT_MAX_PHONES];
  for (const wtk_dict_pron *p = base->pron_list; p; p = p->next) {
    const int n = p->nphones < WTK_DICT_MAX_PHONES ? p->nphones : WTK_DICT_MAX_PHONES;
    /* The phones are looked up again by name, so the copy refers to this dictionary's phone
       records. */
    for (int i = 0; i < n; ++i) phones[i] = p->phones[i]->name;
    wtk_dict_pron *c = wtk_dict_add_pron(d->heap, d, word, NULL, phones, n, 1);
    if (!c) return NULL;
    /* base holds a logarithm already; passing it to wtk_dict_add_pron would take the logarithm
       twice, so it is set afterwards. */
    c->prob = p->prob;
  }
  /* Both words point at the same text nodes; nothing is copied. */
  word->texts = base->texts;
  return word;
}

/* Gives a word with five alternatives of one phone each. Being taken out of the hash, it is
   reachable through the returned pointer and not by name. */
wtk_dict_word *wtk_dict_add_fake_word(wtk_dict *d, const char *data, int len) {
  static const char *phones[] = {"s", "ax", "t", "n", "ih"};
  wtk_dict_word *w = wtk_dict_get_word_str(d, data, len, 1);
  if (!w) return NULL;
  wtk_dict_remove_word(d, data, len);
  for (int i = 0; i < 5; ++i) {
    wtk_string *ph = dup_name(d, phones[i], (int)strlen(phones[i]));
    if (!ph || !wtk_dict_add_pron(d->heap, d, w, w->name, &ph, 1, -1)) return NULL;
  }
  return w;
}

int wtk_dict_load(void *dict, wtk_source *s) {
  wtk_dict *d = dict;
  wtk_strbuf *word = wtk_strbuf_new(64, 1), *line = wtk_strbuf_new(256, 1);
  int ret = word && line ? 0 : -1;
  while (ret == 0) {
    int nl, eof;
    if ((ret = wtk_source_skip_sp(s, &nl)) != 0 || nl) break;
    if ((ret = wtk_source_read_string(s, word)) != 0) break;
    if ((ret = wtk_source_skip_sp(s, NULL)) != 0) break;
    if ((ret = wtk_source_read_line2(s, line, &eof)) != 0) break;
    /* The word's name is the label table's string, not a copy, so the label table has to outlive
       the dictionary's words. */
    wtk_name *name = wtk_label_find(d->label, word->data, word->pos, 1);
    wtk_dict_word *w = name ? wtk_dict_get_word(d, name->name, 1) : NULL;
    if (!w || !wtk_dict_add_prons(d, w, line->data, line->pos)) ret = -1;
    /* Tested after the line is stored, so a last line that runs into the end of the input still
       counts. */
    if (eof) break;
  }
  wtk_strbuf_delete(word);
  wtk_strbuf_delete(line);
  return ret;
}

/* Stops at the first phone outside the set; a pronunciation without phones passes. */
int wtk_dict_phones_check(wtk_dict_pron *pron) {
  if (!pron) {
    wtk_debug("Input pron field null");
    return -1;
  }
  for (int i = 0; i < pron->nphones; ++i) {
    wtk_string *ph = pron->phones[i]->name;
    int found = 0;
    for (int j = 0; j < 48 && !found; ++j) found = wtk_string_cmp(ph, wtk_dict_phone_set[j], (int)strlen(wtk_dict_phone_set[j])) == 0;
    if (!found) {
      wtk_debug("check word's phones invalid:%.*s[%.*s]\n", pron->word->name->len, pron->word->name->data, ph->len, ph->data);
      return -1;
    }
  }
  return 0;
}

int wtk_dict_word_remove_invalid_phones(wtk_dict_word *w) {
  /* Both cursors are addresses of links, so removing the first entry works like any other; the two
     must advance or unlink together. */
  wtk_dict_pron **pp = &w->pron_list;
  wtk_dict_text **tp = &w->texts;
  int kept = 0;
  while (*pp && *tp) {
    if (wtk_dict_phones_check(*pp) != 0) {
      *pp = (*pp)->next;
      *tp = (*tp)->next;
      --w->npron;
    } else {
      pp = &(*pp)->next;
      tp = &(*tp)->next;
      ++kept;
    }
  }
  /* Success needs a survivor and both lists ending together. Three pronunciations with one bad
     leave kept = npron = 2 and give 0; if all three are bad, npron is 0 and the result is -1. */
  if (kept == w->npron && w->npron > 0 && !*pp && !*tp) return 0;
  wtk_dict_word_print(w);
  wtk_debug("npron=%d/%d wrong\n", kept, w->npron);
  return -1;
}

void wtk_dict_print(wtk_dict *d) {
  printf("nword:\t%d\n", d->nword);
  printf("npron:\t%d\n", d->npron);
  printf("nphone:\t%d\n", d->nphone);
  fflush(stdout);
}

static void print_pron(FILE *f, wtk_dict_pron *p) {
  fprintf(f, "pron: %.*s\n", p->outsym->len, p->outsym->data);
  for (int i = 0; i < p->nphones; ++i) fprintf(f, "\tp[%d]=%.*s\n", i, p->phones[i]->name->len, p->phones[i]->name->data);
}

static void print_word(FILE *f, wtk_dict_word *w) {
  fprintf(f, "========= wrd=(%.*s:%d) =========\n", w->name->len, w->name->data, w->npron);
  for (wtk_dict_pron *p = w->pron_list; p; p = p->next) print_pron(f, p);
}

void wtk_dict_pron_print(wtk_dict_pron *p) {
  print_pron(stdout, p);
  fflush(stdout);
}

void wtk_dict_word_print(wtk_dict_word *w) {
  printf("%s:%d:", __func__, __LINE__);
  print_word(stdout, w);
  fflush(stdout);
}

/* Appends, so calls for several words gather in one file. A word whose first pronunciation has no
   phones is left out, and a path that can't be opened is passed over silently. */
void wtk_dict_word_print_file(wtk_dict_word *w, const char *path) {
  if (!w->pron_list || w->pron_list->nphones == 0) return;
  FILE *f = fopen(path, "a");
  if (!f) return;
  print_word(f, w);
  fclose(f);
}

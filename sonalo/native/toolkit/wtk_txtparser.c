/*
 * Splits marked-up text into word records with punctuation, stress, tone, sense and liaison marks,
 * and builds a "(sil ... sil)" line in p->out. The text is normalised, then fed to one of three
 * state machines: English by byte, English by UTF-8 character (use_utf8), or Chinese by character.
 * State 0 is between words, 1 inside a word, 2 after a joiner in English, and 3 upwards inside a
 * "(...)" group. The machines share p->state, p->cur and the scratch buffers. Call
 * wtk_txtparser_reset between texts, since neither parse entry clears the word lists, the state or
 * p->out.
 */
#include "wtk_txtparser.h"

#include <stdio.h>
#include <string.h>

#include "wtk_util.h"

#define TXTP_HEAP_BLOCK 4096
#define TXTP_LIST_SLOTS 1024

static const wtk_cfg_key kKeys[] = {
    WTK_CFG_KEY(wtk_txtparser_cfg, use_chn_tone, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_txtparser_cfg, def_chn_tone, WTK_KEY_INT, "0"),
    WTK_CFG_KEY(wtk_txtparser_cfg, extchar, WTK_KEY_STR, ":.'-@_"),
    WTK_CFG_KEY(wtk_txtparser_cfg, schar, WTK_KEY_STR, ":.'!-_"),
    WTK_CFG_KEY(wtk_txtparser_cfg, inchar, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_txtparser_cfg, sep, WTK_KEY_STR, "#,;?!\""),
    WTK_CFG_KEY(wtk_txtparser_cfg, note, WTK_KEY_STR, "stgc"),
    WTK_CFG_KEY(wtk_txtparser_cfg, abbrev_dict_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_txtparser_cfg, use_utf8, WTK_KEY_SWITCH, "0"),
};

static const char *kBuiltinAbbrevs[] = {"co.", "dr.", "inc.", "mr.", "mrs.", "r.", "v.", "no."};

int wtk_txtparser_cfg_init(wtk_txtparser_cfg *cfg) {
  /* Zeroing first leaves abbrevs NULL and share at WTK_SHARE_OWN, which the update and clean
     functions rely on. */
  memset(cfg, 0, sizeof(*cfg));
  wtk_cfg_keys_init(cfg, kKeys, (int)(sizeof(kKeys) / sizeof(kKeys[0])));
  return 0;
}

int wtk_txtparser_cfg_update_local(wtk_txtparser_cfg *cfg, wtk_cfg_section *section) {
  wtk_cfg_keys_update(cfg, kKeys, (int)(sizeof(kKeys) / sizeof(kKeys[0])), section);
  return 0;
}

/* A failed add leaves a partly filled table on cfg, so the caller has to clean cfg after -1. */
static int builtin_abbrevs(wtk_txtparser_cfg *cfg) {
  cfg->abbrevs = wtk_str_hash_new(13);
  if (!cfg->abbrevs) return -1;
  for (size_t i = 0; i < sizeof(kBuiltinAbbrevs) / sizeof(kBuiltinAbbrevs[0]); ++i)
    if (wtk_str_hash_add(cfg->abbrevs, kBuiltinAbbrevs[i], (int)strlen(kBuiltinAbbrevs[i]), (void *)kBuiltinAbbrevs[i]) != 0)
      return -1;
  return 0;
}

/* Reads the whole source, then takes each run of non-blank bytes as one entry, so a line may hold
   several. finish_word looks words up lower-cased and with their final dot, so an entry has to be
   written like "mr." to match. */
int wtk_txtparser_cfg_load_abbrev(void *target, wtk_source *s) {
  wtk_txtparser_cfg *cfg = target;
  wtk_strbuf *all = wtk_strbuf_new(1024, 1);
  if (!all || wtk_source_read_all(s, all) != 0) {
    if (all) wtk_strbuf_delete(all);
    return -1;
  }
  /* Counts the non-empty lines only to size the table: 3 lines give 7 slots. */
  int lines = 0;
  for (int i = 0, at_start = 1; i < all->pos; ++i) {
    if (at_start && all->data[i] != '\n' && all->data[i] != '\r') ++lines;
    at_start = all->data[i] == '\n';
  }
  cfg->abbrevs = wtk_str_hash_new(2 * lines + 1);
  int ret = cfg->abbrevs ? 0 : -1;
  for (int i = 0; i < all->pos && ret == 0;) {
    while (i < all->pos && (all->data[i] == ' ' || all->data[i] == '\t' || all->data[i] == '\r' || all->data[i] == '\n'))
      ++i;
    int start = i;
    while (i < all->pos && !(all->data[i] == ' ' || all->data[i] == '\t' || all->data[i] == '\r' || all->data[i] == '\n'))
      ++i;
    /* cfg serves merely as a non-null value for the entry; only the presence of the key matters. */
    if (i > start && wtk_str_hash_add2(cfg->abbrevs, all->data + start, i - start, cfg) != 0) ret = -1;
  }
  wtk_strbuf_delete(all);
  return ret;
}

/* Leaves a table that is already there alone. Otherwise it tries the dictionary and falls back to
   the built-in list, so a dictionary that fails to load is not reported as an error. */
int wtk_txtparser_cfg_update(wtk_txtparser_cfg *cfg, wtk_source_loader *loader) {
  if (cfg->abbrevs) return 0;
  if (loader && cfg->abbrev_dict_fn &&
      wtk_source_loader_load(loader, cfg, wtk_txtparser_cfg_load_abbrev, cfg->abbrev_dict_fn) == 0)
    return 0;
  /* A load that failed midway may have left a partial table; it is dropped so that the built-in
     list starts from an empty one. */
  if (cfg->abbrevs) {
    wtk_str_hash_delete(cfg->abbrevs);
    cfg->abbrevs = NULL;
  }
  return builtin_abbrevs(cfg);
}

int wtk_txtparser_cfg_clean(wtk_txtparser_cfg *cfg) {
  /* A table marked WTK_SHARE_USED belongs to someone else and is only forgotten here, not freed. */
  if (cfg->abbrevs && cfg->share != WTK_SHARE_USED) wtk_str_hash_delete(cfg->abbrevs);
  cfg->abbrevs = NULL;
  cfg->share = WTK_SHARE_OWN;
  return 0;
}

/* Character classes */
static int in_set(const char *set, int c) { return c > 0 && set && strchr(set, c) != NULL; }
static int is_alnum(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
static int is_digit(int c) { return c >= '0' && c <= '9'; }
static int is_space(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
static int is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
/* in_set refuses values of 0 and below, so neither a NUL byte nor the -1 end marker ever counts as
   a member of a configured set. */
static int is_word_start(wtk_txtparser *p, int c) { return is_alnum(c) || in_set(p->cfg->schar, c); }
static int is_word(wtk_txtparser *p, int c) { return is_alnum(c) || in_set(p->cfg->extchar, c); }
static int is_joiner(wtk_txtparser *p, int c) { return in_set(p->cfg->inchar, c); }
static int is_punc(wtk_txtparser *p, int c) { return in_set(p->cfg->sep, c); }
static int is_note(wtk_txtparser *p, int c) { return in_set(p->cfg->note, c); }

/* Touches ASCII capitals only; UTF-8 lead bytes and the -1 end marker pass through unchanged. */
static int lower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

/* cfg is borrowed: the parser keeps the pointer, so cfg must outlive it unless own_cfg is set. */
wtk_txtparser *wtk_txtparser_new(wtk_txtparser_cfg *cfg, wtk_errinfo *err) {
  wtk_txtparser *p = wtk_zalloc(sizeof(*p));
  if (!p) return NULL;
  p->cfg = cfg;
  p->err = err;
  p->heap = wtk_heap_new(TXTP_HEAP_BLOCK);
  p->list_heap = wtk_heap_new(TXTP_HEAP_BLOCK);
  p->word = wtk_strbuf_new(64, 1);
  p->raw = wtk_strbuf_new(64, 1);
  p->out = wtk_strbuf_new(4096, 1);
  p->lsym = wtk_strbuf_new(64, 1);
  p->rsym = wtk_strbuf_new(64, 1);
  p->sense = wtk_strbuf_new(64, 1);
  if (p->list_heap) {
    p->words = wtk_array_new(p->list_heap, TXTP_LIST_SLOTS, sizeof(wtk_txtparser_wrd *));
    p->raw_words = wtk_array_new(p->list_heap, TXTP_LIST_SLOTS, sizeof(wtk_txtparser_wrd *));
  }
  if (!p->heap || !p->word || !p->raw || !p->out || !p->lsym || !p->rsym || !p->sense || !p->words ||
      !p->raw_words) {
    /* The record was zero-filled, so the delete function can tell which members were made and
       release just those. */
    wtk_txtparser_delete(p);
    return NULL;
  }
  wtk_txtparser_reset(p);
  return p;
}

wtk_txtparser *wtk_txtparser_new2(void) {
  wtk_txtparser_cfg *cfg = wtk_malloc(sizeof(*cfg));
  if (!cfg) return NULL;
  wtk_txtparser_cfg_init(cfg);
  /* With no loader this always ends in the built-in abbreviations. */
  if (wtk_txtparser_cfg_update(cfg, NULL) != 0) {
    wtk_txtparser_cfg_clean(cfg);
    wtk_free(cfg);
    return NULL;
  }
  wtk_txtparser *p = wtk_txtparser_new(cfg, NULL);
  if (!p) {
    wtk_txtparser_cfg_clean(cfg);
    wtk_free(cfg);
    return NULL;
  }
  /* Set only once the parser exists. Had wtk_txtparser_new failed, its own cleanup would leave cfg
     alone, and the branch above frees it exactly once. */
  p->own_cfg = 1;
  return p;
}

void wtk_txtparser_delete(wtk_txtparser *p) {
  if (!p) return;
  wtk_strbuf *bufs[] = {p->word, p->raw, p->out, p->lsym, p->rsym, p->sense};
  for (size_t i = 0; i < sizeof(bufs) / sizeof(bufs[0]); ++i)
    if (bufs[i]) wtk_strbuf_delete(bufs[i]);
  if (p->heap) wtk_heap_delete(p->heap);
  if (p->list_heap) wtk_heap_delete(p->list_heap);
  if (p->own_cfg) {
    wtk_txtparser_cfg_clean(p->cfg);
    wtk_free(p->cfg);
  }
  wtk_free(p);
}

void wtk_txtparser_reset(wtk_txtparser *p) {
  /* Word records and their texts live on this heap, so every wtk_txtparser_wrd pointer obtained
     earlier is invalid from here on. The configuration and both hooks stay. */
  wtk_heap_reset(p->heap);
  /* The word lists live on a heap of their own, so a reset never needs memory. */
  wtk_array_reset(p->words);
  wtk_array_reset(p->raw_words);
  wtk_strbuf *bufs[] = {p->word, p->raw, p->out, p->lsym, p->rsym, p->sense};
  for (size_t i = 0; i < sizeof(bufs) / sizeof(bufs[0]); ++i) wtk_strbuf_reset(bufs[i]);
  p->state = 0;
  p->raw_open = 0;
  p->cur = p->cur_raw = NULL;
  p->index = 0;
  p->squote = p->dquote = 0;
}

/* The hook sees each finished English word before its ending is trimmed. A nonzero answer keeps a
   trailing dot or symbol in the word; a trailing tone digit is still taken off. */
void wtk_txtparser_set_keep_hook(wtk_txtparser *p, wtk_txtparser_keep_f f, void *data) {
  p->keep = f;
  p->keep_data = data;
}

/* The hook gets the word buffer after trimming and may edit it in place. Emptying the buffer drops
   the word. */
void wtk_txtparser_set_word_hook(wtk_txtparser *p, wtk_txtparser_word_f f, void *data) {
  p->word_hook = f;
  p->word_data = data;
}

wtk_txtparser_wrd *wtk_txtparser_new_wrd(wtk_txtparser *p) {
  return wtk_heap_zalloc(p->heap, sizeof(wtk_txtparser_wrd));
}

int wtk_txtparser_nwords(wtk_txtparser *p) { return p->words ? p->words->nslot : 0; }

/* The array holds pointers, not records. An index out of range gives NULL, which is also how
   last() answers for an empty list. */
static wtk_txtparser_wrd *at(wtk_array *a, int i) {
  return i >= 0 && i < a->nslot ? ((wtk_txtparser_wrd **)a->slot)[i] : NULL;
}

wtk_txtparser_wrd *wtk_txtparser_word_at(wtk_txtparser *p, int i) { return at(p->words, i); }
wtk_txtparser_wrd *wtk_txtparser_raw_word_at(wtk_txtparser *p, int i) { return at(p->raw_words, i); }

static wtk_txtparser_wrd *last(wtk_array *a) { return at(a, a->nslot - 1); }

static int set_text(wtk_txtparser *p, wtk_string *s, const char *data, int len) {
  return wtk_heap_fill_string(p->heap, s, data, len);
}

/* The separating space depends on the number of words already stored, so this must run before the
   new word is pushed onto p->words; otherwise the first word would get a space too. */
static int append_out(wtk_txtparser *p, const char *data, int len) {
  if (p->words->nslot > 0 && wtk_strbuf_push_c(p->out, ' ') != 0) return -1;
  return wtk_strbuf_push(p->out, data, len);
}

/* Adds a word without parsing. No as-written record is added, so indexes in words and raw_words no
   longer match afterwards. */
int wtk_txtparser_add_word(wtk_txtparser *p, const char *text, int len) {
  wtk_txtparser_wrd *w = wtk_txtparser_new_wrd(p);
  if (!w || set_text(p, &w->text, text, len) != 0 || append_out(p, text, len) != 0) return -1;
  return wtk_array_push2(p->words, &w);
}

/* Builds the message on top of the unfinished word, giving for example "foo: word is end by
   in-char (index: 4).", and always returns -1 so that callers can return it directly. The word
   buffer is spoilt by this; reset the parser before the next text. */
static int set_err(wtk_txtparser *p, const char *msg) {
  if (p->word->pos > 0) wtk_strbuf_push_s(p->word, ": ");
  wtk_strbuf_push(p->word, msg, (int)strlen(msg));
  wtk_strbuf_push_f(p->word, " (index: %d).", p->index);
  if (p->err && p->err->err) {
    wtk_errno_set(p->err->err, WTK_TXTPARSER_ERR, p->word->data, p->word->pos);
  } else {
    wtk_debug("%.*s\n", p->word->pos, p->word->data);
  }
  return -1;
}

static void set_punc(wtk_txtparser_wrd *w, int c) {
  w->sep = (char)c;
  w->flags |= WTK_TXTP_PUNC;
  /* The extra flag is remembered per word, and close_text later spreads it to the last word. */
  if (c == '#') w->flags |= WTK_TXTP_HASH;
}

/* Starts the as-written record. It can open before its word does, so that a leading quote ends up
   in the text of the word that follows. */
static int open_raw(wtk_txtparser *p) {
  p->cur_raw = wtk_txtparser_new_wrd(p);
  if (!p->cur_raw) return -1;
  wtk_strbuf_reset(p->raw);
  p->raw_open = 1;
  return 0;
}

/* Stores the finished word and its as-written record; 0 also when the word is dropped. */
static int finish_word(wtk_txtparser *p) {
  wtk_txtparser_wrd *w = p->cur;
  wtk_strbuf *b = p->word;
  if (!w || b->pos == 0) return -1;
  if (!p->keep || !p->keep(p->keep_data, b->data, b->pos)) {
    /* A run of final dots shrinks to one, then the word is looked up with that dot. "mr." is found
       and stays whole; "end..." becomes "end" with '.' as its separator. */
    if (b->data[b->pos - 1] == '.') {
      while (b->pos > 1 && b->data[b->pos - 2] == '.') --b->pos;
      if (!wtk_str_hash_find(p->cfg->abbrevs, b->data, b->pos)) {
        --b->pos;
        set_punc(w, '.');
        /* A quote or hyphen left in front of the removed dot goes too: "rock'." ends as "rock". */
        if (b->pos > 0 && (b->data[b->pos - 1] == '\'' || b->data[b->pos - 1] == '-')) --b->pos;
      }
    } else if (in_set(p->cfg->extchar, (unsigned char)b->data[b->pos - 1])) {
      /* One trailing symbol moves from the word to sep: "well-" becomes "well" with '-'. Unlike
         set_punc, this does not flag the word as followed by punctuation. */
      w->sep = b->data[--b->pos];
    }
  }
  if (p->raw->pos > 0 && p->raw->data[p->raw->pos - 1] == ' ') --p->raw->pos;
  /* The digit is removed whatever its value, but only 1 to 4 are stored: "ma3" gives "ma" with
     tone 3, "ma5" gives "ma" with no tone. */
  if (p->cfg->use_chn_tone && b->pos > 0 && is_digit((unsigned char)b->data[b->pos - 1])) {
    const int d = b->data[--b->pos] - '0';
    if (d >= 1 && d <= 4) w->chn_tone = (char)d;
  }
  if (p->word_hook) p->word_hook(p->word_data, b);
  p->cur = NULL;
  /* Nothing is left, for example after a lone "." or a hook that emptied the buffer. Neither list
     has been touched yet, so the word vanishes without an error. */
  if (b->pos == 0) return 0;
  wtk_txtparser_wrd *r = p->cur_raw ? p->cur_raw : wtk_txtparser_new_wrd(p);
  /* append_out has to come before the push onto words because it counts the stored words. Both
     lists grow together here, which keeps a word and its as-written record at the same index. */
  if (!r || set_text(p, &w->text, b->data, b->pos) != 0 || set_text(p, &r->text, p->raw->data, p->raw->pos) != 0 ||
      append_out(p, b->data, b->pos) != 0 || wtk_array_push2(p->words, &w) != 0 || wtk_array_push2(p->raw_words, &r) != 0)
    return -1;
  wtk_strbuf_reset(b);
  return 0;
}

/* The word the marks go to and its as-written record. */
static int mark_targets(wtk_txtparser *p, wtk_txtparser_wrd **w, wtk_txtparser_wrd **r) {
  /* A group written inside or directly after a word finds that word still open; after a space, the
     marks go to the last stored word. */
  if (p->cur) {
    *w = p->cur;
    *r = p->cur_raw;
  } else {
    *w = last(p->words);
    *r = last(p->raw_words);
  }
  if (!*w) return set_err(p, "no valid words was found, assign stcg to whom?");
  return 0;
}

/* The mark states 3 to 6, shared by the byte and character machines. */
static int feed_mark(wtk_txtparser *p, int c) {
  wtk_txtparser_wrd *w, *r;
  /* The caller has already consumed the "(". A group such as "(s:1,c:12)" runs letter (3), colon
     (4), first digit (5), then 6, where a comma leads back to 3 and ")" leaves the group. Spaces
     are skipped in all four states, and the -1 end marker fails in each of them. */
  switch (p->state) {
    case 3:
      if (is_note(p, c)) {
        if (mark_targets(p, &w, &r) != 0) return -1;
        /* The letter is kept in the record itself, because states 5 and 6 need it to know what the
           digits mean. */
        w->note = (char)c;
        if (r) r->note = (char)c;
        p->state = 4;
      } else if (!is_space(c)) {
        return set_err(p, "invalid char in sense tok");
      }
      return 0;
    case 4:
      if (c == ':') {
        p->state = 5;
      } else if (!is_space(c)) {
        return set_err(p, "invalid char in sense tok sep");
      }
      return 0;
    case 5:
      if (is_digit(c)) {
        if (mark_targets(p, &w, &r) != 0) return -1;
        const int d = c - '0';
        wtk_txtparser_wrd *both[] = {w, r};
        for (int i = 0; i < 2; ++i) {
          wtk_txtparser_wrd *x = both[i];
          if (!x) continue;
          static const char kLetters[] = "sgt";
          static const unsigned char kMarks[] = {WTK_TXTP_STRESS, WTK_TXTP_SENSE_END, WTK_TXTP_TONE};
          static const unsigned char kGiven[] = {WTK_TXTP_GIVEN_S, WTK_TXTP_GIVEN_G, WTK_TXTP_GIVEN_T};
          /* A 'c' value may have several digits; this stores the first and state 6 adds the rest. */
          if (w->note == 'c') {
            x->liaison = d;
            x->flags |= WTK_TXTP_GIVEN_C;
            continue;
          }
          /* The position in kLetters selects both the mark bit and the "given" bit: 'g' is index
             1, so WTK_TXTP_SENSE_END and WTK_TXTP_GIVEN_G. A configured note letter outside this
             set and other than 'c' ends the parse with -1. */
          const char *k = w->note ? strchr(kLetters, w->note) : NULL;
          if (!k) return -1;
          const int m = (int)(k - kLetters);
          /* An odd digit sets the mark, an even one clears it. The "given" flag below is set
             either way, so "g:0" can be told apart from no g mark at all. */
          x->marks = (unsigned char)((x->marks & ~kMarks[m]) | ((d & 1) ? kMarks[m] : 0));
          x->flags |= kGiven[m];
        }
        p->state = 6;
      } else if (!is_space(c)) {
        return set_err(p, "invalid char in sense tok value");
      }
      return 0;
    case 6:
      if (c == ')') {
        /* A word still open carries on after the group, so "hel(s:1)lo" yields one word "hello"
           with stress. Otherwise the machine returns to the gap between words and the next word
           opens a fresh as-written record. */
        if (p->cur) {
          p->state = 1;
        } else {
          p->state = 0;
          p->raw_open = 0;
        }
      } else if (c == ',') {
        p->state = 3;
      } else if (is_digit(c)) {
        if (mark_targets(p, &w, &r) != 0) return -1;
        if (w->note != 'c') return -1;
        /* Builds the number digit by digit: after "c:1", a '2' makes 1 * 10 + 2 = 12. */
        w->liaison = w->liaison * 10 + (c - '0');
        if (r) r->liaison = w->liaison;
      } else if (!is_space(c)) {
        return set_err(p, "invalid char in sense end");
      }
      return 0;
  }
  return -1;
}

/* Appends o to the last as-written word's text. */
static int append_last_raw(wtk_txtparser *p, wtk_txtparser_wrd *r, int o) {
  wtk_string old = r->text;
  /* The stored text cannot grow in place, so a copy one byte longer replaces it. The old bytes
     stay on the heap until the next reset. */
  char *data = wtk_heap_malloc(p->heap, (size_t)old.len + 1);
  if (!data) return -1;
  if (old.len) memcpy(data, old.data, (size_t)old.len);
  data[old.len] = (char)o;
  r->text.data = data;
  r->text.len = old.len + 1;
  return 0;
}

/* The English byte machine; c is the byte lower-cased, o as written, -1 the end. */
static int feed_byte(wtk_txtparser *p, int c, int o) {
  switch (p->state) {
    case 0: {
      if (is_word_start(p, c)) {
        p->cur = wtk_txtparser_new_wrd(p);
        if (!p->cur) return -1;
        wtk_strbuf_reset(p->word);
        wtk_strbuf_push_c(p->word, (char)c);
        /* The as-written record may already be open because of a leading quote; opening it again
           would lose that quote. */
        if (!p->raw_open && open_raw(p) != 0) return -1;
        wtk_strbuf_push_c(p->raw, (char)o);
        p->state = 1;
        return 0;
      }
      /* Marks need a word to attach to, so a "(" before the first stored word is not taken as a
         group. */
      if (c == '(' && p->words->nslot > 0) {
        p->state = 3;
        return 0;
      }
      wtk_txtparser_wrd *prev = last(p->words);
      /* Punctuation set off by a space still belongs to the word before: in "yes , no" the comma
         goes to "yes". The first mark wins. A double quote is left out, since here it may be
         opening the next word. */
      if (is_punc(p, c) && prev && !prev->sep && c != '"') set_punc(prev, c);
      if (c < 0 || is_space(c)) return 0;
      if (!p->raw_open && open_raw(p) != 0) return -1;
      wtk_txtparser_wrd *prev_raw = last(p->raw_words);
      /* Symbols after a word extend that word's as-written text. Quotes, and symbols before the
         first word, are collected for the next word instead. */
      if (prev_raw && o != '\'' && o != '"') return append_last_raw(p, prev_raw, o);
      return wtk_strbuf_push_c(p->raw, (char)o);
    }
    case 1:
      if (is_word(p, c)) {
        wtk_strbuf_push_c(p->word, (char)c);
        return wtk_strbuf_push_c(p->raw, (char)o);
      }
      if (is_joiner(p, c)) {
        wtk_strbuf_push_c(p->word, (char)c);
        wtk_strbuf_push_c(p->raw, (char)o);
        p->state = 2;
        return 0;
      }
      /* p->cur is left in place on purpose, so the marks reach the open word and it can continue
         after ")". */
      if (c == '(') {
        p->state = 3;
        return 0;
      }
      /* Tested before is_punc because the default separators include the double quote, and a quote
         should fill sep without setting the punctuation flag. */
      if (c == '"') {
        p->cur->sep = '"';
      } else if (is_punc(p, c)) {
        set_punc(p->cur, c);
      }
      /* The byte that ends the word is kept in the as-written text, giving "Hello," beside
         "hello". The end marker is not a byte and is left out. */
      if (c >= 0 && !is_space(c)) wtk_strbuf_push_c(p->raw, (char)o);
      p->state = 0;
      p->raw_open = 0;
      if (finish_word(p) != 0) return -1;
      /* Cleared only after finish_word, which still needs the record to store it. */
      p->cur_raw = NULL;
      return 0;
    /* After a joiner the word is incomplete: more joiners are accepted, but a word byte must
       follow. A space, other punctuation or the end of the text is an error. */
    case 2:
      if (is_word(p, c)) {
        wtk_strbuf_push_c(p->word, (char)c);
        wtk_strbuf_push_c(p->raw, (char)o);
        p->state = 1;
        return 0;
      }
      if (is_joiner(p, c)) {
        wtk_strbuf_push_c(p->word, (char)c);
        return wtk_strbuf_push_c(p->raw, (char)o);
      }
      return set_err(p, "word is end by in-char");
    default:
      return feed_mark(p, c);
  }
}

/* Where the group that starts after the "(" at i ends: the index of its ")", -1 when it is no
 * group. A value that is not a number still makes a group (it fails in the machine). */
static int group_end(wtk_txtparser *p, const char *t, int len, int i) {
  /* Walks the group the way feed_mark would, without changing anything. "(s:1,g:0)" starting at 0
     returns 8; "(see below)" returns -1, because the 's' is not followed by a colon. */
  int j = i + 1;
  for (;;) {
    while (j < len && is_space((unsigned char)t[j])) ++j;
    if (j >= len || !is_note(p, (unsigned char)t[j])) return -1;
    const char letter = t[j++];
    while (j < len && is_space((unsigned char)t[j])) ++j;
    if (j >= len || t[j] != ':') return -1;
    ++j;
    while (j < len && is_space((unsigned char)t[j])) ++j;
    if (j >= len) return -1;
    if (!is_digit((unsigned char)t[j])) {
      /* A bad value such as "(s:x)" is still passed on as a group, so that the machine reports it
         rather than the text being read as plain words. */
      const char *close = memchr(t + j, ')', (size_t)(len - j));
      return close ? (int)(close - t) : -1;
    }
    ++j;
    /* Only 'c' takes more than one digit, matching the rule in feed_mark. */
    if (letter == 'c')
      while (j < len && is_digit((unsigned char)t[j])) ++j;
    while (j < len && is_space((unsigned char)t[j])) ++j;
    if (j >= len) return -1;
    if (t[j] == ')') return j;
    if (t[j] != ',') return -1;
    ++j;
  }
}

/* Blanks every "(" that opens no group and every ")" outside the groups. */
static void mark_groups(wtk_txtparser *p, char *t, int len) {
  /* from marks the first byte not yet covered by a recognised group. Bytes are blanked rather than
     removed, so length and positions stay: "a (b) c(s:1)" becomes "a  b  c(s:1)". */
  int from = 0;
  for (int i = 0; i < len; ++i) {
    if (t[i] != '(') continue;
    for (int k = from; k < i; ++k)
      if (t[k] == ')') t[k] = ' ';
    const int end = group_end(p, t, len, i);
    if (end < 0) {
      t[i] = ' ';
      continue;
    }
    /* Jumping to the closing ")" protects the group's own bytes from being blanked. */
    i = end;
    from = end + 1;
  }
  for (int k = from; k < len; ++k)
    if (t[k] == ')') t[k] = ' ';
}

/* The last word's closing marks, on both of its records. */
static void close_text(wtk_txtparser *p) {
  wtk_txtparser_wrd *w = last(p->words), *r = last(p->raw_words);
  if (!w) return;
  /* One '#' after any word is enough to give the last word the hash flag. */
  int hash = 0;
  for (int i = 0; i < p->words->nslot; ++i) hash |= at(p->words, i)->flags & WTK_TXTP_HASH;
  wtk_txtparser_wrd *both[] = {w, r};
  for (int i = 0; i < 2; ++i) {
    if (!both[i]) continue;
    /* The end of the text closes the sense unless the user gave a g value; an explicit "g:0" on
       the last word is respected. */
    if (!(w->flags & WTK_TXTP_GIVEN_G)) both[i]->marks |= WTK_TXTP_SENSE_END;
    both[i]->flags |= WTK_TXTP_PUNC | (unsigned char)hash;
  }
}

/* Whether every byte of the character is in the set. */
static int all_in(const char *set, const char *ch, int n) {
  /* The test is by byte: a multi-byte character passes when each of its bytes occurs somewhere in
     the set, in whatever order. */
  for (int i = 0; i < n; ++i)
    if (!in_set(set, (unsigned char)ch[i])) return 0;
  return n > 0;
}

/* The English character machine (one UTF-8 character at a time). */
static int feed_char(wtk_txtparser *p, const char *ch, int n) {
  /* Only the first byte is lower-cased, which is enough because an ASCII letter is a single byte. */
  const int c = lower((unsigned char)ch[0]);
  if (p->state >= 3) return feed_mark(p, c);
  if (p->state == 0) {
    /* Everything except ASCII space starts a word here; the schar set is not consulted, unlike in
       the byte machine. */
    if (is_space(c) && n == 1) return 0;
    p->cur = wtk_txtparser_new_wrd(p);
    if (!p->cur || open_raw(p) != 0) return -1;
    wtk_strbuf_reset(p->word);
    wtk_strbuf_push_c(p->word, (char)c);
    if (n > 1) wtk_strbuf_push(p->word, ch + 1, n - 1);
    wtk_strbuf_push(p->raw, ch, n);
    p->state = 1;
    return 0;
  }
  if (p->state == 2) {
    if ((n == 1 && is_word(p, c)) || (n > 1 && all_in(p->cfg->extchar, ch, n))) {
      p->state = 1;
    } else if (!all_in(p->cfg->inchar, ch, n)) {
      return set_err(p, "word is end by in-char");
    }
    wtk_strbuf_push_c(p->word, (char)c);
    if (n > 1) wtk_strbuf_push(p->word, ch + 1, n - 1);
    return wtk_strbuf_push(p->raw, ch, n);
  }
  /* state 1 */
  int finish = 0;
  if (n == 1) {
    if (is_joiner(p, c)) {
      p->state = 2;
    } else if (c == '(') {
      p->state = 3;
      return 0;
    } else if (is_space(c)) {
      finish = 1;
    } else if (is_punc(p, c)) {
      set_punc(p->cur, c);
      /* sep holds one byte, so sep2 keeps the mark as text. For a multi-byte separator, handled
         further down, the machine fills sep2 and leaves sep alone. */
      set_text(p, &p->cur->sep2, ch, 1);
      finish = 1;
    } else if (!is_word(p, c) && !is_alnum(c)) {
      /* Any other ASCII symbol ends the word and is discarded. */
      finish = 1;
    }
  } else if (all_in(p->cfg->inchar, ch, n)) {
    p->state = 2;
  } else if (all_in(p->cfg->sep, ch, n)) {
    set_text(p, &p->cur->sep2, ch, n);
    p->cur->flags |= WTK_TXTP_PUNC;
    finish = 1;
  }
  /* The character that ended the word returns here before the pushes below, so it enters neither
     the word nor its as-written text. */
  if (finish) {
    p->state = 0;
    p->raw_open = 0;
    if (finish_word(p) != 0) return -1;
    p->cur_raw = NULL;
    return 0;
  }
  wtk_strbuf_push_c(p->word, (char)c);
  if (n > 1) wtk_strbuf_push(p->word, ch + 1, n - 1);
  return wtk_strbuf_push(p->raw, ch, n);
}

/* The text normalised (typographic punctuation to ASCII; other characters blanked when strip). */
static char *normalise(const char *text, int len, int strip, int *out_len) {
  /* Three output bytes per input byte, plus one, leave room for replacements longer than what they
     replace. The caller frees the result. */
  int cap = len * 3 + 1;
  char *out = wtk_malloc((size_t)cap);
  if (!out) return NULL;
  *out_len = cap;
  /* If normalising fails, the text is used as written rather than rejected. */
  if (wtk_utf8_norm_punc(text, len, out, out_len, strip) != 0) {
    memcpy(out, text, (size_t)len);
    *out_len = len;
  }
  return out;
}

int wtk_txtparser_parse(wtk_txtparser *p, const char *text, int len) {
  if (!p->words || !p->raw_words) return -1; /* a reset that ran out of memory */
  int n = 0;
  char *t = normalise(text, len, 1, &n);
  if (!t) return -1;
  /* Must precede the machines: they take a "(" after a word as the start of a group and would fail
     on ordinary parentheses. */
  mark_groups(p, t, n);
  wtk_strbuf_push_s(p->out, "(sil ");
  p->index = 0;
  int ret = 0;
  if (!p->cfg->use_utf8) {
    for (int i = 0; i < n && ret == 0; ++i, ++p->index) ret = feed_byte(p, lower((unsigned char)t[i]), (unsigned char)t[i]);
    /* The end marker finishes a pending word, and turns an open group or a dangling joiner into an
       error. */
    if (ret == 0) ret = feed_byte(p, -1, -1);
    if (ret == 0) close_text(p);
  } else {
    for (int i = 0; i < n && ret == 0;) {
      int b = wtk_utf8_bytes((unsigned char)t[i]);
      /* An invalid lead byte or a sequence cut off by the end is taken as one byte, so the loop
         always advances and never reads past the text. */
      if (b < 1 || b > n - i) b = 1;
      ret = feed_char(p, t + i, b);
      i += b;
    }
    /* The character machine has no end marker of its own. An open group fails in feed_mark, while
       states 1 and 2 borrow the byte machine's ending. */
    if (ret == 0) ret = p->state >= 3 ? feed_mark(p, -1) : p->state == 0 ? 0 : feed_byte(p, -1, -1);
    /* Text without words is an error in this mode, whereas the byte mode accepts it. */
    if (ret == 0 && p->words->nslot == 0) ret = -1;
    if (ret == 0) close_text(p);
  }
  wtk_free(t);
  if (ret == 0) wtk_strbuf_push_s(p->out, " sil)");
  return ret;
}

/* The Chinese entry's word end: symbols and quotes carried onto the record. */
static int finish_chn(wtk_txtparser *p) {
  wtk_txtparser_wrd *w = p->cur;
  p->cur = NULL;
  /* No open word is a normal case here, not a failure as in finish_word. */
  if (!w || p->word->pos == 0) return 0;
  if (p->word_hook) p->word_hook(p->word_data, p->word);
  if (p->word->pos == 0) return 0;
  if (set_text(p, &w->text, p->word->data, p->word->pos) != 0 || append_out(p, p->word->data, p->word->pos) != 0 ||
      wtk_array_push2(p->words, &w) != 0 || set_text(p, &w->lsym, p->lsym->data, p->lsym->pos) != 0 ||
      set_text(p, &w->rsym, p->rsym->data, p->rsym->pos) != 0)
    return -1;
  wtk_strbuf_reset(p->word);
  wtk_strbuf_reset(p->lsym);
  wtk_strbuf_reset(p->rsym);
  /* While a quotation is open, each following word starts with the quote as its left symbol. For
     two characters inside double quotes, both get the left quote and only the second gets the
     right one. */
  if (p->squote) wtk_strbuf_push_c(p->lsym, '\'');
  if (p->dquote) wtk_strbuf_push_c(p->lsym, '"');
  return 0;
}

static int start_chn(wtk_txtparser *p, const char *ch, int n) {
  p->cur = wtk_txtparser_new_wrd(p);
  if (!p->cur) return -1;
  wtk_strbuf_reset(p->word);
  wtk_strbuf_push(p->word, ch, n);
  p->state = 1;
  return 0;
}

/* Every multi-byte character and every single digit is a word of its own, so "12" gives two words.
   ASCII letters are not words and end up among the symbols. */
static int is_chn_word(const char *ch, int n) { return n > 1 || is_digit((unsigned char)ch[0]); }

static int feed_chn(wtk_txtparser *p, const char *ch, int n) {
  const int c = (unsigned char)ch[0];
  switch (p->state) {
    case 0:
      if (is_chn_word(ch, n)) return start_chn(p, ch, n);
      if (c == '\'' || c == '"') {
        int *flag = c == '\'' ? &p->squote : &p->dquote;
        *flag = !*flag;
        wtk_txtparser_wrd *prev = last(p->words);
        /* A closing quote after a stored word is added to that word's right symbols, with p->rsym
           as scratch space. The quote that finish_chn had prepared for the next word is then
           withdrawn. */
        if (!*flag && prev) {
          wtk_strbuf_reset(p->rsym);
          wtk_strbuf_push(p->rsym, prev->rsym.data, prev->rsym.len);
          wtk_strbuf_push_c(p->rsym, (char)c);
          set_text(p, &prev->rsym, p->rsym->data, p->rsym->pos);
          wtk_strbuf_reset(p->rsym);
          if (p->lsym->pos > 0 && p->lsym->data[p->lsym->pos - 1] == c) --p->lsym->pos;
        } else if (*flag) {
          wtk_strbuf_push_c(p->lsym, (char)c);
        }
        return 0;
      }
      if (is_punc(p, c)) {
        wtk_txtparser_wrd *prev = last(p->words);
        if (prev && !prev->sep) set_punc(prev, c);
      }
      if (!is_space(c)) wtk_strbuf_push(p->lsym, ch, n);
      return 0;
    case 1:
      if (c == '(' && n == 1) {
        /* The word is stored before its group is read, because state 4 attaches the sense to the
           last stored word. */
        p->state = 3;
        return finish_chn(p);
      }
      if (is_space(c) && n == 1) {
        p->state = 0;
        return finish_chn(p);
      }
      /* No space is needed between words: the next word character closes the open one. */
      if (is_chn_word(ch, n)) {
        if (finish_chn(p) != 0) return -1;
        return start_chn(p, ch, n);
      }
      wtk_strbuf_push_c(p->rsym, (char)c);
      if (c == '\'') {
        p->squote = !p->squote;
        p->state = 0;
        return finish_chn(p);
      }
      if (c == '"') p->dquote = !p->dquote;
      if (is_punc(p, c)) {
        set_punc(p->cur, c);
        p->state = 0;
        return finish_chn(p);
      }
      /* Other symbols leave the word open, so several can gather on its right side. */
      return 0;
    case 3:
      /* A letter begins a sense name, as in "(n1)". A word character instead means the parenthesis
         was ordinary text, and a new word starts. */
      if (n == 1 && is_letter(c)) {
        wtk_strbuf_reset(p->sense);
        wtk_strbuf_push_c(p->sense, (char)c);
        p->state = 4;
      } else if (is_chn_word(ch, n)) {
        return start_chn(p, ch, n);
      } else if (c == ')') {
        p->state = 0;
      } else if (!is_space(c)) {
        p->state = 1;
      }
      return 0;
    case 4:
      /* The name may hold ASCII letters and digits; it reaches the word only at the ")". */
      if (n == 1 && is_alnum(c)) return wtk_strbuf_push_c(p->sense, (char)c);
      if (c == ')') {
        wtk_txtparser_wrd *w = last(p->words);
        if (w && set_text(p, &w->sense, p->sense->data, p->sense->pos) != 0) return -1;
        p->state = 0;
        return 0;
      }
      if (is_space(c) && n == 1) return 0;
      return set_err(p, n == 1 ? "invalid char in sense tok sep" : "invalid char in sense tok");
  }
  return -1;
}

int wtk_txtparser_parse_chn(wtk_txtparser *p, const char *text, int len) {
  if (!p->words || !p->raw_words) return -1;
  int n = 0;
  /* Unlike the English entry, this does not ask for other characters to be blanked, since the
     symbols are kept on the words. */
  char *t = normalise(text, len, 0, &n);
  if (!t) return -1;
  p->index = 0;
  p->squote = p->dquote = 0;
  wtk_strbuf_reset(p->lsym);
  wtk_strbuf_reset(p->rsym);
  wtk_strbuf_push_s(p->out, "(sil ");
  int ret = 0;
  for (int i = 0; i < n && ret == 0;) {
    int b = wtk_utf8_bytes((unsigned char)t[i]);
    if (b < 1 || b > n - i) b = 1;
    ret = feed_chn(p, t + i, b);
    i += b;
  }
  /* Only an open word needs finishing. A "(" has already stored its word, so a sense group left
     unclosed is dropped without an error. */
  if (ret == 0 && p->state == 1) ret = finish_chn(p);
  wtk_free(t);
  if (ret != 0 || p->words->nslot == 0) return -1;
  wtk_strbuf_push_s(p->out, " sil)");
  return 0;
}

/* Writes the words back in the group syntax the parser reads, for example "hello(t:1,s:1) world".
   Only marks that are set appear, in the order t, g, s; liaison values are left out. Returns the
   number of words. */
int wtk_txtparser_write_words(wtk_txtparser *p, wtk_strbuf *buf, int with_marks) {
  static const char *kNames[] = {"t:1", "g:1", "s:1"};
  static const unsigned char kBits[] = {WTK_TXTP_TONE, WTK_TXTP_SENSE_END, WTK_TXTP_STRESS};
  for (int i = 0; i < p->words->nslot; ++i) {
    wtk_txtparser_wrd *w = at(p->words, i);
    if (i) wtk_strbuf_push_c(buf, ' ');
    wtk_strbuf_push(buf, w->text.data, w->text.len);
    if (!with_marks || !w->marks) continue;
    wtk_strbuf_push_c(buf, '(');
    for (int k = 0, first = 1; k < 3; ++k) {
      if (!(w->marks & kBits[k])) continue;
      if (!first) wtk_strbuf_push_c(buf, ',');
      /* Every name is exactly 3 bytes long, which the fixed length relies on. */
      wtk_strbuf_push(buf, kNames[k], 3);
      first = 0;
    }
    wtk_strbuf_push_c(buf, ')');
  }
  return p->words->nslot;
}

void wtk_txtparser_print(wtk_txtparser *p) {
  printf("%.*s\n", p->out->pos, p->out->data);
  for (int i = 0; i < p->words->nslot; ++i) {
    wtk_txtparser_wrd *w = at(p->words, i);
    /* The texts are counted, not NUL-ended, so the precision has to limit what printf reads. */
    printf("%*.*s\n", w->text.len, w->text.len, w->text.data);
    printf("s:\t%d\n", (w->marks & WTK_TXTP_STRESS) ? 1 : 0);
    printf("t:\t%d\n", (w->marks & WTK_TXTP_TONE) ? 1 : 0);
    printf("g:\t%d\n", (w->marks & WTK_TXTP_SENSE_END) ? 1 : 0);
    printf("chntone:\t%d\n", w->chn_tone);
    if (w->sep) printf("sep:\t%c\n", w->sep);
    if (w->sep2.len) printf("sep2:\t%.*s\n", w->sep2.len, w->sep2.data);
  }
}

/*
 * Queued feature frames are fed to the recognisers, whose best paths are collected at the end of
 * the utterance. With a loop aligner the grammar runs on that one first, and the frames are kept
 * so that realign can build a network from the recognised words and replay them through the forced
 * aligner. A start must precede feeding, and realign needs the paths made by the feed call with
 * the end flag. Paths belong to the recognisers, so a reset clears them.
 */
#include "wtk_nd_pass.h"

#include <string.h>

#include "snl_mem.h"
#include "wtk_gop_snt.h"
#include "wtk_nd.h"

/* Gives the word look-up the untyped signature that the grammar and network builders take as a
   callback. */
static void *find_word(void *nd, const char *w, int len) { return wtk_nd_find_word(nd, w, len); }

wtk_nd_pass *wtk_nd_pass_new(struct wtk_nd *nd, wtk_hmmset *set) {
  wtk_nd_cfg *cfg = nd->cfg;
  wtk_nd_res *res = cfg->res;
  wtk_nd_pass *p = wtk_calloc(1, sizeof(*p));
  if (!p) return NULL;
  p->nd = nd;
  p->set = set;
  p->dict = cfg->use_wrd_db || !res->wrd_dict ? nd->dict : res->wrd_dict;
  /* Done before any step that can fail, because wtk_nd_pass_delete drains this queue. */
  wtk_queue_init(&p->frames);
  int ok = (p->fa_rec = wtk_rec_new(&cfg->fa_rec, set, p->dict, nd->frame_dur)) != NULL;
  if (ok && cfg->use_phn_rec) ok = (p->phn_rec = wtk_rec_new(&cfg->phn_rec, set, res->phn_dict, nd->frame_dur)) != NULL;
  if (ok && cfg->use_loop_fa) ok = (p->loop_rec = wtk_rec_new(&cfg->loop_fa_rec, set, p->dict, nd->frame_dur)) != NULL;
  if (ok) ok = (p->ebnf = wtk_ebnf_new(nd->err, p->dict, find_word, nd)) != NULL;
  if (ok) ok = (p->net = wtk_latset_new(&cfg->fa_net, p->dict, set, res->label, find_word, nd)) != NULL;
  if (ok) ok = (p->buf = wtk_strbuf_new(256, 1)) != NULL;
  if (!ok) {
    wtk_nd_pass_delete(p);
    return NULL;
  }
  return p;
}

static void give_back_frames(wtk_nd_pass *p) { wtk_feature_queue_release(&p->frames); }

int wtk_nd_pass_delete(wtk_nd_pass *p) {
  if (!p) return 0;
  give_back_frames(p);
  wtk_rec_delete(p->fa_rec);
  wtk_rec_delete(p->phn_rec);
  wtk_rec_delete(p->loop_rec);
  wtk_ebnf_delete(p->ebnf);
  wtk_latset_delete(p->net);
  wtk_strbuf_delete(p->buf);
  wtk_free(p);
  return 0;
}

int wtk_nd_pass_reset(wtk_nd_pass *p) {
  p->phn_path = p->fa_path = NULL;
  p->coverage = p->path_score = 0;
  wtk_rec_reset(p->fa_rec);
  if (p->phn_rec) wtk_rec_reset(p->phn_rec);
  give_back_frames(p);
  if (p->loop_rec) wtk_rec_reset(p->loop_rec);
  wtk_ebnf_reset(p->ebnf);
  /* The network may be borrowed from ebnf, which was just reset, so it is detached before the
     network builder is reset. */
  p->net->main = NULL;
  wtk_latset_reset(p->net);
  return 0;
}

int wtk_nd_pass_start(wtk_nd_pass *p, wtk_lat *grammar, wtk_lat *phn) {
  if (phn && !p->phn_rec) return -1;
  /* With a loop aligner the forced aligner stays idle here; realign starts it later on the rebuilt
     network. */
  if (wtk_rec_start(p->loop_rec ? p->loop_rec : p->fa_rec, grammar) != 0) return -1;
  return phn ? wtk_rec_start(p->phn_rec, phn) : 0;
}

/* The paths of the utterance; -1 when memory ran out while they were made (a missing path is
   otherwise a normal outcome: nothing was recognised). */
static int finish(wtk_nd_pass *p) {
  const int failures = snl_mem_thread_failures();
  if (p->phn_rec) p->phn_path = wtk_rec_get_trans(p->phn_rec);
  p->fa_path = wtk_rec_get_trans(p->loop_rec ? p->loop_rec : p->fa_rec);
  /* Comparing the thread's failure count before and after separates lack of memory from an
     utterance without a path. */
  if (snl_mem_thread_failures() != failures) return -1;
  if (p->phn_rec && p->phn_path && p->fa_path && wtk_rec_frames(p->phn_rec) > 0)
    p->path_score = (float)(wtk_transcription_score(p->fa_path) / wtk_rec_frames(p->phn_rec));
  return 0;
}

int wtk_nd_pass_feed(wtk_nd_pass *p, int end) {
  wtk_queue *input = p->nd->input;
  wtk_queue_node *n;
  while (input && (n = wtk_queue_pop(input)) != NULL) {
    wtk_feature *f = wtk_data_of(n, wtk_feature, q_n);
    if (p->phn_rec) wtk_rec_feed_feature(p->phn_rec, f);
    if (p->loop_rec) {
      wtk_rec_feed_feature(p->loop_rec, f);
      /* The node just popped is reused, so a feature sits in one queue at a time. The release is
         put off until the replay. */
      wtk_queue_push(&p->frames, &f->q_n); /* the queue's use goes with it */
    } else {
      wtk_rec_feed_feature(p->fa_rec, f);
      wtk_feature_release(f);
    }
  }
  return end ? finish(p) : 0;
}

int wtk_nd_pass_realign(wtk_nd_pass *p, wtk_txtparser *parser) {
  if (!p->loop_rec) return 0;
  wtk_nd_cfg *cfg = p->nd->cfg;
  wtk_strbuf *buf = p->buf;
  /* The words read: the silences and fillers of the grammar are not reference words. */
  if (wtk_transcription_words_skip(p->fa_path, buf, wtk_gop_is_pause_word) != 0) return -1;
  p->coverage = 0;
  if (parser) {
    /* The reference count must be taken before the reset and the new parse replace the parser's
       words. */
    int n0 = wtk_txtparser_nwords(parser);
    wtk_txtparser_reset(parser);
    if (wtk_txtparser_parse(parser, buf->data, buf->pos) != 0) return -1;
    int n1 = wtk_txtparser_nwords(parser);
    /* Four words read against five give 0.8; more words than the reference are capped at 1. */
    p->coverage = n0 <= 0 ? 0 : n1 <= n0 ? (float)n1 / (float)n0 : 1;
  }
  /* Added after parsing so the silences do not become parser words; "good day" becomes "(sil good
     day sil)". */
  if (wtk_strbuf_push_front(buf, "(sil ", 5) != 0 || wtk_strbuf_push_s(buf, " sil)") != 0) return -1;
  /* Both recognisers let go of the network before it is rebuilt (the loop aligner's path is
     written out above). */
  wtk_rec_reset(p->fa_rec);
  wtk_rec_reset(p->loop_rec);
  p->net->main = NULL;
  wtk_latset_reset(p->net);
  if (wtk_ebnf_feed(p->ebnf, buf->data, buf->pos) != 0) return -1;
  if (cfg->ebnf_disable_lmlike) wtk_lat_clear_lmlike(p->ebnf->lat);
  p->net->main = p->ebnf->lat;
  /* Marks the network as owned by ebnf, not by p->net. */
  p->net->main_borrowed = 1;
  if (wtk_latset_expand(p->net) != 0) return -1;
  if (wtk_rec_start(p->fa_rec, p->net->main) != 0) return -1;
  wtk_queue_node *n;
  while ((n = wtk_queue_pop(&p->frames)) != NULL) {
    wtk_feature *f = wtk_data_of(n, wtk_feature, q_n);
    wtk_rec_feed_feature(p->fa_rec, f);
    /* Ends the use of the frame that the kept queue held since the feed. */
    wtk_feature_release(f);
  }
  p->fa_path = wtk_rec_get_trans(p->fa_rec);
  return p->fa_path ? 0 : -1;
}

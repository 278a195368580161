// The tone voice decoded: models made by the generator from the voice's phones through the
// library's own feature extractor, rendered sentences through the same extractor into the
// decoder over a free loop of words and silence.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "rec_fixture.h"
#include "tone_fixture.h"

namespace {

using rec_test::Decoder;
using rec_test::Frames;
using rec_test::Labels;
using rec_test::Recogniser;
using rec_test::Words;

const std::vector<std::string> kVocabulary = {"cat", "dog", "sun", "red", "big", "fish"};

using rec_test::ToneFeatures;

// Builds the word list and the model spec from one vocabulary, so that the network's words, their
// pronunciations and the models agree.
struct ToneVoice {
  native_resources::MmfSpec spec;
  std::vector<std::pair<std::string, std::string>> words;
  ToneVoice() {
    // A set, so a phone shared by several words gets one model; "sil" is put in by hand because no
    // vocabulary word supplies it.
    std::set<std::string> phones{"sil"};
    for (const auto& w : kVocabulary) {
      std::string pron;
      for (const auto& p : scorer_models::WordPhones(w)) pron += (pron.empty() ? "" : " ") + p, phones.insert(p);
      words.emplace_back(w, pron);
    }
    // Silence is entered as a word of its own, which lets the loop take it between words like any
    // other.
    words.emplace_back("sil", "sil");
    // Comes last, since the spec needs the full set of phones.
    spec = rec_test::ToneVoiceSpec(phones);
  }
  // Start, a hub looping over every word and silence, the end.
  std::string LoopSlf() const {
    // Node 0 is the start and node 1 the hub. With six words and silence, nodes 2 to 8 are the
    // words and node 9 the end, joined by 1 + 14 + 1 = 16 arcs.
    std::vector<std::string> nodes{"!NULL", "!NULL"};
    std::vector<std::pair<int, int>> arcs{{0, 1}};
    for (const auto& w : words) {
      nodes.push_back(w.first);
      arcs.emplace_back(1, int(nodes.size()) - 1);
      arcs.emplace_back(int(nodes.size()) - 1, 1);
    }
    nodes.push_back("!NULL");
    arcs.emplace_back(1, int(nodes.size()) - 1);
    return rec_test::Slf(nodes, arcs);
  }
};

// Times are in frames; end is the start of whatever follows.
struct Phone {
  std::string name;
  int start, end;
};

// The rendering's phones: silence edges of 20 frames, 10 frames a phone, gaps of 6.
std::vector<Phone> Rendered(const std::vector<std::string>& text) {
  // Worked out by hand, apart from the decoder: a first word of three phones covers frames 20 to
  // 50, and the next word starts at 56.
  std::vector<Phone> out;
  int t = 20;
  for (size_t w = 0; w < text.size(); ++w) {
    if (w) t += 6;
    for (const auto& p : scorer_models::WordPhones(text[w])) out.push_back({p, t, t + 10}), t += 10;
  }
  return out;
}

std::vector<std::vector<std::string>> Phones(const std::vector<std::string>& text) {
  std::vector<std::vector<std::string>> out;
  for (const auto& w : text) out.push_back(scorer_models::WordPhones(w));
  return out;
}

TEST(ToneVoice, RenderedSentencesDecodeToTheirWordsAndPhones) {
  ToneVoice voice;
  Recogniser r(voice.spec, voice.words);
  ASSERT_EQ(r.load_ret, 0);
  wtk_lat* net = r.Expand(voice.LoopSlf());
  ASSERT_NE(net, nullptr);
  // One decoder and one network serve all three sentences, so this also checks that a decode
  // leaves nothing behind to spoil the next.
  Decoder d(r);
  for (const std::vector<std::string>& text : std::vector<std::vector<std::string>>{
           {"cat", "sun", "dog"}, {"red", "fish"}, {"big", "dog", "big", "sun"}}) {
    std::string sentence;
    for (const auto& w : text) sentence += (sentence.empty() ? "" : " ") + w;
    SCOPED_TRACE(sentence);
    Frames frames = ToneFeatures(scorer_models::RenderPhones(Phones(text)));
    wtk_transcription* t = d.Decode(net, frames);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->partial);
    EXPECT_EQ(Words(t), sentence);
    // The model labels other than silence lie within a frame of the rendered phones.
    std::vector<Phone> want = Rendered(text), got;
    auto labels = Labels(t);
    // The first list is the best path; its silences are dropped, as Rendered lists none.
    for (const auto& l : labels[0])
      if (l.name != "sil") got.push_back({l.name, l.start, l.end});
    // Fatal, because the loop below indexes got by the size of want.
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
      EXPECT_EQ(got[k].name, want[k].name) << k;
      EXPECT_LE(std::abs(got[k].start - want[k].start), 1) << k << " " << got[k].name;
      EXPECT_LE(std::abs(got[k].end - want[k].end), 1) << k << " " << got[k].name;
    }
  }
}

TEST(ToneVoice, NbestListsAreDistinctAndBestFirst) {
  ToneVoice voice;
  Recogniser r(voice.spec, voice.words);
  wtk_lat* net = r.Expand(voice.LoopSlf());
  ASSERT_NE(net, nullptr);
  Decoder d(r, [](wtk_rec_cfg& c) { c.ntok = 4, c.nbest = 3; });
  wtk_transcription* t = d.Decode(net, ToneFeatures(scorer_models::RenderPhones(Phones({"cat", "sun", "dog"}))));
  ASSERT_NE(t, nullptr);
  std::vector<std::string> seqs;
  std::vector<double> scores;
  // The queue node is embedded in the list record, and wtk_data_of gets from the node back to the
  // record.
  for (wtk_queue_node* ln = t->lists.first; ln; ln = ln->next) {
    wtk_lablist* l = wtk_data_of(ln, wtk_lablist, q_n);
    std::string words;
    double score = 0;
    for (wtk_queue_node* qn = l->labs.first; qn; qn = qn->next) {
      wtk_lab* lab = wtk_data_of(qn, wtk_lab, q_n);
      // Labels without a word name still add their score, so the sum covers the whole path.
      score += lab->score;
      if (lab->aux_name[2]) words += std::string(lab->aux_name[2]->data, size_t(lab->aux_name[2]->len)) + " ";
    }
    seqs.push_back(words);
    scores.push_back(score);
  }
  // Fatal, as the lines below read three entries.
  ASSERT_EQ(seqs.size(), 3u);
  // Silence is a word of the loop, so it appears here among the others.
  EXPECT_EQ(seqs[0], "sil cat sil sun sil dog sil ");
  EXPECT_EQ(std::set<std::string>(seqs.begin(), seqs.end()).size(), 3u);
  // Equal scores are allowed; the order must just not rise.
  EXPECT_GE(scores[0], scores[1]);
  EXPECT_GE(scores[1], scores[2]);
  // Words leaves silence out and puts "|" after a list; "cat sun dog|" is 12 characters long.
  EXPECT_EQ(Words(t).substr(0, 12), "cat sun dog|");
}

TEST(ToneVoice, SilenceGivesNoWords) {
  ToneVoice voice;
  Recogniser r(voice.spec, voice.words);
  // The words alone, no silence model: a short stretch of silence reaches no word end.
  wtk_lat* net = r.Expand(rec_test::ChainSlf({"cat"}));
  ASSERT_NE(net, nullptr);
  Decoder d(r);
  // 1280 samples, eight steps of 160. A null transcription comes together with the partial flag.
  EXPECT_EQ(d.Decode(net, ToneFeatures(scorer_models::Silence(8 * 160))), nullptr);
  EXPECT_TRUE(d.rec->partial);
}

}  // namespace

// Word lattices and the SLF reader, also on a lattice pocketsphinx_batch writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "sonalo/native/toolkit/tests/str_source.h"
#include "testing/fixtures/audio.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "wtk_lat.h"

namespace {

using native_test::StrSource;

// Loads one SLF text, with a dictionary on request. The lattice set is given the label table and
// the dictionary, so it is created after them and deleted before them.
struct Lattices {
  wtk_label* label = wtk_label_new(1033);
  wtk_dict* dict = nullptr;
  wtk_latset* ls;
  int ret;
  explicit Lattices(const std::string& slf, bool with_dict = false) {
    if (with_dict) dict = wtk_dict_new(label, 0);
    ls = wtk_latset_new(nullptr, dict, nullptr, label, nullptr, nullptr);
    if (dict) {
      // Enters "a" before the load, so that the word can be found while nodes are read.
      wtk_dict_word* w = wtk_dict_get_word_str(dict, "a", 1, 1);
      wtk_dict_add_prons(dict, w, "ax", 2);
    }
    StrSource s(slf);
    ret = wtk_latset_load(ls, &s.src);
  }
  ~Lattices() {
    wtk_latset_delete(ls);
    wtk_dict_delete(dict);
    wtk_label_delete(label);
  }
  // Fits only a lattice read without a dictionary, and only its word nodes: with a dictionary info
  // is a dictionary entry, and for a sub-lattice node it is a lattice.
  std::string Word(int node) {
    void* w = ls->main->lnodes[node].info;
    return w ? std::string(static_cast<wtk_lat_word*>(w)->name->data, static_cast<wtk_lat_word*>(w)->name->len) : "!NULL";
  }
};

TEST(Slf, TwoNodeExampleAndScales) {
  // lmscale stands before N and L because those two end the header; after them it would be
  // refused.
  Lattices l("VERSION=1.0 lmscale=9 N=2 L=1\n# a comment\nI=0 W=!NULL\nI=1 W=a t=0.50 v=1\nJ=0 S=0 E=1 l=-0.69\n");
  ASSERT_EQ(l.ret, 0);
  wtk_lat* lat = l.ls->main;
  ASSERT_NE(lat, nullptr);
  EXPECT_EQ(lat->nn, 2);
  EXPECT_EQ(lat->na, 1);
  EXPECT_EQ(lat->name, nullptr);
  EXPECT_EQ(lat->lmscale, 9);
  // The text gives no acscale, so this is the default.
  EXPECT_EQ(lat->acscale, 1);
  EXPECT_EQ(l.Word(0), "!NULL");
  EXPECT_EQ(l.Word(1), "a");
  EXPECT_DOUBLE_EQ(lat->lnodes[1].time, 0.5f);
  EXPECT_FLOAT_EQ(lat->larcs[0].lmlike, -0.69f);
  EXPECT_EQ(lat->larcs[0].aclike, 0);
  // One arc serves both ends: it is the first arc out of node 0 and the first into node 1.
  EXPECT_EQ(lat->lnodes[0].foll, &lat->larcs[0]);
  EXPECT_EQ(lat->lnodes[1].pred, &lat->larcs[0]);
}

TEST(Slf, RefusedLattices) {
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes in the binary time field; a plain literal would be cut at
  // the first of them.
  const std::string cases[] = {
      "N=2 L=0\nI=0 W=a\nI=1 W=b\n",               // never leaves the header
      "N=5 L=1\nI=5 W=a\n",                        // node index out of range
      "N=2 L=1\nI=0 W=a\nJ=0 S=0\n",               // arc without E
      "N=2 L=1\nI=0 W=a\nJ=0 S=0 E=2\n",           // end node out of range
      "N=2 L=1\nI=0 t~\x3f\x00\x00\x00 W=a\n"s,    // the time is text only
      "N=2 L=1\nI=0 W=a\nJ=0 S=0 E=1 p=0.5\n",     // unknown arc field
      "N=2 L=1\nX=0\n",                            // unknown line kind
      "N=2 L=1\nI=0 L=nowhere\n",                  // sub-lattice not read before
      "N=2 L=1\nI=0 W=a\nJ=1 S=0 E=1\n",           // arc index out of range
      "SUBLAT=a SUBLAT=b N=1 L=1\n",               // two names
      "N=2 L=1 $=1\n",                             // a field name of other characters
      "N=2 L=1 lmscale=9\nI=0 W=a\n",              // after N and L the line's fields are body fields
  };
  for (const std::string& c : cases) {
    Lattices l(c);
    EXPECT_NE(l.ret, 0) << c;
  }
}

TEST(Slf, SubLatticeThenMainAndDictionaryLookup) {
  // A "." line ends each lattice. The sub-lattice comes first because L=sub looks for a name
  // already read, and the lattice without a SUBLAT name becomes main.
  Lattices l("SUBLAT=sub N=1 L=1\nI=0 W=x\nJ=0 S=0 E=0\n.\nN=2 L=1\nI=0 L=sub\nI=1 W=y\nJ=0 S=0 E=1 a=-3\n.\n");
  ASSERT_EQ(l.ret, 0);
  ASSERT_NE(l.ls->main, nullptr);
  // The list holds the main lattice as well as the sub-lattice.
  EXPECT_EQ(l.ls->lats.length, 2);
  wtk_lat* sub = wtk_data_of(l.ls->lats.first, wtk_lat, q_n);
  EXPECT_EQ(std::string(sub->name->data, sub->name->len), "sub");
  // The type tells a reader of info that it points to a lattice and not to a word.
  EXPECT_EQ(l.ls->main->lnodes[0].type, WTK_LNODE_SUBLAT);
  EXPECT_EQ(l.ls->main->lnodes[0].info, sub);
  EXPECT_FLOAT_EQ(l.ls->main->larcs[0].aclike, -3);
  // With the dictionary every word is looked up, "!NULL" included.
  Lattices found("N=2 L=1\nI=0 W=!NULL\nI=1 W=a\nJ=0 S=0 E=1\n", true);
  ASSERT_EQ(found.ret, 0);
  EXPECT_EQ(found.ls->main->lnodes[0].info, found.dict->null_word);
  EXPECT_EQ(found.ls->main->lnodes[1].info, wtk_dict_find_word(found.dict, "a", 1));
  // "b" was never entered in the dictionary, which fails the whole load.
  Lattices missing("N=2 L=1\nI=0 W=!NULL\nI=1 W=b\nJ=0 S=0 E=1\n", true);
  EXPECT_NE(missing.ret, 0);
}

TEST(Lat, TopologicalNumbersFollowTheArcs) {
  // 0 -> 2 -> 1, 0 -> 3 -> 1, 3 -> 2
  Lattices l("N=4 L=5\nI=0 W=!NULL\nI=1 W=!NULL\nI=2 W=b\nI=3 W=c\nJ=0 S=0 E=2\nJ=1 S=2 E=1\nJ=2 S=0 E=3\nJ=3 S=3 E=1\n"
             "J=4 S=3 E=2\n");
  ASSERT_EQ(l.ret, 0);
  wtk_lat* lat = l.ls->main;
  // -1 stands for a node that has no number yet.
  for (int i = 0; i < lat->nn; ++i) lat->lnodes[i].n = -1;
  int counter = 0;
  // Starts at the final node and works back, numbering a node after those before it. The arcs
  // allow one order only: 0, 3, 2, 1.
  wtk_lat_topo_number(&lat->lnodes[1], &counter);
  // Nodes 0 and 3 are reached along several arcs but are numbered once.
  EXPECT_EQ(counter, 4);
  for (int j = 0; j < lat->na; ++j) EXPECT_LT(lat->larcs[j].start->n, lat->larcs[j].end->n) << j;
  wtk_lat_clear_lmlike(lat);
  for (int j = 0; j < lat->na; ++j) EXPECT_EQ(lat->larcs[j].lmlike, 0);
}

// pocketsphinx_batch writes an SLF lattice of a spoken sentence: refused for its "p" fields,
// read once they are removed.
TEST(Slf, PocketsphinxLattice) {
  const std::string model = "/usr/share/pocketsphinx/model/en-us";
  vbx_fixtures::TempDir dir("native_slf");
  std::string pcm = vbx_fixtures::SpeechPcm("the quick brown fox jumps over the lazy dog", dir.path());
  ASSERT_FALSE(pcm.empty());
  vbx_fixtures::WriteFile(dir / "s.raw", pcm);
  // The list holds the bare name; -cepext adds ".raw" to it.
  vbx_fixtures::WriteFile(dir / "list", "s\n");
  std::filesystem::create_directories(dir / "L");
  ASSERT_EQ(vbx_fixtures::RunProgram({"pocketsphinx_batch", "-adcin", "yes", "-cepdir", dir.path(), "-cepext", ".raw", "-ctl",
                                      dir / "list", "-hmm", model + "/en-us", "-lm", model + "/en-us.lm.bin", "-dict",
                                      model + "/cmudict-en-us.dict", "-outlatdir", dir / "L", "-outlatfmt", "htk"}),
            0);
  std::string slf = vbx_fixtures::ReadFile(dir / "L/s.lat");
  std::smatch m;
  // The expected counts come from the file itself, since they depend on the recogniser's output.
  ASSERT_TRUE(std::regex_search(slf, m, std::regex("N=(\\d+)\\s+L=(\\d+)")));
  int n = std::stoi(m[1]), links = std::stoi(m[2]);
  ASSERT_GT(n, 10);
  ASSERT_NE(slf.find("VERSION=1.0"), std::string::npos);
  ASSERT_NE(slf.find("start="), std::string::npos);
  Lattices with_p(slf);
  EXPECT_NE(with_p.ret, 0);
  // The blank in the pattern limits it to fields named exactly p.
  Lattices l(std::regex_replace(slf, std::regex("[ \t]p=[^ \t\n]*"), ""));
  ASSERT_EQ(l.ret, 0);
  ASSERT_NE(l.ls->main, nullptr);
  EXPECT_EQ(l.ls->main->nn, n);
  EXPECT_EQ(l.ls->main->na, links);
  int words = 0;
  // Without a dictionary a !NULL node has no info, so this counts the nodes with words.
  for (int i = 0; i < n; ++i) words += l.ls->main->lnodes[i].info != nullptr;
  EXPECT_GT(words, 0);
  // Node 0 holds the end of the sentence here: node numbers need not follow time.
  EXPECT_EQ(l.Word(0), "!SENT_END");
}

}  // namespace

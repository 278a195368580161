// The fMPE stage of the extractor: hand-made trees with known sums, numpy's transform of random
// trees, the delay of the ring and the refused trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "audio_fixture.h"
#include "parm_fixture.h"
#include "wtk_fmpe.h"

namespace {

// Three modes are not needed here: gen writes a random tree into a directory, and ref writes the
// transformed features next to it.
const std::string kScript = std::string(VBX_SOURCE_DIR) + "/sonalo/native/front/tests/fmpe_reference.py";
using Rows = std::vector<std::vector<float>>;

// The factor 2 is for 16-bit samples: three frames are 2 * (400 + 320) = 1440 bytes. n must be at
// least 1.
std::string Frames(const std::string& pcm, int n) { return pcm.substr(0, static_cast<size_t>(2 * (400 + 160 * (n - 1)))); }

// Resets first, so one extractor can take several streams in a row, and ends the stream so that
// the records still held in the ring come out too.
Rows Stream(front_test::Extractor& e, const std::string& pcm) {
  wtk_parm_reset(e.parm);
  wtk_parm_feed(e.parm, pcm.data(), static_cast<int>(pcm.size()), 1);
  return e.Drain();
}

// std::to_string writes six decimals, so v should need no more than that. The values used here,
// zeros, ones and powers of two, come through exactly.
std::string Values(int n, double v) {
  std::string s;
  for (int i = 0; i < n; ++i) s += std::to_string(v) + " ";
  return s + "\n";
}

// One leaf (level 0) with one Gaussian, so every frame has the posterior 1; offset j is 2^j in
// every element.
std::string OneGaussTree(int contexts, int v, const std::string& levels = "0", const std::string& mean_tag = "MEAN",
                         const std::string& gconst_tag = "GCONST", bool varoffset = true) {
  // The defaults give a valid tree. Each parameter spoils one thing for RefusedTrees and leaves
  // the rest as it was, so a refusal has a single cause.
  std::string t = "<NUMCLUSTERS> 1 <NUMLEVELS> " + levels + " <NUMCONTEXTS> " + std::to_string(contexts) +
                  " <VECSIZE> " + std::to_string(v) + "\n<CLUSTER> 1 <MEAN> " + std::to_string(v) + " " + Values(v, 0) +
                  "<VARIANCE> " + std::to_string(v) + " " + Values(v, 1) + "<NUMGAUSS> 1\n<GAUSSIAN> 1 <" + mean_tag +
                  "> " + std::to_string(v) + " " + Values(v, 0) + "<VARIANCE> " + std::to_string(v) + " " + Values(v, 1) +
                  "<" + gconst_tag + "> 0\n<OFFSET> " + std::to_string(2 * contexts + 1) + "\n";
  // With two contexts the offsets are 1, 2, 4, 8 and 16. Being distinct powers of two, they let a
  // sum show which offsets went in and with what weight.
  for (int j = 0; j <= 2 * contexts; ++j) t += Values(v, std::ldexp(1.0, j));
  // Stops right after the offsets, which leaves a tree that lacks its last section.
  if (!varoffset) return t;
  t += "<VAROFFSET> " + std::to_string(2 * contexts + 1) + "\n";
  for (int j = 0; j <= 2 * contexts; ++j) t += Values(v, 0);
  return t;
}

std::string FmpeCfg(const std::string& tree, int topn, const std::string& extra = "") {
  return "TARGETKIND=MFCC_0;use_fmpe=1;fmpe={gausscluster_fn=" + tree + ";gausscluster_topn=" + std::to_string(topn) +
         ";" + extra + "};";
}

// Checks the weights and the delay against sums worked out by hand, without the script. The
// posterior is 1 throughout, so the contexts alone decide what is subtracted from a record.
TEST(Fmpe, TwoContextsSixFramesAndTheirWeights) {
  const std::string& speech = front_test::SpeechSamples();
  ASSERT_FALSE(speech.empty());
  vbx_fixtures::TempDir dir{"native_fmpe"};
  const std::string tree = dir.path() + "/tree";
  // The temporary stream closes at the end of the statement, so the tree is complete before the
  // extractor loads it.
  std::ofstream(tree) << OneGaussTree(2, 13);
  // Long enough for records in the middle to have five neighbours on each side, which takes at
  // least 11; record 7 counted from 0 is one of them.
  const int n = 14;
  const std::string pcm = Frames(speech, n);
  // Without the fMPE stage this gives the records as they enter it, and the differences below are
  // taken against them.
  front_test::Extractor plain{"TARGETKIND=MFCC_0;"};
  Rows in = Stream(plain, pcm);
  ASSERT_EQ(in.size(), static_cast<size_t>(n));
  front_test::Extractor e{FmpeCfg(tree, 1)};
  ASSERT_NE(e.parm, nullptr);
  // Frame by frame: the ring of C(C + 3)/2 + 1 = 6 holds each record until five more came.
  wtk_parm_reset(e.parm);
  std::vector<int> out_after;
  wtk_parm_feed(e.parm, pcm.data(), 800, 0);
  out_after.push_back(e.out.length);
  for (int k = 2; k <= n; ++k) {
    wtk_parm_feed(e.parm, pcm.data() + 800 + 320 * (k - 2), 320, 0);
    out_after.push_back(e.out.length);
  }
  for (int k = 1; k <= n; ++k) EXPECT_EQ(out_after[k - 1], std::max(0, k - 5)) << "after frame " << k;
  // After frame 14 nine records are out; the end flag releases the last five, whose later
  // neighbours are missing.
  wtk_parm_feed(e.parm, nullptr, 0, 1);
  Rows out = e.Drain();
  ASSERT_EQ(out.size(), static_cast<size_t>(n));
  // Own offset 2 (4); the two frames on each side give offsets 1 and 3 at 1/2, the next three
  // offsets 0 and 4 at 1/3; frames missing at the ends give nothing.
  for (int t = 0; t < n; ++t) {
    double sum = 4;
    for (int d = 1; d <= 5; ++d) {
      // Distances 1 and 2 form the inner context of two frames, weight 1/2 each, and 3 to 5 the
      // outer one of three frames, weight 1/3 each. Later frames bring offsets 2 and 1, earlier
      // ones 8 and 16.
      double w = d <= 2 ? 0.5 : 1.0 / 3;
      if (t + d < n) sum += w * (d <= 2 ? 2 : 1);
      if (t - d >= 0) sum += w * (d <= 2 ? 8 : 16);
    }
    for (int i = 0; i < 13; ++i) ASSERT_NEAR(out[t][i], in[t][i] - sum, 1e-5 * std::max(1.0, std::fabs(in[t][i] - sum))) << t;
  }
  // A record with all its neighbours: 4 of its own, 2 + 1 from the later frames and 8 + 16 from
  // the earlier ones make 31.
  EXPECT_NEAR(in[7][0] - out[7][0], 31, 1e-5);
  // Three records: only the flush gives them out, each with what the others lend.
  Rows three = Stream(e, Frames(speech, 3));
  ASSERT_EQ(three.size(), 3u);
  // The first record has two later neighbours and none before it: 4 + 1 + 1 = 6. The middle one
  // has one on each side: 4 + 1 + 4 = 9.
  EXPECT_NEAR(in[0][0] - three[0][0], 4 + 0.5 * 2 * 2, 1e-5);
  EXPECT_NEAR(in[1][0] - three[1][0], 4 + 0.5 * 2 + 0.5 * 8, 1e-5);
}

// Filled by position. levels, contexts and bin shape the tree that gen writes, while topn and
// thresh act at evaluation and so go to ref and to the cfg.
struct Case {
  const char* name;
  std::string kind;
  bool hlda;
  int levels, contexts, bin, topn;
  double thresh;
  bool unchanged;  // no offset may apply
};

TEST(Fmpe, AgainstNumpy) {
  const std::string& speech = front_test::SpeechSamples();
  const Case cases[] = {
      {"two levels, two contexts, top 2", "MFCC_0", false, 2, 2, 0, 2, 0, false},
      {"three levels, one context, binary, top 3, threshold", "MFCC_0", false, 3, 1, 1, 3, 0.05, false},
      {"HLDA output in place, three contexts, top 1", "MFCC_0_D", true, 1, 3, 0, 1, 0, false},
      {"top-n 0 selects nothing", "MFCC_0", false, 2, 2, 0, 0, 0, true},
      {"threshold above every posterior", "MFCC_0", false, 2, 2, 0, 2, 1.5, true},
  };
  int seed = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vbx_fixtures::TempDir dir{"native_fmpe"};
    const std::string d = dir.path();
    std::string base = "TARGETKIND=" + c.kind + ";";
    // The record size before a projection: 13 values, or 26 with the deltas of MFCC_0_D.
    int dim = c.kind == "MFCC_0" ? 13 : 26;
    if (c.hlda) {
      std::string m = "<XFORM> 10 26\n";
      for (int r = 0; r < 10; ++r) {
        // A fixed pattern with values from -0.5 to 0.5 in steps of 0.1, which the six decimals of
        // to_string hold exactly. The element at r 0, k 0 is -0.5. The projection takes 26 values
        // to 10, and the tree is then built for 10.
        for (int k = 0; k < 26; ++k) m += std::to_string(((r * 7 + k * 3) % 11 - 5) / 10.0) + " ";
        m += "\n";
      }
      std::ofstream(d + "/hlda.txt") << m;
      base += "hlda_fn=" + d + "/hlda.txt;";
      dim = 10;
    }
    front_test::Extractor plain{base};
    ASSERT_NE(plain.parm, nullptr);
    Rows in = Stream(plain, speech);
    {
      // The enclosing block closes the stream before the script runs; otherwise the end of the
      // features could still sit in the buffer. The dim file tells the script the row width, which
      // its arguments do not carry.
      std::ofstream f(d + "/features.f32", std::ios::binary);
      for (auto& r : in) f.write(reinterpret_cast<const char*>(r.data()), static_cast<std::streamsize>(r.size() * 4));
      std::ofstream(d + "/dim") << dim;
    }
    ASSERT_EQ(vbx_fixtures::RunPython(kScript, {"gen", d, std::to_string(++seed), std::to_string(c.levels),
                                                std::to_string(c.contexts), std::to_string(c.bin)}),
              0);
    ASSERT_EQ(vbx_fixtures::RunPython(kScript, {"ref", d, std::to_string(c.topn), std::to_string(c.thresh)}), 0);
    std::ifstream f(d + "/expected.f32", std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<float> want(b.size() / 4);
    std::memcpy(want.data(), b.data(), want.size() * 4);
    // Starts from the same base as the plain extractor, so the input of the stage is what
    // features.f32 holds, with HLDA applied where the case asks for it.
    front_test::Extractor e{base + "use_fmpe=1;fmpe={gausscluster_fn=" + d + "/tree;gausscluster_bin=" +
                            std::to_string(c.bin) + ";gausscluster_topn=" + std::to_string(c.topn) +
                            ";prob_thresh=" + std::to_string(c.thresh) + ";};"};
    ASSERT_NE(e.parm, nullptr);
    size_t heap = 0;
    for (int pass = 0; pass < 2; ++pass) {  // the second stream takes no more memory
      Rows out = Stream(e, speech);
      ASSERT_EQ(out.size(), in.size());
      ASSERT_EQ(want.size(), out.size() * static_cast<size_t>(dim));
      int changed = 0;
      for (size_t t = 0; t < out.size(); ++t) {
        ASSERT_EQ(out[t].size(), static_cast<size_t>(dim));
        // Counts records that differ from their input in at least one value.
        changed += out[t] != in[t];
        for (int i = 0; i < dim; ++i)
          ASSERT_NEAR(out[t][i], want[t * dim + i], 1e-5 * std::max(1.0f, std::fabs(want[t * dim + i]))) << t << "," << i;
      }
      // The comparison with numpy alone would also pass if neither side did anything. So a case
      // that should apply offsets must change more than half of the records, and the two that
      // select no Gaussian must leave each one bit for bit: top-n 0, and a threshold of 1.5 that
      // no posterior reaches.
      if (c.unchanged)
        EXPECT_EQ(changed, 0);
      else
        EXPECT_GT(changed, static_cast<int>(out.size()) / 2);
      size_t now = wtk_heap_bytes(e.parm->fmpe->heap);
      // The first pass may grow the heap and just sets the mark. The second must end at the same
      // number of bytes, so what the first one took has to be reused.
      if (pass) {
        EXPECT_EQ(now, heap);
      }
      heap = now;
    }
  }
}

TEST(Fmpe, RefusedTrees) {
  vbx_fixtures::TempDir dir{"native_fmpe"};
  const std::string d = dir.path();
  // The tree has a single leaf at level 0, so declaring level 1 as the last one leaves it too
  // high. The tags are compared without regard to case, which the accepted case with "mean" and
  // "gConst" shows.
  const struct {
    const char* name;
    std::string tree;  // empty: no file named
    bool ok;
  } cases[] = {
      {"accepted", OneGaussTree(2, 13), true},
      {"no gausscluster_fn", "", false},
      {"vector size of another record", OneGaussTree(2, 12), false},
      {"a leaf above the last level", OneGaussTree(2, 13, "1"), false},
      {"levels beyond the bound", OneGaussTree(2, 13, "40"), false},
      {"another tag", OneGaussTree(2, 13, "0", "MEAN", "GCONS"), false},
      {"a tag of 21 characters", OneGaussTree(2, 13, "0", "MEANMEANMEANMEANMEANM"), false},
      {"a tag in lower case", OneGaussTree(2, 13, "0", "mean", "gConst"), true},
      {"no variance offsets", OneGaussTree(2, 13, "0", "MEAN", "GCONST", false), false},
      {"a mean of another size", [] {
         std::string t = OneGaussTree(1, 13);
         // Finds the first match, which is the mean of the cluster and not that of the Gaussian
         // after it. The 9 is the length of the text searched for, and the 13 values behind the
         // changed size stay.
         size_t at = t.find("<MEAN> 13");
         return t.replace(at, 9, "<MEAN> 12");
       }(), false},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = d + "/t" + std::to_string(++i);
    std::ofstream(path) << c.tree;
    // An empty tree means that the key is left out of the cfg. The empty file written above is
    // then not named anywhere.
    std::string cfg = c.tree.empty() ? "TARGETKIND=MFCC_0;use_fmpe=1;fmpe={gausscluster_topn=1;};" : FmpeCfg(path, 1);
    testing::internal::CaptureStdout();
    front_test::Extractor e{cfg};
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(e.parm != nullptr, c.ok);
  }
}

// The nodes are linked by hand on the stack, a before b, and are printed in list order with the
// index in brackets and the value in six decimals.
TEST(Fmpe, PrintsAPosteriorList) {
  wtk_fmpe_feapos b{nullptr, nullptr, 0.25, 3};
  wtk_fmpe_feapos a{nullptr, &b, 0.5, 2};
  testing::internal::CaptureStdout();
  wtk_fmpe_feapos_print_list(&a);
  std::string s = testing::internal::GetCapturedStdout();
  char head[64];
  // The heading holds the address of the first node, which differs from run to run, so it is
  // formatted here with the same %p instead of being written into the expected text.
  std::snprintf(head, sizeof(head), "============== fp=%p ====================\n", static_cast<void*>(&a));
  EXPECT_EQ(s, std::string(head) + "v[2]=0.500000\nv[3]=0.250000\n==================================\n");
}

}  // namespace

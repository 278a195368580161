// The HMM set: model list and master macro file in text and both binary forms, against a
// python3 reader of the text form; the format's edge cases and the state scores.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "sonalo/native/toolkit/tests/str_source.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "testing/native_resources/native_resources.h"
#include "wtk_hmmset.h"

namespace {

using native_resources::MmfForm;
using native_test::StrSource;

// Loads a list and a model text in one step. The label table is declared before set because the
// set's initialiser uses it, and is deleted after it. Both results start at -1, so a failed list
// load leaves model_ret at -1 and ok() false.
struct Set {
  wtk_label* label = wtk_label_new(1033);
  wtk_hmmset* set;
  int list_ret = -1, model_ret = -1;
  Set(const std::string& list, const std::string& mmf, bool le = false, int slots = 1000)
      : set(wtk_hmmset_new2(label, slots)) {
    // The byte order must be set before the load, since the binary numbers are read during it.
    set->use_le = le;
    StrSource l(list), m(mmf);
    // The list goes first: it fixes which models exist, and a model it does not name is dropped
    // when the model file is read.
    list_ret = wtk_hmmset_load_list(set, &l.src);
    if (list_ret == 0) model_ret = wtk_hmmset_load_model(set, &m.src);
  }
  ~Set() {
    wtk_hmmset_delete(set);
    wtk_label_delete(label);
  }
  bool ok() const { return list_ret == 0 && model_ret == 0; }
  // Null means the name is not in the list. A listed model without a definition is found, but its
  // states pointer is null.
  wtk_hmm* Hmm(const std::string& n) { return wtk_hmmset_find_hmm(set, n.data(), static_cast<int>(n.size())); }
};

// Nine significant digits are enough to tell any two floats apart.
std::string Num(double v) {
  char b[40];
  snprintf(b, sizeof b, "%.9g", v);
  return b;
}

// The same lines as mmf_reader.py prints.
std::string Dump(wtk_hmmset* set, const std::string& list) {
  std::ostringstream o;
  std::istringstream in(list);
  for (std::string name; in >> name;) {
    // The result is used unchecked, so each name in the list must be one the set was loaded with.
    wtk_hmm* h = wtk_hmmset_find_hmm(set, name.data(), static_cast<int>(name.size()));
    if (!h->states) {
      o << "hmm " << name << " 0\n";
      continue;
    }
    int N = h->num_state;
    o << "hmm " << name << " " << N << "\n";
    // States count from 1, and the first and last have no output distribution, so 2 to N - 1 are
    // printed. The vectors and the transition matrix also count from 1, while mixtures count from
    // 0 and are printed one higher.
    for (int i = 2; i < N; ++i) {
      wtk_state* st = h->states[i];
      o << "state " << i << " " << st->index << "\n";
      for (int k = 0; k < st->streams[0].nmixture; ++k) {
        wtk_mixture& m = st->streams[0].mixtures[k];
        o << "mix " << k + 1 << " " << Num(m.weight) << "\nmean";
        for (int d = 1; d <= wtk_vector_size(m.pdf->mean); ++d) o << " " << Num(m.pdf->mean[d]);
        o << "\nvar";
        for (int d = 1; d <= wtk_vector_size(m.pdf->variance); ++d) o << " " << Num(m.pdf->variance[d]);
        o << "\ngconst " << Num(m.pdf->gconst) << "\n";
      }
    }
    for (int i = 1; i <= N; ++i) {
      o << "trans";
      for (int j = 1; j <= N; ++j) o << " " << Num(h->transP[i][j]);
      o << "\n";
    }
    // entry holds two numbers for each state j, at 2j and 2j + 1. The first is the lowest state
    // with a transition into j: model m3 can skip from state 1 to state 3, so its entry[6] is 1.
    for (int j = 2; j <= N; ++j) o << "entry " << j << " " << h->entry[2 * j] << " " << h->entry[2 * j + 1] << "\n";
  }
  return o.str();
}

// Line by line: words equal, numbers within float rounding.
void ExpectSameDump(const std::string& got, const std::string& want, const std::string& what) {
  std::istringstream a(got), b(want);
  std::string x, y;
  int n = 0, bad = 0;
  while (a >> x) {
    // A failed ASSERT leaves this helper only; the calling test goes on with its next checks.
    ASSERT_TRUE(static_cast<bool>(b >> y)) << what << " longer than the reference at " << x;
    ++n;
    char* end1;
    char* end2;
    double u = strtod(x.c_str(), &end1), v = strtod(y.c_str(), &end2);
    // A word counts as a number when strtod reads it to its end, so "state" or "mix" falls back to
    // exact comparison.
    bool numbers = *end1 == 0 && *end2 == 0;
    // The tolerance is 1e-5 for values up to 1 in size and relative above that: a reference of 200
    // allows a difference of 0.002.
    if (numbers ? std::fabs(u - v) > 1e-5 * std::max(1.0, std::fabs(v)) : x != y) {
      // Only the first four differences are printed, so that one shifted word does not flood the
      // log.
      if (++bad < 5) ADD_FAILURE() << what << ": word " << n << ": " << x << " against " << y;
    }
  }
  // The loop ends with the first text, so words left over in the second have to be looked for
  // here.
  EXPECT_FALSE(static_cast<bool>(b >> y)) << what << " shorter than the reference";
  // Two empty dumps would agree, so a minimum number of compared words is required.
  EXPECT_GT(n, 100);
}

// Four models of three emitting states with two Gaussians each, tied together at several levels.
// Wherever two places use one shared name, the contents are copied too, so that both describe the
// same object.
native_resources::MmfSpec SharedSpec() {
  native_resources::MmfSpec spec = native_resources::SyntheticMmf(4, 3, 2, 13);
  spec.vec_size = 13;
  spec.parm_kind = "MFCC_0";
  spec.shared_variance = "var0";
  spec.shared_mean = "mean0";
  spec.models[0].states[1].mix[1].shared = "g_shared";
  // Copied after the name is set, so the copy carries "g_shared" as well. The spec counts states
  // from 0 and the loaded set from 1 with an entry state in front: states[1] here is state 3
  // there.
  spec.models[2].states[0].mix[0] = spec.models[0].states[1].mix[1];
  spec.models[1].states[2].shared = "s_shared";
  spec.models[3].states[0] = spec.models[1].states[2];
  spec.models[1].shared_transp = "t_shared";
  spec.models[2].shared_transp = "t_shared";
  spec.models[2].transp = spec.models[1].transp;
  // With rows and columns from 0, [0][2] is the step from state 1 to state 3. The row still sums
  // to 1: 0.9 + 0.1.
  spec.models[3].transp[0][1] = 0.9f;  // a skip from the entry state
  spec.models[3].transp[0][2] = 0.1f;
  spec.models[3].transp[4][4] = 0.3f;  // the last row is never read
  return spec;
}

TEST(HmmSet, GeneratedSetInAllFormsAgreesWithPythonReader) {
  native_resources::MmfSpec spec = SharedSpec();
  // A line with two names makes the first another name for the second. The Python reader gets the
  // list without this line, and Dump is given that same shorter list.
  const std::string list = native_resources::HmmList(spec) + "alias m2\n";
  vbx_fixtures::TempDir dir("native_mmf");
  const std::string text = native_resources::MmfImage(spec, MmfForm::kText);
  vbx_fixtures::WriteFile(dir / "list", native_resources::HmmList(spec));
  vbx_fixtures::WriteFile(dir / "mmf", text);
  std::string want;
  vbx_fixtures::RunOptions options;
  options.output = &want;
  // A script failure is then explained by want, which the assertion prints.
  options.stderr_to_output = true;
  ASSERT_EQ(vbx_fixtures::RunPython(std::string(VBX_SOURCE_DIR) + "/sonalo/native/rec/tests/mmf_reader.py",
                                    {dir / "list", dir / "mmf"}, options),
            0)
      << want;
  struct Case {
    MmfForm form;
    bool le;
  } cases[] = {{MmfForm::kText, false}, {MmfForm::kBinaryBigEndian, false}, {MmfForm::kBinaryLittleEndian, true}};
  for (const Case& c : cases) {
    Set s(list, native_resources::MmfImage(spec, c.form), c.le);
    // Stops here on a failed load, because Dump would follow pointers of models that were never
    // filled.
    ASSERT_TRUE(s.ok()) << static_cast<int>(c.form);
    ExpectSameDump(Dump(s.set, native_resources::HmmList(spec)), want, "form " + std::to_string(static_cast<int>(c.form)));
    // The alias adds a name but no model, so the count stays at four.
    EXPECT_EQ(s.set->num_phy_hmm, 4);
    EXPECT_EQ(s.set->num_states, 11);  // 12 emitting states, one shared
    EXPECT_EQ(s.set->vec_size, 13);
    EXPECT_EQ(s.Hmm("alias"), s.Hmm("m2"));
    // Shared objects are one object each.
    EXPECT_EQ(s.Hmm("m1")->states[4], s.Hmm("m3")->states[2]);
    EXPECT_EQ(s.Hmm("m1")->transP, s.Hmm("m2")->transP);
    // The Gaussian is shared, not its place in the mixture: it is the second component in m0 and
    // the first in m2.
    EXPECT_EQ(s.Hmm("m0")->states[3]->streams[0].mixtures[1].pdf, s.Hmm("m2")->states[2]->streams[0].mixtures[0].pdf);
    EXPECT_EQ(s.Hmm("m3")->entry[2 * 3], 1);  // the skip from the entry state
    EXPECT_EQ(s.Hmm("m3")->entry[2 * 5], 4);  // the exit from the last emitting state only
  }
  // Big-endian data read as little-endian does not give the same set.
  Set wrong(list, native_resources::MmfImage(spec, MmfForm::kBinaryBigEndian), true);
  // Passes if the load fails or if the values differ. The && keeps Dump from running on a set that
  // did not load.
  EXPECT_FALSE(wrong.ok() && Dump(wrong.set, native_resources::HmmList(spec)) == Dump(Set(list, text).set, native_resources::HmmList(spec)));
}

// Fixes the vector size at 2, which the means and variances of the models below have to match.
const char* kOptions = "~o <STREAMINFO> 1 2 <VECSIZE> 2 <NULLD> <MFCC> <DIAGC>\n";
const char* kState = "<MEAN> 2 0 1 <VARIANCE> 2 1 4 <GCONST> 3";
std::string Model(const std::string& name, const std::string& body) { return "~h \"" + name + "\" <BEGINHMM> " + body + " <ENDHMM>\n"; }
// Row by row: state 1 always goes to 2, state 2 stays or leaves with 0.5 each, and the last row is
// all zero.
const char* kTrans3 = "<TRANSP> 3 0 1 0 0 0.5 0.5 0 0 0";

TEST(HmmSet, FormatEdgeCases) {
  // The smallest complete model: one emitting state, numbered 2, between entry and exit.
  std::string good = std::string("<NUMSTATES> 3 <STATE> 2 ") + kState + " " + kTrans3;
  struct Case {
    std::string mmf;
    bool ok;
  } cases[] = {
      {kOptions + Model("a", good), true},
      {std::string(kOptions) + "#!MMF!# \"a\" <BEGINHMM> " + good + " <ENDHMM>\n", true},
      {"~o <STREAMINFO> 6 1 1 1 1 1 1 <VECSIZE> 6\n", false},
      {kOptions + Model("a", std::string("<NUMSTATES> 2 <TRANSP> 2 0 1 0 0")), false},
      {kOptions + Model("a", std::string("<NUMSTATES> 3 <STATE> 1 ") + kState + " " + kTrans3), false},
      {kOptions + Model("a", std::string("<NUMSTATES> 3 <STATE> 3 ") + kState + " " + kTrans3), false},
      {kOptions + Model("a", std::string("<NUMSTATES> 4 <STATE> 2 ") + kState + " <TRANSP> 4 0 1 0 0 0 .5 .5 0 0 0 .5 .5 0 0 0 0"), false},
      {kOptions + Model("a", std::string("<NUMSTATES> 3 <STATE> 2 ") + kState + " <TRANSP> 2 0 1 0 0"), false},
      {kOptions + Model("a", std::string("<NUMSTATES> 3 <STATE> 2 <NUMMIXES> 2 <MIXTURE> 3 0.5 ") + kState + " " + kTrans3), false},
      {kOptions + Model("a", std::string("<NUMSTATES> 3 <STATE> 2 ~s \"nowhere\" ") + kTrans3), false},
      {kOptions + Model("a", std::string("<NUMSTATES> 3 <STATE> 2 <MEAN> 3 0 1 2 <VARIANCE> 3 1 1 1 ") + kTrans3), false},
      {kOptions + Model("a", good) + "<MEAN> 2 0 0\n", false},
      {kOptions + Model("a", good) + Model("a", good), false},
      {kOptions + Model("a", good) + "~w \"w\" <SWEIGHTS> 1 1\n", false},
      {Model("a", good), false},
      {kOptions + Model("a", good) + ".\n", true},
      {kOptions + Model("a", good) + "~h", false},
  };
  // Among the refused texts are a state numbered 1 or 3 in a model of three, where only state 2
  // emits, and a mean of three values against a vector size of 2.
  for (const Case& c : cases) {
    Set s("a\nb\n", c.mmf);
    EXPECT_EQ(s.ok(), c.ok) << c.mmf;
    if (!c.ok) continue;
    wtk_hmm* a = s.Hmm("a");
    ASSERT_NE(a->states, nullptr);
    EXPECT_EQ(s.Hmm("b")->states, nullptr);  // listed, never defined
    wtk_mixpdf* pdf = a->states[2]->streams[0].mixtures[0].pdf;
    // Variances are kept as -0.5 / variance, ready to be multiplied by the squared distance: 1
    // becomes -0.5 and 4 becomes -0.125.
    EXPECT_FLOAT_EQ(pdf->variance[1], -0.5f);
    EXPECT_FLOAT_EQ(pdf->variance[2], -0.125f);
    // The constant is scaled by the same factor: -0.5 * 3 = -1.5.
    EXPECT_FLOAT_EQ(pdf->gconst, -1.5f);
    EXPECT_EQ(a->transP[1][1], -1e10f);  // probability 0
    // Transitions are stored as natural logarithms, with -1e10 in place of ln 0.
    EXPECT_FLOAT_EQ(a->transP[2][3], std::log(0.5f));
    EXPECT_EQ(a->transP[3][3], -1e10f);
  }
}

TEST(HmmSet, SharedVarianceWeightsAndUnlistedModels) {
  // Two Gaussians on one ~v both see -0.5/variance; a weight of 0 is ln 0.
  std::string mmf = std::string(kOptions) + "~v \"v\" <VARIANCE> 2 2 8\n" +
                    Model("a", std::string("<NUMSTATES> 3 <STATE> 2 <NUMMIXES> 2 <MIXTURE> 1 1 <MEAN> 2 0 0 ~v \"v\" "
                                           "<GCONST> 1 <MIXTURE> 2 0 <MEAN> 2 1 1 ~v \"v\" <GCONST> 1 ") +
                              kTrans3);
  Set s("a\n", mmf);
  ASSERT_TRUE(s.ok());
  wtk_stream& st = s.Hmm("a")->states[2]->streams[0];
  // Both Gaussians point to one vector, so it must be converted once only. A second pass would
  // turn the first value, -0.25, into -0.5 / -0.25 = 2.
  EXPECT_EQ(st.mixtures[0].pdf->variance, st.mixtures[1].pdf->variance);
  EXPECT_FLOAT_EQ(st.mixtures[1].pdf->variance[1], -0.25f);
  EXPECT_FLOAT_EQ(st.mixtures[1].pdf->variance[2], -0.0625f);
  // Unlike a transition of 0, which becomes -1e10, a weight of 0 is stored as true minus infinity.
  EXPECT_EQ(st.mixtures[1].weight, -INFINITY);
  // A model missing from the list is read and dropped, even where a fast look-up would answer
  // the only model of the slot.
  std::string two = std::string(kOptions) + Model("zz", std::string("<NUMSTATES> 3 <STATE> 2 ") + kState + " " + kTrans3);
  // With a single slot every name falls into the same place, so zz meets the entry of a during the
  // load.
  Set one_slot("a\n", two, false, 1);
  ASSERT_TRUE(one_slot.ok());
  // States here would mean that the body of zz had been read into a.
  EXPECT_EQ(one_slot.Hmm("a")->states, nullptr);
  EXPECT_EQ(one_slot.Hmm("zz"), nullptr);
  // Without GCONST the value comes from the variances: 2 ln 2pi + ln 1 + ln 4.
  Set no_g("a\n", kOptions + Model("a", std::string("<NUMSTATES> 3 <STATE> 2 <MEAN> 2 0 1 <VARIANCE> 2 1 4 ") + kTrans3));
  ASSERT_TRUE(no_g.ok());
  // In numbers: 3.675754 + 0 + 1.386294 = 5.062048, and times -0.5 gives -2.531024.
  EXPECT_NEAR(no_g.Hmm("a")->states[2]->streams[0].mixtures[0].pdf->gconst, -0.5 * (2 * std::log(2 * M_PI) + std::log(4.0)), 1e-5);
}

TEST(HmmSet, ScoresAndLogAdd) {
  struct Case {
    double x, y, want;
  } cases[] = {{0, 0, std::log(2.0)}, {0, -30, 0}, {-1e10, -6e9, -1e10}, {-1, -2, -1 + std::log1p(std::exp(-1.0))}};
  // For 0 and -30 the smaller term adds only e^-30, far within the tolerance. -1e10 and -6e9 both
  // count as ln 0, and the answer is -1e10, not the larger of the two.
  for (const Case& c : cases) EXPECT_NEAR(wtk_log_add(c.x, c.y, -23.025850929940457), c.want, 1e-6) << c.x << " " << c.y;
  std::string mmf = std::string(kOptions) +
                    Model("a", std::string("<NUMSTATES> 3 <STATE> 2 <NUMMIXES> 2 <MIXTURE> 1 0.25 ") + kState +
                                   " <MIXTURE> 2 0.75 <MEAN> 2 1 1 <VARIANCE> 2 1 1 <GCONST> 2 " + kTrans3);
  Set s("a\n", mmf);
  ASSERT_TRUE(s.ok());
  wtk_vector* x = wtk_vector_new(2);
  // Elements count from 1 here too; x[0] is not a data element.
  x[1] = 0.5f, x[2] = 2;
  // Each Gaussian: -0.5 (gconst + sum (x - m)^2 / v).
  double g1 = -0.5 * (3 + 0.25 / 1 + 1.0 / 4), g2 = -0.5 * (2 + 0.25 + 1);
  wtk_state* st = s.Hmm("a")->states[2];
  EXPECT_NEAR(wtk_mixpdf_calc_dia(st->streams[0].mixtures[0].pdf, x), g1, 1e-6);
  // The state adds its weighted Gaussians as probabilities. g1 is -1.75 and g2 is -1.625, so the
  // result is ln(0.25 e^-1.75 + 0.75 e^-1.625), about -1.655.
  EXPECT_NEAR(wtk_state_calc_dia(s.set, st, x), std::log(0.25 * std::exp(g1) + 0.75 * std::exp(g2)), 1e-5);
  wtk_free(x);
}

// Components scored side by side give each component's own sum, to the bit, for full and partial
// groups and for a component shared by two states.
TEST(HmmSet, GroupedComponentsScoreAsEachAlone) {
  for (int mixtures : {1, 4, 5, 9}) {
    SCOPED_TRACE(mixtures);
    native_resources::MmfSpec spec = native_resources::SyntheticMmf(2, 3, mixtures, 39);
    Set s(native_resources::HmmList(spec), native_resources::MmfImage(spec, native_resources::MmfForm::kText));
    ASSERT_TRUE(s.ok());
    wtk_vector* x = wtk_vector_new(39);
    // Values that are not round make a changed order of additions visible in the last bits.
    for (int d = 1; d <= 39; ++d) x[d] = 0.37f * std::sin(float(d * 7));
    wtk_hmm** hmms = static_cast<wtk_hmm**>(s.set->hmm_array->slot);
    for (int m = 0; m < s.set->num_phy_hmm; ++m)
      for (int j = 2; j < hmms[m]->num_state; ++j) {
        wtk_state* st = hmms[m]->states[j];
        wtk_stream& str = st->streams[0];
        // Integer division rounds down to whole groups: with four lanes, 9 components give 8
        // grouped and one scored by itself, and 1 component gives no group.
        EXPECT_EQ(str.ngrouped, mixtures / WTK_MIX_LANES * WTK_MIX_LANES);
        EXPECT_EQ(str.groups != nullptr, mixtures >= WTK_MIX_LANES);
        // ln 0 is the neutral start for a sum of logarithms.
        double alone = WTK_LOG_ZERO;
        for (int k = 0; k < str.nmixture; ++k) {
          const float one = wtk_mixpdf_calc_dia(str.mixtures[k].pdf, x);
          if (k < str.ngrouped) {
            float lanes[WTK_MIX_LANES];
            // Groups lie one after another, wtk_mixgroup_size(39) elements apart. Component k is
            // lane k % WTK_MIX_LANES of group k / WTK_MIX_LANES: with four lanes, k = 6 is lane 2
            // of group 1.
            wtk_mixgroup_calc_dia(str.groups + size_t(k / WTK_MIX_LANES) * wtk_mixgroup_size(39), 39, x, lanes);
            EXPECT_EQ(lanes[k % WTK_MIX_LANES], one) << m << " " << j << " " << k;
          }
          // Added in component order and with the set's own limit, since either could change the
          // last bits of the sum.
          alone = wtk_log_add(alone, str.mixtures[k].weight + one, s.set->min_log_exp);
        }
        // The running sum stays in double and is rounded to float once, at the end; rounding at
        // each step could give another result.
        EXPECT_EQ(wtk_state_calc_dia(s.set, st, x), float(alone));
      }
    wtk_free(x);
  }
  // One ~m Gaussian in two states of four components: each state's group holds its copy.
  const std::string four = std::string("<NUMMIXES> 4 <MIXTURE> 1 0.25 ~m \"g\" <MIXTURE> 2 0.25 ") + kState +
                           " <MIXTURE> 3 0.25 " + kState + " <MIXTURE> 4 0.25 " + kState;
  std::string mmf = std::string(kOptions) + "~m \"g\" <MEAN> 2 0.5 1 <VARIANCE> 2 1 4 <GCONST> 1\n" +
                    Model("a", "<NUMSTATES> 4 <STATE> 2 " + four + " <STATE> 3 " + four +
                                   " <TRANSP> 4 0 1 0 0 0 0.5 0.5 0 0 0 0.5 0.5 0 0 0 0");
  Set shared("a\n", mmf);
  ASSERT_TRUE(shared.ok());
  wtk_vector* x = wtk_vector_new(2);
  x[1] = 0.25f, x[2] = -1;
  wtk_hmm* a = shared.Hmm("a");
  // Both states point to one Gaussian object, although each has its own groups array.
  EXPECT_EQ(a->states[2]->streams[0].mixtures[0].pdf, a->states[3]->streams[0].mixtures[0].pdf);
  float g2[WTK_MIX_LANES], g3[WTK_MIX_LANES];
  wtk_mixgroup_calc_dia(a->states[2]->streams[0].groups, 2, x, g2);
  wtk_mixgroup_calc_dia(a->states[3]->streams[0].groups, 2, x, g3);
  // The shared Gaussian is component 1 of both states, hence lane 0 of each group.
  EXPECT_EQ(g2[0], wtk_mixpdf_calc_dia(a->states[2]->streams[0].mixtures[0].pdf, x));
  EXPECT_EQ(g3[0], g2[0]);
  wtk_free(x);
}

// Two groups scored together give each component's own sum, to the bit: streams of whole pairs,
// of pairs and a last group, with components after the groups, over several frames.
TEST(HmmSet, PairedGroupsScoreAsEachAlone) {
  // With four lanes, 8 is one pair, 12 a pair and a single group, 13 adds one ungrouped component,
  // 16 is two pairs, and 19 two pairs and three ungrouped components.
  for (int mixtures : {8, 12, 13, 16, 19}) {
    SCOPED_TRACE(mixtures);
    native_resources::MmfSpec spec = native_resources::SyntheticMmf(2, 3, mixtures, 39);
    Set s(native_resources::HmmList(spec), native_resources::MmfImage(spec, native_resources::MmfForm::kText));
    ASSERT_TRUE(s.ok());
    wtk_vector* x = wtk_vector_new(39);
    wtk_hmm** hmms = static_cast<wtk_hmm**>(s.set->hmm_array->slot);
    for (int frame = 0; frame < 3; ++frame) {
      for (int d = 1; d <= 39; ++d) x[d] = 0.37f * std::sin(float(d * 7 + frame)) - 0.1f * float(frame);
      for (int m = 0; m < s.set->num_phy_hmm; ++m)
        for (int j = 2; j < hmms[m]->num_state; ++j) {
          wtk_stream& str = hmms[m]->states[j]->streams[0];
          ASSERT_EQ(str.ngrouped, mixtures / WTK_MIX_LANES * WTK_MIX_LANES);
          int pairs = 0;
          // Runs only while a whole pair remains: for 12 grouped components and four lanes it
          // takes 0 to 7 and stops, as 8 + 8 exceeds 12.
          for (int k = 0; k + 2 * WTK_MIX_LANES <= str.ngrouped; k += 2 * WTK_MIX_LANES, ++pairs) {
            float lanes[2 * WTK_MIX_LANES];
            wtk_mixgroup2_calc_dia(str.groups + size_t(k / WTK_MIX_LANES) * wtk_mixgroup_size(39), 39, x, lanes);
            // The lanes of the first group come first, followed by those of the second, so lane l
            // belongs to component k + l.
            for (int l = 0; l < 2 * WTK_MIX_LANES; ++l)
              EXPECT_EQ(lanes[l], wtk_mixpdf_calc_dia(str.mixtures[k + l].pdf, x)) << m << " " << j << " " << k + l;
          }
          // Makes sure the loop above compared as many pairs as the stream holds.
          EXPECT_EQ(pairs, mixtures / (2 * WTK_MIX_LANES));
          double alone = WTK_LOG_ZERO;
          for (int k = 0; k < str.nmixture; ++k)
            alone = wtk_log_add(alone, str.mixtures[k].weight + wtk_mixpdf_calc_dia(str.mixtures[k].pdf, x),
                                s.set->min_log_exp);
          // Covers the whole path through pairs, a last group and leftover components, which must
          // add up as the plain loop does.
          EXPECT_EQ(wtk_state_calc_dia(s.set, hmms[m]->states[j], x), float(alone)) << m << " " << j;
        }
    }
    wtk_free(x);
  }
}

}  // namespace

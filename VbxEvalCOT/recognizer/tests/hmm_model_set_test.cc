/*
 * Checks HmmModelSet against model images built by BuildModelFile, from parsing through to
 * likelihoods and the closest-model search. Each test parses an image, sometimes after patching
 * bytes at a computed offset or changing the build options, and then reads the result back through
 * the accessors. The first test also compares the loaded set with what a separate Python reader
 * prints for the same file. Scores are cached per frame, so tests call ResetFrame before scoring a
 * new feature vector.
 */
#include "VbxEvalCOT/recognizer/hmm_model_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "VbxEvalCOT/recognizer/tests/test_support.h"
#include "testing/scorer_models/scorer_models.h"

namespace recognizer {
namespace {

using scorer_models::BuildModelFile;
using scorer_models::ModelOptions;

// Built on the first call and then shared by the tests; it is const, so a test that patches bytes
// has to copy them first.
const scorer_models::ModelFile& Generated() {
  static const scorer_models::ModelFile file = BuildModelFile();
  return file;
}

// The offset counts bytes and is not checked, so four bytes must remain after it. memcpy keeps the
// write valid at offsets that are not aligned.
void SetInt(std::vector<uint8_t>* image, size_t offset, int32_t v) { std::memcpy(image->data() + offset, &v, 4); }
void SetFloat(std::vector<uint8_t>* image, size_t offset, float v) { std::memcpy(image->data() + offset, &v, 4); }

TEST(HmmModelSetTest, LoadsTheGeneratedFileLikeTheIndependentReader) {
  recognizer_test::ScratchDir dir;
  const auto& file = Generated();
  ASSERT_TRUE(scorer_models::WriteFile(dir / "m.dll", file.bytes));
  HmmModelSet set;
  ASSERT_TRUE(set.Load(dir / "m.dll"));
  EXPECT_EQ(kModelCount, set.model_count());
  EXPECT_EQ(kStateCount, set.state_count());
  EXPECT_EQ(kTransitionCount, set.transition_count());
  EXPECT_TRUE(set.has_names());

  const std::string out = recognizer_test::RunPython("read_model.py", {dir / "m.dll", "k-ae+t", "aa", "bghmm"},
                                                     dir / "read.txt");
  std::istringstream lines(out);
  std::string line;
  int checked = 0;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    // For these two kinds the line's arrival is tallied; of their contents only the form is
    // compared.
    if (kind == "counts" || kind == "form") {
      ++checked;
      if (kind == "form") {
        std::string form;
        in >> form;
        EXPECT_EQ("named", form);
      }
    } else if (kind == "special") {
      int sil, sp, bg;
      in >> sil >> sp >> bg;
      EXPECT_EQ(sil, set.sil());
      EXPECT_EQ(sp, set.sp());
      EXPECT_EQ(bg, set.bghmm());
      ++checked;
    } else if (kind == "model") {
      std::string name;
      int index, s2, s3, s4, trans;
      in >> name >> index >> s2 >> s3 >> s4 >> trans;
      // The set keeps the double quotes around a name, while the script prints it without them.
      EXPECT_EQ("\"" + name + "\"", set.name(index));
      // states[0] to states[2] belong to HMM states 2 to 4, so s2 is found at index 0 and s4 at
      // index 2.
      EXPECT_EQ(s2, set.model(index).states[0]);
      EXPECT_EQ(s4, set.model(index).states[2]);
      EXPECT_EQ(trans, set.model(index).transition);
      EXPECT_EQ(index, set.FindClosestHmm(name));
      ++checked;
    } else if (kind == "logtrans") {
      int m, i, j;
      double v;
      in >> m >> i >> j >> v;
      // Entries outside rows up to 4 and columns from 2 are not compared but still count towards
      // the total below.
      if (i <= 4 && j >= 2) {
        EXPECT_NEAR(v, set.TransitionLogProb(0, i, j), 1e-4 * std::abs(v) + 1e-5);
      }
      ++checked;
    } else if (kind == "state0") {
      int mix;
      double w, g, mean, var;
      in >> mix >> w >> g >> mean >> var;
      EXPECT_EQ(mix, set.state(0).mixtures);
      EXPECT_NEAR(g, set.state(0).gconsts[0], 1e-3 * std::abs(g));
      // The added 1 keeps an absolute tolerance of 1e-4 when the mean is close to zero, where a
      // purely relative one would vanish.
      EXPECT_NEAR(mean, set.state(0).means[0], 1e-4 * (1 + std::abs(mean)));
      ++checked;
    }
  }
  // Two counts and form lines, one special, three models (one per name passed), 25 transitions and
  // one state0 make 32. RunPython returns an empty string on failure, so without this total a
  // failed script would pass with nothing compared.
  EXPECT_EQ(2 + 1 + 3 + 25 + 1, checked) << out;
}

TEST(HmmModelSetTest, RejectsWrongCountsAndShortFiles) {
  recognizer_test::ScratchDir dir;
  std::vector<uint8_t> image = Generated().bytes;
  HmmModelSet set;
  // The untouched image has to parse first, so that each refusal below can only come from the
  // change made to it.
  EXPECT_TRUE(set.Parse(image, {}));

  std::vector<uint8_t> wrong = image;
  SetInt(&wrong, 8, 57);
  EXPECT_FALSE(set.Parse(wrong, {}));
  // A refused Parse leaves the set empty, even though this same set held a full model table just
  // before.
  EXPECT_EQ(0, set.model_count());

  std::vector<uint8_t> cut(image.begin(), image.end() - 100);
  EXPECT_FALSE(set.Parse(cut, {}));
  EXPECT_FALSE(set.Load(dir / "missing.dll"));

  // A state index beyond the state table is refused instead of read past it.
  std::vector<uint8_t> bad_state = image;
  // The model records, 36 bytes each, end the image, so the table's start is found by counting
  // back from the end.
  const size_t first_model = image.size() - size_t(kModelCount) * 36;
  // Valid state indices run from 0 to kStateCount - 1, so kStateCount is the smallest one that
  // must be refused.
  SetInt(&bad_state, first_model + 20, kStateCount);
  EXPECT_FALSE(set.Parse(bad_state, {}));
}

TEST(HmmModelSetTest, StatesWithoutMixturesLoad) {
  ModelOptions none;
  none.mixtures = 0;
  HmmModelSet set;
  ASSERT_TRUE(set.Parse(BuildModelFile(none).bytes, {}));
  int empty = 0;
  for (int i = 0; i < set.state_count(); ++i) empty += set.state(i).mixtures == 0;
  // Asks for at least one empty state, so the test proves that Parse really met the case it is
  // about.
  EXPECT_GT(empty, 0);
}

TEST(HmmModelSetTest, ClientFormTakesTheHeaderCounts) {
  ModelOptions small;
  small.only_models = {"aa", "k-ae+t", "sil", "sp"};
  small.state_count = 200;
  small.transition_count = 3;
  const auto file = BuildModelFile(small);
  HmmModelSet set;
  // The same bytes fail under the default options because their counts differ from the standard
  // ones; only the flag in the next call lets them through.
  EXPECT_FALSE(set.Parse(file.bytes, {}));
  ASSERT_TRUE(set.Parse(file.bytes, {.require_standard_counts = false}));
  EXPECT_EQ(4, set.model_count());
  EXPECT_EQ(3, set.transition_count());
  // Models keep the order of only_models, so 0 is "aa" and 1 is "k-ae+t", which counts as a vowel
  // by its centre although both its contexts are consonants.
  EXPECT_TRUE(set.model(0).vowel);
  EXPECT_TRUE(set.model(1).vowel);
  EXPECT_EQ(file.sil, set.bghmm());  // no background model: silence stands in
}

TEST(HmmModelSetTest, NamelessFormIsToldByItsSize) {
  ModelOptions nameless;
  nameless.names = false;
  const auto file = BuildModelFile(nameless);
  ASSERT_EQ(0, file.bytes.back());  // the last byte alone cannot tell the forms apart
  HmmModelSet set;
  ASSERT_TRUE(set.Parse(file.bytes, {}));
  EXPECT_FALSE(set.has_names());
  // The special models are still found when the file carries no names.
  EXPECT_EQ(file.sil, set.sil());
  EXPECT_EQ(file.sp, set.sp());
  EXPECT_EQ(file.bghmm, set.bghmm());
  // The search compares names, so it finds nothing here, not even for "sil", whose index is known.
  EXPECT_EQ(-1, set.FindClosestHmm("sil"));
}

TEST(HmmModelSetTest, LogFloorsOfTransitionsAndWeights) {
  std::vector<uint8_t> image = Generated().bytes;
  // Matrix 0 row 2 column 4 is 0 in the file; make the state-0 weight negligible.
  HmmModelSet set;
  ASSERT_TRUE(set.Parse(image, {}));
  // A stored probability of 0 becomes the finite floor kLogZero rather than minus infinity.
  EXPECT_FLOAT_EQ(float(kLogZero), set.TransitionLogProb(0, 2, 4));
  EXPECT_NEAR(std::log(0.7), set.TransitionLogProb(0, 2, 2), 1e-6);

  // State 0 follows the 12-byte header and kTransitionCount matrices of 120 bytes each; the weight
  // patched below lies 24 bytes into it.
  const size_t state0 = 12 + size_t(kTransitionCount) * 120;
  // Half of 0.00001, the weight below which a mixture is left out of the likelihood.
  SetFloat(&image, state0 + 24, 0.000005f);
  ASSERT_TRUE(set.Parse(image, {}));
  int model = -1;
  // Finds the first model whose HMM state 2 uses state 0, since likelihoods are asked for by model
  // and HMM state, not by state index.
  for (int i = 0; i < set.model_count() && model < 0; ++i) {
    if (set.model(i).states[0] == 0) model = i;
  }
  ASSERT_GE(model, 0);
  std::vector<float> x(39, 0.0f);
  for (int frame = 0; frame < 3; ++frame) {
    // Without the reset, later rounds could return the cached value instead of scoring the changed
    // features.
    set.ResetFrame();
    EXPECT_EQ(kLogZero, set.StateLogLikelihood(x.data(), model, 2));
    x[0] += 1;
  }
}

TEST(HmmModelSetTest, LikelihoodIsCachedPerFrameWithStatistics) {
  HmmModelSet set;
  ASSERT_TRUE(set.Parse(Generated().bytes, {}));
  std::vector<float> x(39, 0.5f);
  set.ResetFrame();
  const double a = set.StateLogLikelihood(x.data(), 0, 2);
  const double b = set.StateLogLikelihood(x.data(), 1, 2);
  // The repeated request must come from the cache and not enter the statistics again: the average
  // below stays (a + b) / 2 and does not become (2a + b) / 3.
  EXPECT_EQ(a, set.StateLogLikelihood(x.data(), 0, 2));
  EXPECT_DOUBLE_EQ(std::max(a, b), set.frame_max());
  EXPECT_DOUBLE_EQ((a + b) / 2, set.frame_average());
  set.ResetFrame();
  // With nothing scored since the reset the average is 0, not the result of dividing by a count of
  // zero.
  EXPECT_EQ(0.0, set.frame_average());
}

// A state's likelihood is each mixture's own sum in feature order, log-added in mixture order,
// for one mixture, for full lane groups and for the mixtures after them.
TEST(HmmModelSetTest, MixturesScoreAsEachAlone) {
  for (int mixtures : {1, 4, 6, 9}) {
    SCOPED_TRACE(mixtures);
    ModelOptions options;
    options.mixtures = mixtures;
    HmmModelSet set;
    ASSERT_TRUE(set.Parse(BuildModelFile(options).bytes, {}));
    std::vector<float> x(39);
    for (int d = 0; d < 39; ++d) x[size_t(d)] = 0.3f * std::sin(float(5 * d + mixtures));
    // Models share states, so each state is checked once, through the first model that uses it.
    std::vector<bool> seen(size_t(set.state_count()));
    for (int i = 0; i < set.model_count(); ++i)
      for (int k = 0; k < 3; ++k) {
        const int s = set.model(i).states[k];
        if (seen[size_t(s)]) continue;
        seen[size_t(s)] = true;
        const HmmState& st = set.state(s);
        double want = kLogZero;
        for (int m = 0; m < st.mixtures; ++m) {
          // The natural log of 0.00001 is about -11.513, so both limits sit at nearly the same
          // weight. The negated comparison also skips a log weight that is NaN.
          if (st.weights[size_t(m)] < 0.00001f || !(st.log_weights[size_t(m)] > -11.5f)) continue;
          // The sum stays in float and runs in feature order because the final comparison is
          // exact; a double sum or another order could round differently.
          float sum = 0.0f;
          for (int d = 0; d < 39; ++d) {
            const float diff = x[size_t(d)] - st.means[size_t(m) * 39 + size_t(d)];
            sum += diff * diff / st.variances[size_t(m) * 39 + size_t(d)];
          }
          // gconst and the sum are added in float and only then widened, which also matters for
          // the exact match.
          want = LogAdd(want, double(st.log_weights[size_t(m)]) - 0.5 * double(st.gconsts[size_t(m)] + sum));
        }
        set.ResetFrame();
        // Index k in states is HMM state k + 2, the numbering StateLogLikelihood expects.
        EXPECT_EQ(want, set.StateLogLikelihood(x.data(), i, k + 2)) << s;
      }
  }
}

TEST(HmmModelSetTest, ClosestModelSearch) {
  ModelOptions small;
  // Expected results below are positions in this list. For "k-aa+t", entry 2 matches both contexts
  // but has another centre, and must lose to an entry centred on "aa".
  small.only_models = {"sil", "sp", "k-ae+t", "b-aa+t", "g-aa+t", "aa-aa+t"};
  small.state_count = 200;
  small.transition_count = 2;
  HmmModelSet set;
  ASSERT_TRUE(set.Parse(BuildModelFile(small).bytes, {.require_standard_counts = false}));
  EXPECT_EQ(4, set.FindClosestHmm("k-aa+t"));  // same left class and vowel flag: 11
  EXPECT_EQ(0, set.FindClosestHmm("sil"));
  EXPECT_EQ(2, set.FindClosestHmm("k-ae+t"));
  EXPECT_EQ(4, set.FindClosestHmm("g-aa"));    // only the right context differs: 1
  HmmModelSet empty;
  EXPECT_EQ(-1, empty.FindClosestHmm("aa"));
}

TEST(HmmModelSetTest, PhoneTableAndNameParts) {
  EXPECT_EQ(0, FindPhoneIndex("aa"));
  EXPECT_EQ(44, FindPhoneIndex("zh"));
  EXPECT_EQ(34, FindPhoneIndex("sil"));
  EXPECT_EQ(-1, FindPhoneIndex("xx"));
  EXPECT_EQ(-1, FindPhoneIndex(""));
  // Holds only while the names in the table are unique, since a duplicate would return the index
  // of one entry for both.
  for (int i = 0; i < kPhoneCount; ++i) EXPECT_EQ(i, FindPhoneIndex(kPhones[i].name));
  struct Case {
    const char* name;
    const char* left;
    const char* centre;
    const char* right;
  } cases[] = {
      {"\"k-aa+t\"", "k", "aa", "t"},
      {"\"aa+t\"", "", "aa", "t"},
      {"\"k-aa\"", "k", "aa", ""},
      {"\"sil\"", "", "sil", ""},
  };
  // The quotes belong to the stored form of a name and must not appear in a part; an absent
  // context gives an empty string.
  for (const Case& c : cases) {
    EXPECT_EQ(c.left, GetLeftContext(c.name));
    EXPECT_EQ(c.centre, GetTriphoneCenter(c.name));
    EXPECT_EQ(c.right, GetRightContext(c.name));
  }
}

TEST(LogAddTest, CutOff) {
  EXPECT_NEAR(std::log(2.0), LogAdd(0, 0), 1e-12);
  // The smaller term would add about 2.5e-13, which a double near -1 can still hold, so exact
  // equality shows that it was dropped.
  EXPECT_EQ(-1.0, LogAdd(-1.0, -30.0));
  EXPECT_EQ(kLogZero, LogAdd(-6e9, kLogZero));  // a sum that low is no value
}

}  // namespace
}  // namespace recognizer

// The flat network stage of the extractor against the numpy float passes and the python
// fixed-point emulator (flat_reference.py), its batching and windows, and the refused cfgs.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "audio_fixture.h"
#include "parm_fixture.h"
#include "testing/native_resources/net_resources.h"
#include "wtk_flat.h"

namespace {

// Built from the VBX_SOURCE_DIR macro, so the script is found whatever directory the test runs in.
// Its first argument selects a mode: gen writes a model, fixed takes layer types for a model
// written here, and ref computes the expected outputs.
const std::string kScript = std::string(VBX_SOURCE_DIR) + "/sonalo/native/front/tests/flat_reference.py";
// Values per record. The first layer of a net needs kDim * (2 * win + 1) inputs, so win 1 goes
// with 39, win 2 with 65, win 3 with 91 and win 5 with 143. Change win in a case and its sizes
// string has to follow.
const int kDim = 13;  // MFCC_0

// sizes lists the inputs and then the outputs of each layer, and acts has one name per layer, so
// "65,24,16,10" takes three activations. The loader may carry layer types after a colon, as in
// "common:2,3,1", which go to the script as they stand.
struct Net {
  const char* loader;  // flat_reference.py loader
  const char* sizes;
  const char* acts;
  int transpose = 1, bin = 0;
};

// The case tables fill this by position, so a new field belongs at the end: {2, 1, 1, 0, 0, 0, 0,
// "-", 4} is win 2, skip 1, order 1 and cache 4. An empty {} takes the defaults below.
struct Stage {
  int win = 2, skip = 0, order = 1, linear = 0, lazy = 0, htklog = 0, fil = 0;
  // A dash stands for no positions. DnnCfg then leaves the key out, while the script still gets
  // the dash, which keeps its argument count fixed.
  const char* fil_pos = "-";
  // Goes into the cfg but is not passed to the reference script, so the expected outputs cannot
  // depend on the batch size. The cases vary it for that reason.
  int cache = 4;
};

// A name outside the first four falls through to the last line, which is how both "common" and
// "common:2,3,1" get the same keys. That branch clears use_float as well, whereas the int, short
// and char keys are given without touching it.
std::string LoaderKeys(const std::string& loader) {
  if (loader == "float") return "use_float=1;";
  if (loader == "int") return "use_fix_int=1;";
  if (loader == "short") return "use_fix_short=1;";
  if (loader == "char") return "use_fix_char=1;";
  return "use_float=0;use_fix_common=1;";
}

// Produces one line with the flat section nested in the dnn section, both closed at the end. The
// net and trans.txt names are the ones the gen mode leaves in dir. Another kind changes the record
// size and so the inputs the net must have.
std::string DnnCfg(const std::string& dir, const Net& n, const Stage& s, const std::string& kind = "MFCC_0") {
  std::string fil = s.fil_pos[0] != '-' ? std::string("fil_pos=") + s.fil_pos + ";" : "";
  return "TARGETKIND=" + kind + ";use_dnn=1;dnn={win=" + std::to_string(s.win) + ";skip_frame=" + std::to_string(s.skip) +
         ";use_linear_output=" + std::to_string(s.linear) + ";use_lazy_out=" + std::to_string(s.lazy) +
         ";attach_htk_log=" + std::to_string(s.htklog) + ";is_get_fil=" + std::to_string(s.fil) + ";" + fil +
         "flat={net_fn=" + dir + "/net;trans_fn=" + dir + "/trans.txt;cache_size=" + std::to_string(s.cache) + ";" +
         LoaderKeys(n.loader) + "use_transpose=" + std::to_string(n.transpose) + ";is_bin=" + std::to_string(n.bin) +
         ";use_order_fea=" + std::to_string(s.order) + ";};};";
}

// Rows go out back to back as raw floats in the machine's byte order, with no header. A reader has
// to learn the row width elsewhere, which is why kDim is an argument of the ref mode.
void WriteFloats(const std::string& path, const std::vector<std::vector<float>>& rows) {
  std::ofstream f(path, std::ios::binary);
  for (auto& r : rows) f.write(reinterpret_cast<const char*>(r.data()), static_cast<std::streamsize>(r.size() * 4));
}

// A missing file gives an empty vector and not an error, and a trailing part of a float is dropped
// by the division, so callers compare the size with the records they got before they index.
std::vector<float> ReadFloats(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<float> v(b.size() / 4);
  std::memcpy(v.data(), b.data(), v.size() * 4);
  return v;
}

// Runs an extractor without a network stage over the audio, so the script starts from the same
// features that the stage under test computes inside. The last argument of the feed ends the
// stream, which brings out the records held back until then.
std::vector<std::vector<float>> Features(const std::string& pcm) {
  front_test::Extractor e{"TARGETKIND=MFCC_0;"};
  wtk_parm_feed(e.parm, pcm.data(), static_cast<int>(pcm.size()), 1);
  return e.Drain();
}

// The model of a net for these features, and the reference outputs of a stage.
void Reference(const std::string& dir, const std::string& pcm, const Net& n, const Stage& s, int seed) {
  // The three steps share dir and must keep this order: the features first, then gen, which leaves
  // net and trans.txt, then ref, which leaves expected.f32. ASSERT_EQ returns from the function it
  // stands in, so this helper has to stay void.
  WriteFloats(dir + "/features.f32", Features(pcm));
  std::vector<std::string> gen = {"gen", dir, n.loader, n.sizes, n.acts, std::to_string(seed)};
  // The two flags are positional in the script, so they are added as a pair as soon as one differs
  // from its default: a binary net with the default layout passes "1" and "1".
  if (!n.transpose || n.bin) gen.insert(gen.end(), {std::to_string(n.transpose), std::to_string(n.bin)});
  ASSERT_EQ(vbx_fixtures::RunPython(kScript, gen), 0);
  // The arguments follow the order of the Stage fields without cache, and the script reads them by
  // position. The same list is written out again in GeneratedFixedModelsAgainstEmulator, so a
  // change here is needed there too.
  ASSERT_EQ(vbx_fixtures::RunPython(kScript, {"ref", dir, std::to_string(kDim), std::to_string(s.win), std::to_string(s.skip),
                                              std::to_string(s.order), std::to_string(s.linear), std::to_string(s.lazy),
                                              std::to_string(s.htklog), std::to_string(s.fil), s.fil_pos}),
            0);
}

// One entry of rows and one of shared per record, in output order.
struct Out {
  std::vector<std::vector<float>> rows;
  std::vector<bool> shared;  // the record reuses another record's output
};

// Runs one whole utterance and empties the output queue by hand instead of through Drain, because
// the index and the reuse link of each record are checked too. The reset at the start lets a test
// call this repeatedly on one extractor.
Out Evaluate(front_test::Extractor& e, const std::string& pcm) {
  wtk_parm_reset(e.parm);
  wtk_parm_feed(e.parm, pcm.data(), static_cast<int>(pcm.size()), 1);
  Out o;
  int i = 0;
  while (wtk_queue_node* q = wtk_queue_pop(&e.out)) {
    // The queue links records through their embedded q_n member, so the popped node has to be
    // turned back into the record that holds it.
    wtk_feature* f = wtk_data_of(q, wtk_feature, q_n);
    // Records come out numbered from 1 without a gap, and the numbering starts again after a
    // reset. A lost, doubled or reordered record fails here before its values are looked at.
    EXPECT_EQ(f->index, ++i);
    // Vectors of the library are 1-based, so the values lie at out + 1 up to out + size. They are
    // copied here because the record is released at the end of the loop body.
    o.rows.emplace_back(f->out + 1, f->out + 1 + wtk_vector_size(f->out));
    o.shared.push_back(f->reuse != nullptr);
    if (f->reuse) {
      // This compares addresses, not values: a skipped record must point at the output of the
      // record it reuses and not hold an equal copy.
      EXPECT_EQ(f->out, f->reuse->dnn_out);
    }
    // Popping hands the record to the caller, who gives it back here. Nothing of f may be read
    // after this line.
    wtk_feature_release(f);
  }
  return o;
}

// exact selects how outputs are compared: bit for bit for the fixed-point loaders, within a
// tolerance for float, where numpy and the stage may round differently.
struct Case {
  const char* name;
  Net net;
  Stage stage;
  bool exact;
};

TEST(FlatDnn, StageAgainstNumpyAndEmulator) {
  const std::string& speech = front_test::SpeechSamples();
  ASSERT_FALSE(speech.empty());
  // Net and Stage are filled by position. The second case, for one, reads as win 3, skip 1, order
  // 0, linear output and batches of 5, and its window of 7 records of 13 values gives the 91
  // inputs in its sizes.
  const Case cases[] = {
      {"float text, log-softmax", {"float", "65,24,16,10", "sigmoid,sigmoid,softmax"}, {}, false},
      {"float binary, stored transposed, interleaved, skip 1, linear output",
       {"float", "91,20,12", "sigmoid,softmax", 0, 1},
       {3, 1, 0, 1, 0, 0, 0, "-", 5},
       false},
      {"float, htk log and filler without positions", {"float", "39,16,10", "sigmoid,softmax"}, {1, 0, 1, 0, 0, 1, 1, "-", 3}, false},
      {"float, filler positions", {"float", "65,16,12", "sigmoid,softmax"}, {2, 0, 1, 0, 0, 0, 1, "6_12", 7}, false},
      {"int32", {"int", "65,24,16,10", "sigmoid,sigmoid,softmax"}, {}, true},
      {"int16, linear layer, lazy output", {"short", "65,24,16,10", "sigmoid,linear,softmax"}, {2, 0, 1, 0, 1}, true},
      {"int16 then int8, skip 2", {"char", "65,32,24,10", "sigmoid,sigmoid,softmax"}, {2, 2, 1, 0, 0, 0, 0, "-", 3}, true},
      {"common: int16, int8, int32", {"common:2,3,1", "65,32,20,10", "sigmoid,sigmoid,softmax"}, {}, true},
  };
  // Incremented before use, so the first case gets 41 and each case has its own weights. Inserting
  // a case shifts the seeds of those after it.
  int seed = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory per case keeps a model or an expected.f32 of an earlier case from being
    // picked up.
    vbx_fixtures::TempDir dir{"native_flat"};
    Reference(dir.path(), speech, c.net, c.stage, ++seed);
    // Comes after Reference, since the cfg names files that the script has just written.
    front_test::Extractor e{DnnCfg(dir.path(), c.net, c.stage)};
    ASSERT_NE(e.parm, nullptr);
    Out o = Evaluate(e, speech);
    std::vector<float> want = ReadFloats(dir.path() + "/expected.f32");
    ASSERT_FALSE(o.rows.empty());
    size_t n = o.rows[0].size();
    // Checked before the loop because want is then indexed as t * n + j without any further bound.
    ASSERT_EQ(want.size(), o.rows.size() * n);
    for (size_t t = 0; t < o.rows.size(); ++t) {
      // With skip k a record has its own output when t is a multiple of k + 1. For skip 2 the
      // records 0, 3 and 6 are evaluated, while 1 and 2 share the output of 0. With skip 0 nothing
      // is shared.
      EXPECT_EQ(o.shared[t], c.stage.skip > 0 && t % (c.stage.skip + 1) != 0) << t;
      if (c.exact) {
        ASSERT_EQ(std::memcmp(o.rows[t].data(), &want[t * n], n * 4), 0) << "frame " << t << " " << o.rows[t][0] << " "
                                                                            << want[t * n];
        continue;
      }
      // The tolerance is absolute up to magnitude 1 and relative above it: a log value of -20 may
      // be off by 2e-4, one of -0.5 by 1e-5.
      for (size_t j = 0; j < n; ++j)
        ASSERT_NEAR(o.rows[t][j], want[t * n + j], 1e-5 * std::max(1.0f, std::fabs(want[t * n + j]))) << t << "," << j;
      // The plain output of a softmax net is in logs, so its exponentials must sum to 1. Linear
      // output, the htk log and filler values are no longer such a distribution and are left out.
      if (std::string(c.net.acts).find("softmax") != std::string::npos && !c.stage.linear && !c.stage.htklog &&
          !c.stage.fil) {
        double sum = 0;
        for (float v : o.rows[t]) sum += std::exp(v);
        EXPECT_NEAR(sum, 1.0, 1e-5);
      }
    }
    // A second utterance on the same stage gives the same outputs.
    Out again = Evaluate(e, speech);
    ASSERT_EQ(again.rows.size(), o.rows.size());
    // Bitwise even for the float cases, since both passes run the same code on the same input.
    // Windows, batches or reuse links left over from the first utterance would show up here.
    for (size_t t = 0; t < o.rows.size(); ++t) ASSERT_EQ(std::memcmp(again.rows[t].data(), o.rows[t].data(), n * 4), 0) << t;
  }
}

// Frames of audio: 400 samples, then 160 a frame.
std::string Frames(const std::string& pcm, int n) { return pcm.substr(0, static_cast<size_t>(2 * (400 + 160 * (n - 1)))); }

TEST(FlatDnn, WindowsBatchesAndShortStreams) {
  const std::string& speech = front_test::SpeechSamples();
  vbx_fixtures::TempDir dir{"native_flat"};
  Net net{"float", "143,12,8", "sigmoid,softmax"};
  // Win 5 makes a window of 11 records, hence the 143 inputs, and the last value sets batches of
  // two. The two delays add up in the counts below.
  Stage st{5, 0, 1, 0, 0, 0, 0, "-", 2};
  Reference(dir.path(), Frames(speech, 3), net, st, 7);
  front_test::Extractor e{DnnCfg(dir.path(), net, st)};
  ASSERT_NE(e.parm, nullptr);
  // Frame by frame: the window of record 1 forms at record 6, the batch of two at record 7.
  std::string pcm = Frames(speech, 12);
  wtk_parm_reset(e.parm);
  std::vector<size_t> out_after;
  // 800 bytes are the 400 samples of 16 bits that the first frame needs. From then on 320 bytes,
  // or 160 samples, complete one more frame each, and the twelfth feed ends exactly at byte 4320,
  // the length of pcm.
  wtk_parm_feed(e.parm, pcm.data(), 800, 0);
  out_after.push_back(e.out.length);
  for (int k = 2; k <= 12; ++k) {
    wtk_parm_feed(e.parm, pcm.data() + 800 + 320 * (k - 2), 320, 0);
    out_after.push_back(e.out.length);
  }
  // Entry k - 1 is the count after frame k, as nothing is taken from the queue in between. After
  // frame 12 the windows of records 1 to 7 are complete, which makes three batches of two, and the
  // seventh record waits for a partner.
  EXPECT_EQ(out_after, (std::vector<size_t>{0, 0, 0, 0, 0, 0, 2, 2, 4, 4, 6, 6}));
  // An empty feed with the end flag pads the windows still open on the right and evaluates a batch
  // that is not full, so the remaining six records come out as well.
  wtk_parm_feed(e.parm, nullptr, 0, 1);
  EXPECT_EQ(e.Drain().size(), 12u);
  // Three records: every window padded by the first on the left and the third on the right.
  Out o = Evaluate(e, Frames(speech, 3));
  // The window is longer than the stream here. Record 1 sees itself six times, record 2 once and
  // record 3 four times, eleven places in all.
  ASSERT_EQ(o.rows.size(), 3u);
  std::vector<float> want = ReadFloats(dir.path() + "/expected.f32");
  ASSERT_EQ(want.size(), 3u * 8);
  for (size_t t = 0; t < 3; ++t)
    for (size_t j = 0; j < 8; ++j) EXPECT_NEAR(o.rows[t][j], want[t * 8 + j], 1e-5 * std::max(1.0f, std::fabs(want[t * 8 + j])));
}

TEST(FlatDnn, RefusedCfgsAndModels) {
  const std::string& speech = front_test::SpeechSamples();
  vbx_fixtures::TempDir dir{"native_flat"};
  const std::string d = dir.path();
  // One good model serves as the base. The files below are copies with a single defect each, so a
  // refusal can be put down to that defect.
  Reference(d, Frames(speech, 3), Net{"float", "65,8,4", "sigmoid,softmax"}, Stage{}, 3);
  std::ifstream in(d + "/net", std::ios::binary);
  std::string net((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before a loader opens it.
  auto write = [&](const std::string& name, const std::string& text) { std::ofstream(d + "/" + name, std::ios::binary) << text; };
  // Works on its own copy of s and changes the first match alone. The pattern must occur, since
  // std::string::replace throws when find returns npos.
  auto replace = [](std::string s, const std::string& a, const std::string& b) { return s.replace(s.find(a), a.size(), b); };
  // Keeps the first third of the text, so the file ends long before the model does.
  write("short.net", net.substr(0, net.size() / 3));
  write("nov.net", replace(net, "\nv ", "\nw "));
  write("tanh.net", replace(net, "<softmax>", "<tanh>"));
  std::ifstream tin(d + "/trans.txt");
  std::string trans((std::istreambuf_iterator<char>(tin)), std::istreambuf_iterator<char>());
  write("badtrans.txt", replace(trans, "<window>", "<scale>"));
  vbx_fixtures::TempDir fix{"native_flat"};
  // Softmax is on the first of two layers here, which the fixed-point loader must refuse although
  // the script writes the model without complaint.
  ASSERT_EQ(vbx_fixtures::RunPython(kScript, {"gen", fix.path(), "int", "65,8,4", "softmax,sigmoid", "4"}), 0);
  // The dnn section is left open on purpose. Each case appends its keys and closes it with the
  // final brace and semicolon.
  const std::string base = "TARGETKIND=MFCC_0;use_dnn=1;dnn={win=2;";
  const std::string files = "net_fn=" + d + "/net;trans_fn=" + d + "/trans.txt;";
  // ok holds the return code expected from the cfg functions, 0 or -1. Of the cases, "input size"
  // pairs win 3, which needs 91 inputs, with the model of 65, and "no loader" clears use_float
  // without naming another loader.
  const struct {
    const char* name;
    std::string cfg;
    int ok;
  } cases[] = {
      {"accepted", base + files + "};", 0},
      {"flat sub-section", base + "flat={" + files + "};};", 0},
      {"no net_fn", base + "trans_fn=" + d + "/trans.txt;};", -1},
      {"no trans_fn", base + "net_fn=" + d + "/net;};", -1},
      {"no loader", base + files + "use_float=0;};", -1},
      {"use_blas", base + files + "use_blas=1;};", -1},
      {"use_gpu", base + files + "use_gpu=1;};", -1},
      {"short window", base + "net_fn=" + d + "/short.net;trans_fn=" + d + "/trans.txt;};", -1},
      {"bias tag", base + "net_fn=" + d + "/nov.net;trans_fn=" + d + "/trans.txt;};", -1},
      {"activation", base + "net_fn=" + d + "/tanh.net;trans_fn=" + d + "/trans.txt;};", -1},
      {"transform tag", base + "net_fn=" + d + "/net;trans_fn=" + d + "/badtrans.txt;};", -1},
      {"input size", "TARGETKIND=MFCC_0;use_dnn=1;dnn={win=3;" + files + "};", -1},
      {"fil_pos", base + files + "is_get_fil=1;fil_pos=3_x;};", -1},
      {"fixed softmax before the last layer",
       base + "use_fix_int=1;net_fn=" + fix.path() + "/net;trans_fn=" + fix.path() + "/trans.txt;};", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wtk_cfg_file* file = wtk_cfg_file_new();
    wtk_parm_cfg cfg;
    // Done before the first step that can fail, because the clean at the end runs for refused cfgs
    // too, including those whose update was never reached.
    wtk_parm_cfg_init(&cfg);
    // Keeps the messages of the refused cfgs out of the test log. gtest allows one capture at a
    // time, so it has to be ended before the next case starts one.
    testing::internal::CaptureStdout();
    int ret = wtk_cfg_file_feed(file, c.cfg.data(), static_cast<int>(c.cfg.size()));
    // Each step runs only if the one before returned 0, so ret keeps the code of the first
    // failure.
    if (ret == 0) ret = wtk_parm_cfg_update_local(&cfg, file->main);
    if (ret == 0) ret = wtk_parm_cfg_update(&cfg);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ret, c.ok);
    if (ret == 0) {
      // The last number of the sizes "65,8,4", which shows that an accepted cfg has really read
      // the model.
      EXPECT_EQ(cfg.dnn.out_size, 4);
    }
    wtk_parm_cfg_clean(&cfg);
    wtk_cfg_file_delete(file);
  }
}

TEST(FlatDnn, InputSizeOfTheWindow) {
  // 39-dimensional records with win 5 take 429 inputs.
  vbx_fixtures::TempDir dir{"native_flat"};
  Net net{"float", "429,6,4", "sigmoid,softmax"};
  // No features file is written, as the test stops at loading and evaluates nothing.
  ASSERT_EQ(vbx_fixtures::RunPython(kScript, {"gen", dir.path(), net.loader, net.sizes, net.acts, "5"}), 0);
  // Win 4 asks for 39 * 9 = 351 inputs, which the same model must be refused for.
  for (int win : {5, 4}) {
    Stage st;
    st.win = win;
    testing::internal::CaptureStdout();
    front_test::Extractor e{DnnCfg(dir.path(), net, st, "MFCC_0_D_A")};
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(e.parm != nullptr, win == 5) << win;
  }
}

TEST(FlatDnn, ConversionsAndFixedActivations) {
  // The integer rows scale by a power of two set by g: 2^(11 - g) towards 16 and 32 bits, 2^(4 -
  // g) towards 8 bits. So g 4 multiplies by 128, g 14 divides by 8, and g 11 towards 8 bits
  // divides by 128. The float rows multiply by 2048, so 16.0 becomes 32768 and is cut to 32767.
  const struct {
    int from, to, g, is_unsigned;
    double in;
    long long want;
  } conv[] = {
      {WTK_FLAT_CV_FLOAT, WTK_FLAT_CV_INT16, 0, 1, 16.0, 32767},       // saturates, no wrap
      {WTK_FLAT_CV_FLOAT, WTK_FLAT_CV_INT16, 0, 1, -17.5, -32768},
      {WTK_FLAT_CV_FLOAT, WTK_FLAT_CV_INT32, 0, 1, 1.5 / 2048, 2},     // halves away from zero
      {WTK_FLAT_CV_FLOAT, WTK_FLAT_CV_INT32, 0, 1, -1.5 / 2048, -2},
      {WTK_FLAT_CV_FLOAT, WTK_FLAT_CV_INT32, 0, 1, 1e7, INT_MAX},
      {WTK_FLAT_CV_INT32, WTK_FLAT_CV_INT8, 11, 1, 3000, 23},          // trunc(3000 / 128)
      {WTK_FLAT_CV_INT32, WTK_FLAT_CV_INT8, 11, 1, 40000, 255},
      {WTK_FLAT_CV_INT16, WTK_FLAT_CV_INT8, 11, 1, -100, 0},
      {WTK_FLAT_CV_INT32, WTK_FLAT_CV_INT8, 11, 0, -20000, -127},
      {WTK_FLAT_CV_INT8, WTK_FLAT_CV_INT32, 4, 1, 200, 200 * 128},     // 8-bit source read unsigned
      {WTK_FLAT_CV_INT16, WTK_FLAT_CV_INT32, 4, 1, -3, -384},
      {WTK_FLAT_CV_INT32, WTK_FLAT_CV_INT16, 0, 1, -3, -6144},
      {WTK_FLAT_CV_INT32, WTK_FLAT_CV_INT16, 14, 1, -15, -1},          // truncation toward zero
  };
  for (const auto& c : conv) {
    SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to) + " " + std::to_string(c.in));
    float f = static_cast<float>(c.in);
    int i32 = static_cast<int>(c.in);
    short i16 = static_cast<short>(i32);
    // Goes through int because converting a negative double such as -17.5 straight to unsigned
    // char is undefined. The value matters just for the row whose source is 8 bits wide.
    unsigned char u8 = static_cast<unsigned char>(static_cast<int>(c.in));
    const void* src = c.from == WTK_FLAT_CV_FLOAT ? static_cast<const void*>(&f)
                      : c.from == WTK_FLAT_CV_INT32 ? static_cast<const void*>(&i32)
                      : c.from == WTK_FLAT_CV_INT16 ? static_cast<const void*>(&i16)
                                                    : static_cast<const void*>(&u8);
    int o32 = 0;
    short o16 = 0;
    unsigned char o8 = 0;
    void* dst = c.to == WTK_FLAT_CV_INT32 ? static_cast<void*>(&o32) : c.to == WTK_FLAT_CV_INT16 ? static_cast<void*>(&o16) : &o8;
    ASSERT_EQ(wtk_flat_convert(c.from, c.to, c.g, src, dst, 1, c.is_unsigned), 0);
    // A signed 8-bit result sits in an unsigned byte, so it is read again as signed char; -127
    // would otherwise compare as 129.
    long long got = c.to == WTK_FLAT_CV_INT32 ? o32 : c.to == WTK_FLAT_CV_INT16 ? o16 : c.is_unsigned ? o8 : static_cast<signed char>(o8);
    EXPECT_EQ(got, c.want);
  }
  float f = 1;
  unsigned char o8;
  testing::internal::CaptureStdout();
  // There is no direct way from float to 8 bits: the call has to return -1 and say so, and o8 is
  // not read afterwards.
  EXPECT_EQ(wtk_flat_convert(WTK_FLAT_CV_FLOAT, WTK_FLAT_CV_INT8, 0, &f, &o8, 1, 1), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("do not support this cov!"), std::string::npos);

  // E(x): the double whose high word is trunc(x x 2^20 / ln 2) + 1072632447, low word 0.
  auto fexp = [](double x) {
    // The shift puts the sum into the upper half of the double, where the exponent lies above the
    // top 20 mantissa bits. Adding 2^20 there doubles the value, so x = ln 2 gives about twice
    // E(0). The cast to unsigned comes before the shift.
    uint64_t bits = static_cast<uint64_t>(static_cast<int64_t>(std::trunc(x * 1512775.3951951857)) + 1072632447) << 32;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  };
  // With 11 fraction bits 2048 is 1.0 and 1 << 20 is 512.0, far enough out for both functions to
  // reach their limits. Both work in place, hence the two equal arrays.
  int s[4] = {0, 1 << 20, -(1 << 20), 2048};
  int t[4] = {0, 1 << 20, -(1 << 20), 2048};
  wtk_flat_sigmoid_i32(s, 4, 11);
  wtk_flat_tanh_i32(t, 4, 11);
  // E(0) is about 0.97101, and 2048 / 1.97101 = 1039.06 is truncated to 1039. An exact exponential
  // would give 1024, so replacing the approximation by std::exp breaks this.
  EXPECT_EQ(s[0], static_cast<int>(2048 / (1 + fexp(0))));
  EXPECT_EQ(s[0], 1039);  // E(0) is 0.97, not 1
  EXPECT_EQ(s[1], 2048);
  EXPECT_EQ(s[2], 0);
  EXPECT_EQ(s[3], static_cast<int>(2048 / (1 + fexp(-1))));
  // The tanh is taken as 2 / (1 + E(-2x)) - 1, so it inherits the same offset at zero: 0.01471 *
  // 2048 = 30.12 gives 30 and not 0.
  EXPECT_EQ(t[0], static_cast<int>((2 / (1 + fexp(0)) - 1) * 2048));
  EXPECT_EQ(t[1], 2048);
  EXPECT_EQ(t[2], -2048);
  EXPECT_EQ(t[3], static_cast<int>((2 / (1 + fexp(-2)) - 1) * 2048));
  int in[3] = {5, -5, 3}, out[3];
  // A negative count shifts right but rounds toward zero: -5 gives -2, where an arithmetic right
  // shift would give -3.
  wtk_flat_shift_i32(in, out, 3, -1);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], -2);
  EXPECT_EQ(out[2], 1);
  int a[2] = {INT_MAX, -3}, b[2] = {2, 7}, p[2];
  wtk_flat_vmul_i32(p, a, b, 2);
  // INT_MAX * 2 is 2^32 - 2, whose low 32 bits read as -2. The product wraps and does not
  // saturate, unlike the conversions above.
  EXPECT_EQ(p[0], -2);  // 32-bit wrap-around
  EXPECT_EQ(p[1], -21);
}

// The generator's binary fixed-point models, loaded by the stage, against the emulator quantising
// the same float weights itself.
TEST(FlatDnn, GeneratedFixedModelsAgainstEmulator) {
  using native_resources::FlatLayer;
  const std::string& speech = front_test::SpeechSamples();
  ASSERT_FALSE(speech.empty());
  const std::vector<std::vector<float>> feat = Features(speech);
  // One mean and one deviation over all values of all records, not one per coefficient. The max
  // keeps a rounding error from putting a negative number under the root, and the added 1e-3 keeps
  // the reciprocal used for the transform finite.
  float mean = 0, sq = 0, n = 0;
  for (auto& r : feat)
    for (float v : r) mean += v, sq += v * v, ++n;
  mean /= n;
  const float std_dev = std::sqrt(std::max(0.0f, sq / n - mean * mean)) + 1e-3f;
  struct FixCase {
    const char* name;
    const char* loader;
    // One number per layer, in the order of acts: 1 is int32, 2 is int16 and 3 is int8. sizes has
    // one entry more than there are layers.
    std::vector<int> types;
    std::vector<int> sizes;
    std::vector<const char*> acts;
    int no_bias;  // a layer written without a bias, or -1
    Stage stage;
  };
  const FixCase cases[] = {
      {"int32", "int", {1, 1, 1}, {65, 24, 16, 10}, {"sigmoid", "sigmoid", "softmax"}, -1, {}},
      {"int16, linear layer, lazy output", "short", {2, 2, 2}, {65, 20, 16, 10}, {"sigmoid", "linear", "softmax"}, -1,
       {2, 0, 1, 0, 1}},
      {"int16 then int8, skip 1", "char", {2, 3, 3}, {65, 32, 24, 10}, {"sigmoid", "sigmoid", "softmax"}, -1,
       {2, 1, 1, 0, 0, 0, 0, "-", 4}},
      {"common: int16, int8 without bias, int32", "common", {2, 3, 1}, {65, 32, 20, 12}, {"sigmoid", "sigmoid", "softmax"},
       1, {}},
  };
  // One generator with a fixed seed runs through all the cases, so the weights of a case depend on
  // the ones before it. Both sides get the same weights, so another draw changes the data and not
  // the comparison.
  std::mt19937 rng(47);
  for (const FixCase& c : cases) {
    SCOPED_TRACE(c.name);
    vbx_fixtures::TempDir dir{"native_flat"};
    std::vector<FlatLayer> layers;
    for (size_t i = 0; i < c.acts.size(); ++i) {
      FlatLayer l;
      l.inputs = c.sizes[i];
      l.outputs = c.sizes[i + 1];
      // Dividing by the root of the input count keeps the spread of a layer's sums near 1.5 for
      // inputs of unit variance, however wide the layer is. With 65 inputs the weights have a
      // deviation of about 0.186.
      std::normal_distribution<float> w(0, 1.5f / std::sqrt(static_cast<float>(l.inputs))), b(0, 0.3f);
      for (int k = 0; k < l.inputs * l.outputs; ++k) l.weights.push_back(w(rng));
      for (int k = 0; k < l.outputs; ++k) l.bias.push_back(b(rng));
      l.activation = c.acts[i];
      layers.push_back(l);
    }
    // 65 entries, one for each place of a window of 5 records with 13 values; the cases here all
    // use win 2. Each input has the mean subtracted and is then divided by the deviation.
    const std::string trans = native_resources::FlatTransform(std::vector<float>(65, -mean), std::vector<float>(65, 1 / std_dev));
    ASSERT_TRUE(vbx_fixtures::WriteFile(dir.path() + "/trans.txt", trans));
    // The emulator reads the float text form; a layer without a bias has a zero one there.
    std::vector<FlatLayer> text = layers;
    // The two forms part here: text keeps a bias of zeros for this layer, while layers loses it
    // altogether. Adding zero and adding nothing must give the same bits.
    if (c.no_bias >= 0) {
      std::fill(text[size_t(c.no_bias)].bias.begin(), text[size_t(c.no_bias)].bias.end(), 0.0f);
      layers[size_t(c.no_bias)].bias.clear();
    }
    ASSERT_TRUE(vbx_fixtures::WriteFile(dir.path() + "/float.txt", native_resources::FlatTextModel(text)));
    ASSERT_TRUE(vbx_fixtures::WriteFile(dir.path() + "/net",
                                        native_resources::FlatFixedModel(layers, c.types, std::string(c.loader) == "common")));
    WriteFloats(dir.path() + "/features.f32", feat);
    std::string types;
    for (int t : c.types) types += (types.empty() ? "" : ",") + std::to_string(t);
    // Has to run before ref, which is not told the layer types: here the emulator gets them as a
    // list such as "2,3,1" next to the float model.
    ASSERT_EQ(vbx_fixtures::RunPython(kScript, {"fixed", dir.path(), types}), 0);
    const Stage& s = c.stage;
    ASSERT_EQ(vbx_fixtures::RunPython(kScript, {"ref", dir.path(), std::to_string(kDim), std::to_string(s.win), std::to_string(s.skip),
                                                std::to_string(s.order), std::to_string(s.linear), std::to_string(s.lazy),
                                                std::to_string(s.htklog), std::to_string(s.fil), s.fil_pos}),
              0);
    // DnnCfg does not read sizes and acts, so they stay empty. The two ones say that the weights
    // are transposed and the file is binary.
    Net net{c.loader, "", "", 1, 1};
    front_test::Extractor e{DnnCfg(dir.path(), net, s)};
    ASSERT_NE(e.parm, nullptr);
    Out o = Evaluate(e, speech);
    std::vector<float> want = ReadFloats(dir.path() + "/expected.f32");
    ASSERT_FALSE(o.rows.empty());
    const size_t m = o.rows[0].size();
    // Guards the reshaping below: a wrong width could still match the total by chance.
    ASSERT_EQ(m, size_t(c.sizes.back()));
    ASSERT_EQ(want.size(), o.rows.size() * m);
    for (size_t t = 0; t < o.rows.size(); ++t)
      ASSERT_EQ(std::memcmp(o.rows[t].data(), &want[t * m], m * 4), 0) << "frame " << t << " " << o.rows[t][0] << " " << want[t * m];
  }
}

}  // namespace

namespace {

const std::string kRnnScript = std::string(VBX_SOURCE_DIR) + "/sonalo/native/front/tests/rnn_reference.py";

// The numbers are filled by position. proj and cell size the recurrent layer, and lstm_delay is
// separate from delay: the first is given to gen with the model, the second to ref and to the cfg.
struct RnnCase {
  const char* name;
  const char* kind;  // rnn_reference.py model kind
  int bin, win, skip, delay, expand, cell, proj, lstm_delay;
  int frames;  // 0: the whole sentence
};

TEST(RnnStage, AgainstNumpyAndEmulator) {
  const std::string& speech = front_test::SpeechSamples();
  ASSERT_FALSE(speech.empty());
  const RnnCase cases[] = {
      {"float", "float", 0, 2, 0, 0, 0, 16, 8, 1, 0},
      {"float binary, skip 1, delay 2, recurrence delay 2", "float", 1, 2, 1, 2, 0, 12, 6, 2, 0},
      {"float, three records", "float", 0, 5, 0, 1, 0, 8, 4, 1, 3},
      {"int16, delay 1, recurrence delay 2", "fix16", 0, 2, 0, 1, 0, 16, 8, 2, 0},
      {"int16 then int8, skip 1", "fix8", 0, 2, 1, 0, 0, 16, 8, 1, 0},
      {"int32, expanded skip window", "fix32", 0, 1, 1, 1, 1, 12, 6, 1, 0},
  };
  int seed = 70;
  for (const RnnCase& c : cases) {
    SCOPED_TRACE(c.name);
    vbx_fixtures::TempDir dir{"native_rnn"};
    const std::string d = dir.path();
    std::string pcm = c.frames ? Frames(speech, c.frames) : speech;
    WriteFloats(d + "/features.f32", Features(pcm));
    // The input size follows win alone: the expanded skip window spreads its places over more
    // records but has no more of them, so win 1 still takes 3 * 13 = 39 inputs.
    int places = 2 * c.win + 1, in = places * kDim;
    // The fixed "10" is the output size of the model, which the 10 and the 40 bytes in the
    // comparisons below rely on.
    ASSERT_EQ(vbx_fixtures::RunPython(kRnnScript, {"gen", d, c.kind, std::to_string(++seed), std::to_string(in),
                                                   std::to_string(c.cell), std::to_string(c.proj),
                                                   std::to_string(c.lstm_delay), "10", std::to_string(c.bin)}),
              0);
    ASSERT_EQ(vbx_fixtures::RunPython(kRnnScript, {"ref", d, std::to_string(kDim), std::to_string(c.win), std::to_string(c.skip),
                                                   std::to_string(c.delay), std::to_string(c.expand)}),
              0);
    // The cfg makes no difference between fix8, fix16 and fix32: the three share use_fix=1, and
    // the kind is named to gen alone.
    bool fixed = std::string(c.kind) != "float";
    std::string cfg = "TARGETKIND=MFCC_0;use_rnn=1;rnn={win=" + std::to_string(c.win) + ";skip_frame=" +
                      std::to_string(c.skip) + ";delay_frame=" + std::to_string(c.delay) + ";is_expand_skip=" +
                      std::to_string(c.expand) + ";flat={net_fn=" + d + "/net;trans_fn=" + d + "/trans.txt;use_float=" +
                      (fixed ? "0;use_fix=1;" : "1;") + "is_bin=" + std::to_string(c.bin) + ";};};";
    front_test::Extractor e{cfg};
    ASSERT_NE(e.parm, nullptr);
    std::vector<float> want = ReadFloats(d + "/expected.f32");
    for (int pass = 0; pass < 2; ++pass) {  // the state restarts at reset
      Out o = Evaluate(e, pcm);
      ASSERT_EQ(want.size(), o.rows.size() * 10);
      for (size_t t = 0; t < o.rows.size(); ++t) {
        // Unlike the flat stage, no record borrows the output of another here, not even in the
        // cases with skip 1.
        EXPECT_FALSE(o.shared[t]);
        if (fixed) {
          ASSERT_EQ(std::memcmp(o.rows[t].data(), &want[t * 10], 40), 0) << "frame " << t << ": " << o.rows[t][0] << " "
                                                                          << want[t * 10];
          continue;
        }
        for (size_t j = 0; j < 10; ++j)
          ASSERT_NEAR(o.rows[t][j], want[t * 10 + j], 1e-5 * std::max(1.0f, std::fabs(want[t * 10 + j]))) << t << "," << j;
        // The last output repeats the largest of the first five. The comparison is exact, so it
        // has to be the same value and not one computed a second time.
        EXPECT_EQ(o.rows[t][9], *std::max_element(o.rows[t].begin(), o.rows[t].begin() + 5));
      }
    }
  }
}

TEST(RnnStage, RefusedCfgs) {
  const std::string& speech = front_test::SpeechSamples();
  vbx_fixtures::TempDir dir{"native_rnn"};
  const std::string d = dir.path();
  WriteFloats(d + "/features.f32", Features(Frames(speech, 3)));
  ASSERT_EQ(vbx_fixtures::RunPython(kRnnScript, {"gen", d, "float", "3", "65", "8", "4", "1", "10"}), 0);
  // A model file without a single byte, for the case that looks for the header.
  std::ofstream(d + "/empty") << "";
  const std::string base = "TARGETKIND=MFCC_0;use_rnn=1;rnn={win=2;";
  const std::string files = "net_fn=" + d + "/net;trans_fn=" + d + "/trans.txt;";
  // As in the flat test, base leaves its section open and each case closes it. Win 3 again asks
  // for 91 inputs where the model has 65.
  const struct {
    const char* name;
    std::string cfg;
    int ok;
  } cases[] = {
      {"accepted", base + files + "};", 0},
      {"neither float nor fixed", base + files + "use_float=0;};", -1},
      {"use_normalize without trans_fn", base + "net_fn=" + d + "/net;};", -1},
      {"no header", base + "net_fn=" + d + "/empty;trans_fn=" + d + "/trans.txt;};", -1},
      {"input size", "TARGETKIND=MFCC_0;use_rnn=1;rnn={win=3;" + files + "};", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    front_test::Extractor e{c.cfg};
    testing::internal::GetCapturedStdout();
    // A refused cfg shows as a null parm, so the extractor can be built and destroyed in either
    // case.
    EXPECT_EQ(e.parm != nullptr, c.ok == 0);
  }
}

}  // namespace

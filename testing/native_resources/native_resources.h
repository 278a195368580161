// Resource sets for the offline evaluator's tests: archive images of both forms, and folders
// ".../bin/<name>/" with the local "cfg", the archive holding "./cfg" and its items, and the
// common archive "db/common.bin" beside "bin".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace native_resources {

using Items = std::vector<std::pair<std::string, std::string>>;  // name, data

// First form: 10-byte decimal fields, names and data scrambled.
std::string RbinImage(const Items& items);
// Second form: little-endian index; data scrambled for names ending in "r".
std::string Rbin2Image(const Items& items);

struct ResourceFolder;

struct ResourceSpec {
  std::string name = "eng.snt.mfcc";       // folder below bin/
  std::string eval_type = "eng.snt.mfcc";  // empty: no key
  std::string main_cfg = "use_evad=1;\n";  // the archive's "./cfg" text (an empty text does not parse)
  // Written before a non-empty main_cfg: feature front ends on the extractor, so that an engine
  // needs no network files. Clear it when main_cfg has its own "code" and "code_vad" sections.
  std::string front_cfg = "code={use_ann=0;};\ncode_vad={use_ann=0;};\n";
  // Written first before a non-empty main_cfg: the parts that need a word database, a decoder and
  // an evaluator are off, so that a set needs none of them (main_cfg may turn them on again).
  std::string parts_cfg = "use_pps=0;use_hvite=0;use_post=0;\n";
  bool cfg_item = true;                    // whether the archive holds "./cfg"
  bool archive = true;                     // whether the archive file is written
  Items items;                             // further archive items
  bool common = true;                      // whether db/common.bin is written and named
  Items common_items;
  Items local_keys;  // further keys of the local cfg, values written as they stand
  // Called before db/common.bin is written: may add common items and files beside it.
  std::function<void(const ResourceFolder&, Items& common_items)> common_hook;
};

struct ResourceFolder {
  std::string dir;     // .../bin/<name>
  std::string cfg;     // .../bin/<name>/cfg
  std::string bin;     // .../bin/<name>/res.bin
  std::string common;  // .../db/common.bin
};

// Writes the set below root; the local cfg names its files through ${pwd}.
ResourceFolder WriteResourceSet(const std::string& root, const ResourceSpec& spec);

// Normalisation and projection files of the feature extractor, numbers in "%.9g".
std::string MeanText(const std::vector<float>& mean);        // "<MEAN> n" and the values
std::string VarScaleText(const std::vector<float>& target);  // "<VARSCALE> n" and the values
// "<XFORM> rows cols" and the rows (values row by row).
std::string XformText(int rows, int cols, const std::vector<float>& values);
// The binary matrix: little-endian int32 rows and columns, then float32 values row by row.
std::string MatrixBinary(int rows, int cols, const std::vector<float>& values);

// Acoustic model sets for the recogniser's tests.
struct HmmGaussian {
  std::vector<float> mean, variance;
  float weight = 1;
  std::string shared;  // non-empty: written once as ~m "shared" and referred to after
};
struct HmmState {
  std::vector<HmmGaussian> mix;
  std::string shared;  // non-empty: written once as ~s "shared" and referred to after
};
struct HmmModel {
  std::string name;
  std::vector<HmmState> states;            // the emitting states, 2..N-1
  std::vector<std::vector<float>> transp;  // N x N probabilities
  std::string shared_transp;               // non-empty: ~t written once and referred to after
};
enum class MmfForm { kText, kBinaryBigEndian, kBinaryLittleEndian };
struct MmfSpec {
  int vec_size = 39;
  std::string parm_kind = "MFCC_0_D_A";
  std::vector<HmmModel> models;
  std::string shared_variance;  // non-empty: the first Gaussian's variance becomes ~v "shared_variance"
  std::string shared_mean;      // non-empty: the first Gaussian's mean becomes ~u "shared_mean"
  bool mmf_header = true;       // the last model under "#!MMF!#" instead of ~h
};
// The master macro file: ~o, the shared ~v ~u ~m ~s ~t macros, then the models; every Gaussian
// with its GCONST. Binary forms: ":" keywords, shorts for counts, floats, in that byte order.
std::string MmfImage(const MmfSpec& spec, MmfForm form);
// The model list: one physical name a line.
std::string HmmList(const MmfSpec& spec);
// A set of n models of the given emitting states and mixtures, values from a fixed sequence.
MmfSpec SyntheticMmf(int models, int states, int mixtures, int vec_size);
// The voice detector's pair: one-state models "nonspeech" and "speech" of those means, one
// variance in every dimension, without an "#!MMF!#" header.
MmfSpec SpeechMmf(const std::string& parm_kind, const std::vector<float>& nonspeech, const std::vector<float>& speech,
                  float variance);

// The tone voice's models: each phone is rendered alone and its recording passed through the
// feature callback; state k of its three-state model has the mean of the k-th third of the
// phone's frames, every state the variance of all phones' frames (floored), so rendered texts
// decode to their words.
struct ToneVoice {
  std::function<std::vector<int16_t>(const std::string& phone)> render;  // lead, the phone, tail
  std::function<std::vector<std::vector<float>>(const std::vector<int16_t>& pcm)> features;
  int lead_frames = 20;   // frames before the phone in a rendering
  int phone_frames = 10;  // frames of the phone
  float variance_floor = 0.05f;
};
MmfSpec ToneVoiceMmf(const std::vector<std::string>& phones, const ToneVoice& voice);

}  // namespace native_resources

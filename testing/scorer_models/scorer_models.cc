#include "testing/scorer_models/scorer_models.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

#include "VbxEvalCOT/recognizer/dictionary.h"
#include "VbxEvalCOT/recognizer/front_end.h"
#include "VbxEvalCOT/recognizer/hmm_model_set.h"
#include "testing/fixtures/audio.h"
#include "testing/fixtures/files.h"

namespace scorer_models {

namespace {

constexpr int kFrame = 160;

// The speech phones: the phone table without "sil".
const std::vector<std::string>& SpeechPhones() {
  static const std::vector<std::string> phones = [] {
    std::vector<std::string> out;
    for (const auto& p : recognizer::kPhones) {
      if (std::string(p.name) != "sil") out.push_back(p.name);
    }
    return out;
  }();
  return phones;
}

int SpeechPhoneIndex(const std::string& phone) {
  const auto& phones = SpeechPhones();
  auto it = std::find(phones.begin(), phones.end(), phone);
  return it == phones.end() ? -1 : int(it - phones.begin());
}

// Frequency at the centre of mel channel c of the front end.
double ChannelCentre(int c) {
  const double mel_max = 1127.0 * std::log(1.0 + 8000.0 / 700.0);
  const double mel = mel_max * (c + 1) / 27.0;
  return 700.0 * (std::exp(mel / 1127.0) - 1.0);
}

// Deterministic noise source.
struct Noise {
  uint32_t state = 12345;
  double Next() {
    state = state * 1664525u + 1013904223u;
    return (double(state >> 8) / double(1u << 24)) * 2.0 - 1.0;
  }
};

void AppendTone(std::vector<int16_t>* out, int phone, int frames, double amplitude, Noise* noise) {
  const double f1 = ChannelCentre(1 + phone % 11);
  const double f2 = ChannelCentre(13 + (phone / 11) * 3);
  const size_t start = out->size();
  for (int i = 0; i < frames * kFrame; ++i) {
    const double t = double(start + i) / 16000.0;
    const double v = amplitude * (std::sin(2 * M_PI * f1 * t) + std::sin(2 * M_PI * f2 * t)) + 40 * noise->Next();
    out->push_back(int16_t(std::lround(v)));
  }
}

void AppendSilence(std::vector<int16_t>* out, int frames, Noise* noise) {
  for (int i = 0; i < frames * kFrame; ++i) out->push_back(int16_t(std::lround(40 * noise->Next())));
}

void AppendBurst(std::vector<int16_t>* out, int frames, Noise* noise) {
  for (int i = 0; i < frames * kFrame; ++i) out->push_back(int16_t(std::lround(8000 * noise->Next())));
}

// Triphone names of a phone list within one word.
std::vector<std::string> Triphones(const std::vector<std::string>& phones) {
  std::vector<std::string> out;
  for (size_t k = 0; k < phones.size(); ++k) {
    std::string name;
    if (k > 0) name += phones[k - 1] + "-";
    name += phones[k];
    if (k + 1 < phones.size()) name += "+" + phones[k + 1];
    out.push_back(name);
  }
  return out;
}

struct Gaussian {
  std::vector<float> mean = std::vector<float>(39, 0.0f);
  std::vector<float> var = std::vector<float>(39, 1.0f);
};

// Means and variances of the speech phones (0..43), silence (44) and the background (45),
// measured with the front end on a calibration recording of every phone.
const std::vector<Gaussian>& Calibration() {
  static const std::vector<Gaussian> result = [] {
    const int phones = int(SpeechPhones().size());
    Noise noise;
    std::vector<int16_t> wave;
    std::vector<int> label;  // per frame: phone, 44 silence, -1 edge
    auto mark = [&](int frames, int what) {
      for (int i = 0; i < frames; ++i) label.push_back(i >= 3 && i < frames - 3 ? what : -1);
    };
    AppendSilence(&wave, 30, &noise);
    mark(30, phones);
    for (int p = 0; p < phones; ++p) {
      AppendTone(&wave, p, 30, 6000, &noise);
      mark(30, p);
      AppendSilence(&wave, 12, &noise);
      mark(12, phones);
    }
    recognizer::NormalizePeak(int(wave.size()), wave.data());
    recognizer::WaveBuffer buffer;
    buffer.Init(wave.data(), int(wave.size()));
    auto features = recognizer::ComputeFeatures(buffer, true);
    std::vector<Gaussian> out(size_t(phones) + 2);
    std::vector<std::vector<double>> sum(out.size(), std::vector<double>(39, 0.0));
    std::vector<std::vector<double>> sq(out.size(), std::vector<double>(39, 0.0));
    std::vector<int> n(out.size(), 0);
    std::vector<double> all_sum(39, 0.0), all_sq(39, 0.0);
    const int frames = features->rows();
    for (int t = 0; t < frames; ++t) {
      const float* row = features->Row(t);
      for (int d = 0; d < 39; ++d) {
        all_sum[d] += row[d];
        all_sq[d] += double(row[d]) * row[d];
      }
      const int what = t < int(label.size()) ? label[t] : -1;
      if (what < 0) continue;
      ++n[what];
      for (int d = 0; d < 39; ++d) {
        sum[what][d] += row[d];
        sq[what][d] += double(row[d]) * row[d];
      }
    }
    std::vector<double> global_var(39);
    for (int d = 0; d < 39; ++d) {
      const double m = all_sum[d] / frames;
      global_var[d] = std::max(all_sq[d] / frames - m * m, 1e-3);
    }
    for (size_t g = 0; g + 1 < out.size(); ++g) {
      for (int d = 0; d < 39; ++d) {
        const double m = sum[g][d] / std::max(n[g], 1);
        const double v = sq[g][d] / std::max(n[g], 1) - m * m;
        out[g].mean[d] = float(m);
        // Steady tones leave the deltas near 0; their spread at phone edges is the global one.
        out[g].var[d] = float(std::max(v, (d < 13 ? 0.05 : 1.0) * global_var[d]));
      }
    }
    Gaussian& background = out.back();
    for (int d = 0; d < 39; ++d) {
      background.mean[d] = float(all_sum[d] / frames);
      background.var[d] = float(2.0 * global_var[d]);
    }
    return out;
  }();
  return result;
}

float GConst(const std::vector<float>& var) {
  double g = 0;
  for (float v : var) g += std::log(2 * M_PI * v);
  return float(g);
}

void PutFloat(std::vector<uint8_t>* out, float v) {
  uint8_t b[4];
  std::memcpy(b, &v, 4);
  out->insert(out->end(), b, b + 4);
}

void PutState(std::vector<uint8_t>* out, const Gaussian& g, int mixtures) {
  for (int i = 0; i < 5; ++i) PutInt(out, 0);
  PutInt(out, mixtures);
  for (int m = 0; m < mixtures; ++m) PutFloat(out, 1.0f / float(mixtures));
  for (int m = 0; m < mixtures; ++m) PutFloat(out, GConst(g.var));
  for (int m = 0; m < mixtures; ++m) {
    for (int d = 0; d < 39; ++d) {
      // Mixtures after the first sit slightly apart so that they differ.
      PutFloat(out, g.mean[d] + 0.01f * float(m));
      PutFloat(out, g.var[d]);
    }
  }
}

}  // namespace

const std::vector<DictWord>& Dictionary() {
  static const std::vector<DictWord> words = {
      {"hello", "hElEu"},   {"hello", "helEu"},   {"world", "wE:ld"},   {"the", "TE"},
      {"cat", "kAt"},       {"dog", "dCg"},       {"sun", "sQn"},       {"is", "iz"},
      {"a", "E"},           {"big", "big"},       {"red", "red"},       {"blue", "blu:"},
      {"green", "gri:n"},   {"apple", "Apl"},     {"tree", "tri:"},     {"house", "haus"},
      {"water", "wR:tE"},   {"happy", "hApi"},    {"friend", "frend"},  {"school", "sku:l"},
      {"teacher", "ti:tFE"}, {"morning", "mR:niN"}, {"good", "gJd"},    {"book", "bJk"},
      {"read", "ri:d"},     {"every", "evri"},    {"day", "dei"},       {"river", "rivE"},
      {"mountain", "mauntin"}, {"garden", "gB:dn"}, {"window", "windEu"}, {"yellow", "jelEu"},
      {"flower", "flauE"},  {"summer", "sQmE"},   {"winter", "wintE"},  {"bird", "bE:d"},
      {"fish", "fiF"},      {"music", "mju:zik"}, {"people", "pi:pl"},  {"voice", "vCis"},
      {"orange", "CrindV"}, {"little", "litl"},   {"children", "tFildrEn"}, {"sing", "siN"},
  };
  return words;
}

std::vector<std::string> WordPhones(const std::string& word) {
  for (const DictWord& w : Dictionary()) {
    if (w.word == word) return recognizer::PronToPhones(w.pron);
  }
  return {};
}

int ModelFile::Model(const std::string& name) const {
  auto it = index.find(name);
  return it == index.end() ? -1 : it->second;
}

void PutInt(std::vector<uint8_t>* out, int32_t v) {
  uint8_t b[4];
  std::memcpy(b, &v, 4);
  out->insert(out->end(), b, b + 4);
}

ModelFile BuildModelFile(const ModelOptions& options) {
  const std::vector<Gaussian>& cal = Calibration();
  const int phones = int(SpeechPhones().size());
  const int sil_gauss = phones, background_gauss = phones + 1;

  // Named models: monophones, sil, sp, bghmm, then the dictionary's triphones; the rest
  // filler triphones with filler states.
  std::vector<std::string> names;
  std::set<std::string> seen;
  auto add = [&](const std::string& n) {
    if (seen.insert(n).second) names.push_back(n);
  };
  if (!options.only_models.empty()) {
    for (const auto& n : options.only_models) add(n);
  } else {
    for (const auto& p : SpeechPhones()) add(p);
    add("sil");
    add("sp");
    add("bghmm");
    for (const DictWord& w : Dictionary()) {
      for (const auto& t : Triphones(recognizer::PronToPhones(w.pron))) add(t);
    }
  }
  const int model_count = options.only_models.empty() ? options.model_count : int(names.size());
  const int named_count = int(names.size());
  for (int a = 0; int(names.size()) < model_count && a < phones; ++a) {
    for (int b = 0; int(names.size()) < model_count && b < phones; ++b) {
      for (int c = 0; int(names.size()) < model_count && c < phones; ++c) {
        add(SpeechPhones()[a] + "-" + SpeechPhones()[b] + "+" + SpeechPhones()[c]);
      }
    }
  }

  ModelFile file;
  std::vector<uint8_t>& out = file.bytes;
  PutInt(&out, model_count);
  PutInt(&out, options.state_count);
  PutInt(&out, options.transition_count);
  for (int m = 0; m < options.transition_count; ++m) {
    for (int i = 0; i < 5; ++i) PutInt(&out, 0);
    float p[25] = {};
    p[0 * 5 + 1] = 1.0f;
    for (int s = 1; s <= 3; ++s) {
      p[s * 5 + s] = 0.7f;
      p[s * 5 + s + 1] = 0.3f;
    }
    for (float v : p) PutFloat(&out, v);
  }
  // States: 3 per speech phone (tied over its triphones), 3 for silence, 3 for the
  // background, then filler states.
  const int named_states = 3 * (phones + 2);
  for (int s = 0; s < options.state_count; ++s) {
    if (s < named_states) {
      PutState(&out, cal[size_t(s / 3)], s / 3 < phones ? options.mixtures : 1);
    } else {
      PutState(&out, Gaussian{}, 1);
    }
  }
  auto states_of = [&](const std::string& name) {
    if (name == "sil" || name == "sp") return sil_gauss;
    if (name == "bghmm") return background_gauss;
    const std::string centre = recognizer::GetTriphoneCenter("\"" + name + "\"");
    return SpeechPhoneIndex(centre);
  };
  for (int i = 0; i < model_count; ++i) {
    const std::string& n = names[i];
    if (options.names) {
      char field[20] = {};
      const std::string quoted = "\"" + n + "\"";
      std::memcpy(field, quoted.data(), std::min<size_t>(quoted.size(), 19));
      out.insert(out.end(), field, field + 20);
    }
    const int g = states_of(n);
    int base = i < named_count && g >= 0 ? 3 * g : named_states;
    if (base + 2 >= options.state_count) base = 0;
    for (int k = 0; k < 3; ++k) PutInt(&out, base + k);
    PutInt(&out, 0);
    file.index[n] = i;
  }
  file.sil = file.Model("sil");
  file.sp = file.Model("sp");
  file.bghmm = file.Model("bghmm");
  if (!options.names) {
    PutInt(&out, file.sil);
    PutInt(&out, file.sp);
    PutInt(&out, file.bghmm < 0 ? file.sil : file.bghmm);
  }
  return file;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return vbx_fixtures::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

bool WriteText(const std::string& path, const std::string& text) { return vbx_fixtures::WriteFile(path, text); }

std::string DictionaryText(const std::vector<DictWord>& words) {
  std::string out;
  for (const DictWord& w : words.empty() ? Dictionary() : words) out += w.word + " " + w.pron + "\n";
  return out;
}

std::vector<int16_t> RenderPhones(const std::vector<std::vector<std::string>>& words, const VoiceOptions& o) {
  Noise noise;
  std::vector<int16_t> out;
  AppendSilence(&out, o.edge_frames, &noise);
  for (size_t w = 0; w < words.size(); ++w) {
    if (w > 0) AppendSilence(&out, o.gap_frames, &noise);
    if (words[w].empty()) AppendBurst(&out, 3 * o.phone_frames, &noise);
    for (const std::string& p : words[w]) {
      const int index = SpeechPhoneIndex(p);
      if (index < 0) {
        AppendBurst(&out, o.phone_frames, &noise);
      } else {
        AppendTone(&out, index, o.phone_frames, o.amplitude, &noise);
      }
    }
  }
  AppendSilence(&out, o.edge_frames, &noise);
  return out;
}

std::vector<int16_t> RenderText(const std::string& text, const VoiceOptions& options) {
  std::vector<std::vector<std::string>> words;
  std::istringstream in(recognizer::NormalizeText(text));
  std::string word;
  while (in >> word) words.push_back(WordPhones(word));
  return RenderPhones(words, options);
}

std::vector<int16_t> RenderSeconds(double seconds) {
  std::vector<std::vector<std::string>> words;
  const size_t wanted = size_t(seconds * 16000);
  std::vector<int16_t> out;
  for (size_t i = 0; out.size() < wanted; ++i) {
    words.push_back(recognizer::PronToPhones(Dictionary()[i % Dictionary().size()].pron));
    out = RenderPhones(words);
  }
  return out;
}

std::vector<int16_t> Silence(int samples) {
  Noise noise;
  std::vector<int16_t> out;
  for (int i = 0; i < samples; ++i) out.push_back(int16_t(std::lround(40 * noise.Next())));
  return out;
}

std::vector<uint8_t> Scramble(std::vector<uint8_t> plain, const SentenceKey& key) {
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(plain[i] + key[i % 6]);
  return plain;
}

std::vector<uint8_t> ZefsformFile(const std::vector<std::vector<std::string>>& sentences,
                                  const std::vector<ZefsDictEntry>& dictionary, const SentenceKey& key) {
  std::vector<uint8_t> payload;
  PutInt(&payload, int32_t(sentences.size()));
  PutInt(&payload, int32_t(dictionary.size()));
  std::string tokens;
  for (const auto& s : sentences) {
    tokens += std::to_string(s.size());
    for (const auto& w : s) tokens += " " + w;
    tokens += "\n";
  }
  for (const auto& e : dictionary) {
    tokens += e.word + " " + std::to_string(e.phones.size());
    for (int p : e.phones) tokens += " " + std::to_string(p);
    tokens += "\n";
  }
  payload.insert(payload.end(), tokens.begin(), tokens.end());
  payload.push_back(0);
  std::vector<uint8_t> out = {'Z', 'E', 'F', 'S', 'F', 'O', 'R', 'M'};
  PutInt(&out, int32_t(payload.size()));
  const std::vector<uint8_t> scrambled = Scramble(payload, key);
  out.insert(out.end(), scrambled.begin(), scrambled.end());
  return out;
}

std::vector<ZefsDictEntry> ZefsDictionary(const ModelFile& model, const std::vector<std::string>& words) {
  std::vector<ZefsDictEntry> out;
  for (const DictWord& w : Dictionary()) {
    if (std::find(words.begin(), words.end(), w.word) == words.end()) continue;
    ZefsDictEntry e{w.word, {}};
    for (const auto& t : Triphones(recognizer::PronToPhones(w.pron))) e.phones.push_back(model.Model(t));
    out.push_back(e);
  }
  return out;
}

std::vector<int> PhoneSequence(const ModelFile& model, const std::vector<std::string>& words) {
  std::vector<int> out = {model.sil};
  for (const auto& w : words) {
    for (const auto& t : Triphones(WordPhones(w))) out.push_back(model.Model(t));
    out.push_back(model.sp);
  }
  out.push_back(model.sil);
  return out;
}

std::vector<uint8_t> TextFormFile(const std::string& text, const std::vector<uint8_t>& plain_block,
                                  const SentenceKey& key) {
  std::vector<uint8_t> out;
  PutInt(&out, int32_t(text.size()));
  const std::vector<uint8_t> scrambled_text = Scramble(std::vector<uint8_t>(text.begin(), text.end()), key);
  out.insert(out.end(), scrambled_text.begin(), scrambled_text.end());
  PutInt(&out, int32_t(plain_block.size()));
  const std::vector<uint8_t> scrambled_block = Scramble(plain_block, key);
  out.insert(out.end(), scrambled_block.begin(), scrambled_block.end());
  return out;
}

std::vector<uint8_t> TextFormFile(const std::vector<TextFormSentence>& sentences, const SentenceKey& key,
                                  bool end_marker) {
  std::string text;
  std::vector<uint8_t> block;
  for (size_t i = 0; i < sentences.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += sentences[i].line;
    PutInt(&block, int32_t(sentences[i].words.size()));
    for (size_t w = 0; w < sentences[i].words.size(); ++w) {
      PutInt(&block, int32_t(sentences[i].words[w].size()));
      block.insert(block.end(), sentences[i].words[w].begin(), sentences[i].words[w].end());
      PutInt(&block, w < sentences[i].values.size() ? sentences[i].values[w] : 0);
    }
    PutInt(&block, int32_t(sentences[i].phones.size()));
    for (int p : sentences[i].phones) PutInt(&block, p);
  }
  if (end_marker) PutInt(&block, -1);
  return TextFormFile(text, block, key);
}

bool WriteWav(const std::string& path, const std::vector<int16_t>& samples) {
  const std::string pcm(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
  return vbx_fixtures::WriteFile(path, vbx_fixtures::WavFile(pcm));
}

bool WriteAppFolder(const std::string& app_dir, const ModelOptions& options) {
  mkdir(app_dir.c_str(), 0755);
  mkdir((app_dir + "/coteval").c_str(), 0755);
  return WriteFile(app_dir + "/zefhmms.dll", BuildModelFile(options).bytes);
}

bool WriteExamUnit(const std::string& folder, const std::vector<ExamEntry>& entries, const ModelFile& model,
                   const SentenceKey& key) {
  mkdir(folder.c_str(), 0755);
  std::vector<TextFormSentence> sentences;
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<xml><dicUrl>dict.txt</dicUrl>"
                    "<datUrl>sents.dat</datUrl><sections><section><secId>1</secId><items>";
  for (size_t i = 0; i < entries.size(); ++i) {
    const ExamEntry& e = entries[i];
    char marks[32];
    std::snprintf(marks, sizeof marks, "%g", e.full_marks);
    xml += "<item><itemId>" + std::to_string(i + 1) + "</itemId><mp3Recs><mp3Rec><recId>" + e.rec_id +
           "</recId><evalType>" + e.eval_type + "</evalType><recScore>" + marks + "</recScore><evalTxts>";
    for (const std::string& t : e.texts) {
      xml += "<evalTxt senId=\"" + std::to_string(sentences.size()) + "\">" + t + "</evalTxt>";
      TextFormSentence s{t, {}, {}, {}};
      std::istringstream in(recognizer::NormalizeText(t));
      std::string w;
      while (in >> w) {
        s.words.push_back(w);
        s.values.push_back(1);
      }
      s.phones = PhoneSequence(model, s.words);
      sentences.push_back(s);
    }
    xml += "</evalTxts></mp3Rec></mp3Recs></item>";
    if (!WriteWav(folder + "/" + e.rec_id + ".wav", RenderText(e.spoken))) return false;
  }
  xml += "</items></section></sections></xml>\n";
  return WriteText(folder + "/list.xml", xml) && WriteText(folder + "/dict.txt", DictionaryText()) &&
         WriteFile(folder + "/sents.dat", TextFormFile(sentences, key));
}

}  // namespace scorer_models

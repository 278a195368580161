#include "testing/demo/demo_unit.h"

#include <filesystem>
#include <vector>

#include "platform/path/path.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "testing/scorer_models/scorer_models.h"
#include "vbxclient/voxbee/eval/localengine/sentence_key.h"

namespace demo_unit {

namespace {

std::string Bytes(const std::vector<int16_t>& samples) {
  return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(int16_t));
}

}  // namespace

Files Write(const std::string& app, const std::string& state) {
  Files files;
  std::error_code ec;
  const scorer_models::ModelFile model = scorer_models::BuildModelFile();
  const std::vector<std::string> words = {"the", "cat", "is", "big"};
  scorer_models::TextFormSentence sentence{kSentence, words, {1, 1, 1, 1}, scorer_models::PhoneSequence(model, words)};
  const std::vector<uint8_t> sents = scorer_models::TextFormFile({sentence}, localengine::SentenceFileKeySetting());
  const std::string unit = path::Join(state, "unit7");
  std::filesystem::remove_all(unit, ec);
  std::filesystem::create_directories(unit, ec);
  std::filesystem::create_directories(app, ec);
  const std::vector<int16_t> spoken = scorer_models::RenderText(kSentence);
  const std::string list =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<list><item><id>1</id><content>" + std::string(kSentence) +
      "</content><audio>s1.wav</audio></item></list>\n";
  const std::string zip = path::Join(state, kPackageName);
  std::filesystem::remove(zip, ec);
  if (!scorer_models::WriteFile(path::Join(app, "zefhmms.dll"), model.bytes) ||
      !scorer_models::WriteFile(path::Join(unit, "sents.dat"), sents) ||
      !scorer_models::WriteWav(path::Join(unit, "s1.wav"), spoken) ||
      !vbx_fixtures::WriteFile(path::Join(unit, "list.xml"), list) ||
      vbx_fixtures::RunProgram({"zip", "-q", "-j", zip, path::Join(unit, "sents.dat"), path::Join(unit, "s1.wav"),
                                path::Join(unit, "list.xml")}) != 0)
    return files;
  files.package = vbx_fixtures::ReadFile(zip);
  // Half a second of quiet, the sentence, then quiet until the recording ends.
  std::vector<int16_t> voice = scorer_models::Silence(8000);
  voice.insert(voice.end(), spoken.begin(), spoken.end());
  const std::vector<int16_t> after = scorer_models::Silence(16000 * 6);
  voice.insert(voice.end(), after.begin(), after.end());
  files.voice = Bytes(voice);
  files.ok = !files.package.empty();
  return files;
}

}  // namespace demo_unit

// The demo road's own files: the account of the object store, the sample unit (a type-2 unit
// whose package holds the sentence file, list.xml and the sentence's audio), the local engine's
// model in the program folder and the voice the capture device plays.
#pragma once

#include <string>

namespace demo_unit {

// The object-storage account of the demo student ("oss_info" of the login reply).
inline constexpr char kOssAccessId[] = "AKID";
inline constexpr char kOssAccessKey[] = "AKSECRET";
inline constexpr char kOssBucket[] = "bucket";
// The package's name on the download route ("dl/<name>").
inline constexpr char kPackageName[] = "unit7.zip";
// The sentence the unit holds, read by the generated voice.
inline constexpr char kSentence[] = "the cat is big";

struct Files {
  bool ok = false;
  std::string package;  // the zip bytes
  std::string voice;    // 16 kHz mono S16_LE: the sentence, then silence
};

// Writes the model ("zefhmms.dll") into app and builds the package in a folder of state.
Files Write(const std::string& app, const std::string& state);

}  // namespace demo_unit

// The homework fixture's logged-in user with the contest fixture templates, and the outside tools
// the contest task pages are checked with: MP3s by sox and lame, DES by openssl, the page data
// back as UTF-8.
#pragma once

#include <filesystem>
#include <string>

#include "vbxclient/voxbee/pages/homework/tests/homework_fixture.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace contest_task_test {

using page_templates::Rows;
using page_templates::RunCommand;
using page_templates::Var;

class ContestTaskTest : public homework_test::HomeworkTest {
 protected:
  void SetUp() override {
    fixtures_ = "contests";
    HomeworkTest::SetUp();
  }
  void Joined(int activity, int stage) {
    Sql("INSERT INTO vbx_initializeInfo (initItem) VALUES ('joinActivity" + std::to_string(activity) + "," +
        std::to_string(stage) + "');");
  }
  // An MP3 of a sox tone of `seconds`, encoded by lame; the length ffprobe reads back.
  std::string Mp3(const std::string& relative, double seconds) {
    const std::filesystem::path p = app_ / relative;
    std::filesystem::create_directories(p.parent_path());
    const std::string wav = p.string() + ".wav";
    RunCommand("sox -n -r 22050 -c 1 '" + wav + "' synth " + std::to_string(seconds) + " sine 440 2>&1 && lame --quiet '" +
               wav + "' '" + p.string() + "' 2>&1; rm -f '" + wav + "'");
    return RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + p.string() + "'");
  }
  // The page data of a key as UTF-8.
  std::string Stored(const std::string& key);
  static std::string DesKeyHex() {
    std::string hex;
    for (char c : DesKeyText().substr(0, 8)) hex += FormatString("%02x", static_cast<unsigned char>(c));
    return hex;
  }
  // openssl's DES-ECB of the text zero-padded to whole blocks, upper-case hex.
  static std::string OpensslDesHex(const std::string& text) {
    std::string padded = text;
    padded.resize((text.size() + 7) / 8 * 8, '\0');
    const std::string file = page_templates::WriteTemp(padded, ".des");
    std::string out = RunCommand("openssl enc -des-ecb -nopad -provider legacy -provider default -K " + DesKeyHex() +
                                 " -in " + file + " | od -An -tx1 | tr -d ' \\n' | tr a-f A-F");
    std::remove(file.c_str());
    return out;
  }
  // openssl's decryption of upper-case hex, up to the first zero byte.
  static std::string OpensslDesText(const std::string& hex) {
    const std::string file = page_templates::WriteTemp(hex, ".hex");
    std::string out = RunCommand("python3 -c 'import sys;sys.stdout.buffer.write(bytes.fromhex(open(sys.argv[1]).read()))' " +
                                 file + " | openssl enc -d -des-ecb -nopad -provider legacy -provider default -K " +
                                 DesKeyHex() + " | tr -d '\\000'");
    std::remove(file.c_str());
    return out;
  }
};

}  // namespace contest_task_test

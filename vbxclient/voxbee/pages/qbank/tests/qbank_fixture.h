// The homework fixture's logged-in user with the school-service double and the exam fixture
// templates; a key encrypted with the openssl program.
#pragma once

#include <string>

#include "testing/school_service/school_service.h"
#include "vbxclient/voxbee/pages/homework/tests/homework_fixture.h"

namespace qbank_test {

using page_templates::RunCommand;
using page_templates::Rows;
using page_templates::Var;

class QbankTest : public homework_test::HomeworkTest {
 protected:
  static constexpr char kUuid[] = "0f3c2a4e-1111-4222-8333-944455556666";
  void SetUp() override {
    fixtures_ = "exams";
    HomeworkTest::SetUp();
    std::filesystem::create_directories(app_ / "temp");
  }
  void StartService();
  void TearDown() override {
    service_.Stop();
    HomeworkTest::TearDown();
  }
  // The text DES-encrypted under the client's default key, zero-padded, in upper-case hex.
  static std::string Encrypted(const std::string& text) {
    std::string padded = text;
    while (padded.size() % 8 != 0) padded.push_back('\0');
    std::string printf_arg;
    for (unsigned char c : padded) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      printf_arg += buf;
    }
    std::string hex = RunCommand("printf '" + printf_arg +
                                 "' | openssl enc -des-ecb -nopad -provider legacy -provider default "
                                 "-K 74616d7269767834 | xxd -p -u | tr -d '\\n'");
    return hex;
  }
  // The hex text decrypted by the openssl program, up to its first zero byte.
  static std::string Decrypted(const std::string& hex) {
    return RunCommand("printf '%s' '" + hex +
                      "' | xxd -r -p | openssl enc -d -des-ecb -nopad -provider legacy -provider default "
                      "-K 74616d7269767834 | tr -d '\\000'");
  }

  school_service::SchoolService service_;
};

}  // namespace qbank_test

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/fixtures/files.h"
#include "trelv/src/egn/trv_engine.h"

namespace {

class TrvServerList : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "trelv");
    setenv("TRELV_APPDATA_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TRELV_APPDATA_DIR");
  }
  void Write(const std::string& bytes) {
    std::ofstream f(dir_ / "trelv" / "sdk.cfg", std::ios::binary);
    f << bytes;
  }
  std::string Load() {
    trv_buf* b = trv_buf_new();
    trv_server_list_load(b);
    std::string s(reinterpret_cast<char*>(b->data), b->len);
    trv_buf_free(b);
    return s;
  }
  vbx_fixtures::TempDir tmp_{"trv_engine"};
  std::filesystem::path dir_ = tmp_.path();
};

TEST_F(TrvServerList, BuiltInListComesFromTheEnvironment) {
  setenv("TRELV_SERVER_LIST", "ws://127.0.0.1:1, ws://127.0.0.1:2", 1);
  EXPECT_EQ(Load(), R"({"serverList":["ws://127.0.0.1:1","ws://127.0.0.1:2"]})");
  unsetenv("TRELV_SERVER_LIST");
  char* text = trv_builtin_server_list();
  EXPECT_EQ(std::string(text).substr(0, 20), R"({"serverList":["ws:/)");
  int entries = 0;
  for (const char* p = text; (p = strstr(p, "ws://")); p++) entries++;
  EXPECT_EQ(entries, 8);
  free(text);
  setenv("TRELV_SERVER_LIST", "ws://127.0.0.1:9", 1);
}

TEST_F(TrvServerList, CachedFileIsUsedWhenItDecodes) {
  const std::string list = R"({"serverList":["ws://127.0.0.1:4001","ws://127.0.0.1:4002"]})";
  size_t n = 0;
  unsigned char* file = trv_server_list_encode(list.c_str(), &n);
  std::string bytes(reinterpret_cast<char*>(file), n);
  free(file);
  Write(bytes);
  EXPECT_EQ(Load(), list);

  struct {
    const char* what;
    std::string content;
  } bad[] = {
      {"empty", ""},
      {"factor too small", std::string(1, '\1') + bytes.substr(1)},
      {"undecipherable", bytes.substr(0, bytes.size() - 1)},
      {"too long", bytes + std::string(4096, 'x')},
      {"error page", "<html>502</html>"},
  };
  for (const auto& b : bad) {
    Write(b.content);
    EXPECT_EQ(Load(), R"({"serverList":["ws://127.0.0.1:9"]})") << b.what;
  }
}

TEST_F(TrvServerList, DecodeAcceptsOnlyServerLists) {
  for (const char* text : {R"({"other":1})", R"({"serverList":[]})", R"({"serverList":[1]})", "plain"}) {
    size_t n = 0;
    unsigned char* file = trv_server_list_encode(text, &n);
    EXPECT_EQ(trv_server_list_decode(file, n), nullptr) << text;
    free(file);
  }
}

}  // namespace

#include "vbxclient/voxbee/util/json_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "testing/fixtures/files.h"

namespace {

// depth arrays one in the other, or depth objects each the member "a" of the one around it.
std::string Nested(size_t depth, bool objects = false) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += objects ? (i + 1 < depth ? "{\"a\":" : "{") : "[";
  return text + std::string(depth, objects ? '}' : ']');
}

TEST(JsonUtilTest, ParsesOneValue) {
  rapidjson::Document doc;
  ASSERT_TRUE(ParseJson(R"({"code":0,"data":[1,2.5,"x",null,true,{"a":{}}]})", doc));
  ASSERT_TRUE(doc.IsObject());
  EXPECT_EQ(doc["code"].GetInt(), 0);
  EXPECT_EQ(doc["data"].Size(), 6u);
  EXPECT_DOUBLE_EQ(doc["data"][1].GetDouble(), 2.5);
  // A second parse replaces the first.
  ASSERT_TRUE(ParseJson("[7]", doc));
  ASSERT_TRUE(doc.IsArray());
  EXPECT_EQ(doc[0].GetInt(), 7);
  // The text's length counts, not a terminating zero.
  ASSERT_TRUE(ParseJson(std::string_view("[1]trailing", 3), doc));
  EXPECT_EQ(doc.Size(), 1u);
}

TEST(JsonUtilTest, RefusesWhatIsNotOneBoundedValue) {
  const std::string big = "\"" + std::string(kMaxJsonBytes - 2, 'x') + "\"";
  rapidjson::Document doc;
  ASSERT_TRUE(ParseJson(Nested(kMaxJsonDepth), doc));
  ASSERT_TRUE(ParseJson(Nested(kMaxJsonDepth, true), doc));
  EXPECT_TRUE(doc["a"]["a"].IsObject());
  for (const std::string& bad :
       {std::string(), std::string("{"), std::string("[1] [2]"), std::string("[1,]"),
        Nested(kMaxJsonDepth + 1), Nested(kMaxJsonDepth + 1, true), Nested(200000), std::string(200000, '['),
        std::string(kMaxJsonDepth + 1, '[') + "1" + std::string(kMaxJsonDepth + 1, ']'), big + " "}) {
    ASSERT_TRUE(ParseJson("[1]", doc));
    EXPECT_FALSE(ParseJson(bad, doc)) << bad.substr(0, 40);
    EXPECT_TRUE(doc.IsNull());
  }
  ASSERT_TRUE(ParseJson(big, doc));
  EXPECT_EQ(doc.GetStringLength(), kMaxJsonBytes - 2);
}

// A file is parsed as its text is; one past the text's bound is refused unread (a sparse GiB
// as a package may carry, here cheap to make), so is one as long as the bound whose text
// ParseJson would refuse anyway.
TEST(JsonUtilTest, FilesAreReadWithinTheTextsBound) {
  vbx_fixtures::TempDir dir("vbx_json");
  const std::string folder = dir.path();
  std::ofstream(folder + "/small.json") << R"({"version":"3"})";
  const struct {
    const char* name;
    off_t size;  // made sparse with truncate; 0: as written
    bool parsed;
    int error;
  } cases[] = {
      {"small.json", 0, true, 0},
      {"bound.json", off_t(kMaxJsonBytes), false, 0},  // read, then no JSON
      {"past.json", off_t(kMaxJsonBytes) + 1, false, EFBIG},
      {"gib.json", off_t{1} << 30, false, EFBIG},
      {"missing.json", -1, false, ENOENT},
  };
  for (const auto& c : cases) {
    const std::string file = folder + "/" + c.name;
    if (c.size > 0) {
      std::ofstream(file) << "{";
      ASSERT_EQ(truncate(file.c_str(), c.size), 0);
    }
    rapidjson::Document doc;
    doc.SetObject();
    errno = 0;
    EXPECT_EQ(ParseJsonFile(file, doc), c.parsed) << c.name;
    EXPECT_EQ(errno, c.error) << c.name;
    EXPECT_EQ(doc.IsNull(), !c.parsed) << c.name;
  }
}

// A file-system path reads the file the system names, also under a folder whose name GBK lacks
// ("Jörg"), never the one its GBK text would name ("J?rg") beside it.
TEST(JsonUtilTest, FilesOnAFileSystemPath) {
  vbx_fixtures::TempDir dir("vbx_json");
  for (const char* name : {"J\xC3\xB6rg", "J?rg"}) {
    ASSERT_EQ(mkdir((dir / name).c_str(), 0700), 0);
    std::ofstream(dir / name + "/data.json") << R"({"folder":")" << name << R"("})";
  }
  for (const char* name : {"J\xC3\xB6rg", "J?rg"}) {
    rapidjson::Document doc;
    ASSERT_TRUE(ParseJsonFile(path::Join(path::FsPath::FromSystem(dir / name), "data.json"), doc)) << name;
    EXPECT_STREQ(doc["folder"].GetString(), name);
  }
  rapidjson::Document doc;
  errno = 0;
  EXPECT_FALSE(ParseJsonFile(path::Join(path::FsPath::FromSystem(dir.path()), "missing.json"), doc));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(doc.IsNull());
}

}  // namespace

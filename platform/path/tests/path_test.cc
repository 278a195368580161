#include "platform/path/path.h"

#include <gtest/gtest.h>

namespace {

TEST(PathTest, Join) {
  struct Case {
    const char* base;
    const char* child;
    const char* want;
  } cases[] = {
      {"/app", "temp", "/app/temp"},
      {"/app/", "temp", "/app/temp"},
      {"/app", "\\unit_zip_dl\\123", "/app/unit_zip_dl/123"},
      {"C:\\app", "a\\b.db", "C:/app/a/b.db"},
      {"", "temp", "temp"},
      {"/app", "", "/app"},
      {"/", "x", "/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(path::Join(c.base, c.child), c.want) << c.base << " + " << c.child;
  EXPECT_EQ(path::Join("/app", {"unit_zip_dl", "7", "list.xml"}), "/app/unit_zip_dl/7/list.xml");
}

TEST(PathTest, ParentAndNative) {
  EXPECT_EQ(path::Native("a\\b/c"), "a/b/c");
  EXPECT_EQ(path::Parent("/app/temp/x.wav"), "/app/temp");
  EXPECT_EQ(path::Parent("/app/temp/"), "/app");
  EXPECT_EQ(path::Parent("x.wav"), "");
  EXPECT_EQ(path::Parent("/x"), "/");
}

TEST(PathTest, GbkTrailBytesAreNotSeparators) {
  // "\xD5\x5C" is one GBK character whose trail byte is the code of "\".
  const std::string gbk = "\xD5\x5C";
  EXPECT_EQ(path::Native("a\\" + gbk + "\\b"), "a/" + gbk + "/b");
  EXPECT_EQ(path::Join("/app", gbk), "/app/" + gbk);
  // "中文" in GBK reaches the file system as UTF-8.
  EXPECT_EQ(path::ToFs("/app\\\xD6\xD0\xCE\xC4"), "/app/\xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_EQ(path::FromFs("/app/\xE4\xB8\xAD\xE6\x96\x87"), "/app/\xD6\xD0\xCE\xC4");
}

}  // namespace

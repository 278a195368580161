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

}  // namespace

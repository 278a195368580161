// A fresh database file in a folder of its own for each test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "vbxclient/voxbee/db/sql.h"
#include "testing/fixtures/files.h"

namespace db_test {

class DbFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    path_ = (dir_ / "t.db").string();
    db_.open(path_);
  }
  void TearDown() override { db_.close(); }

  vbx_fixtures::TempDir temp_{"sql_test"};
  std::filesystem::path dir_;
  std::string path_;
  sql::Database db_;
};

}  // namespace db_test

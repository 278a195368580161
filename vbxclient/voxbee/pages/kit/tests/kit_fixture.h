// A runner on a scratch application folder for the kit's tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/fixtures/files.h"
#include "vbxclient/voxbee/runner/instance.h"

class KitTest : public ::testing::Test {
 protected:
  KitTest();
  ~KitTest() override;
  void SetUp() override;
  std::string App() const { return app_.path(); }
  std::string Write(const std::string& relative, const std::string& content) const {
    std::filesystem::path p = app_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }

  vbx_fixtures::TempDir app_{"vbx_kit"};

  // The process's runner, made after the folder and gone before it.
  runner::Instance runner_;
};

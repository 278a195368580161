// A runner with its own application folder and main curl pool, and a school-service double on
// loopback whose base address the runner uses for every server.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testing/fixtures/files.h"
#include "testing/school_service/school_service.h"
#include "vbxclient/voxbee/runner/instance.h"

class VbxRunner;

class WebTest : public ::testing::Test {
 protected:
  WebTest();
  ~WebTest() override;
  void SetUp() override;
  void TearDown() override;
  // Files left in the folder "temp" of the application folder.
  int TempFileCount() const;

  std::unique_ptr<vbx_fixtures::TempDir> app_temp_;
  std::string app_dir_;
  std::unique_ptr<runner::Instance> instance_;
  // instance_'s runner, for tests that check its own members (they include vbx_runner.h).
  VbxRunner* runner_ = nullptr;
  school_service::SchoolService service_;
  // False for tests that provoke faults the double reports.
  bool expect_no_problems_ = true;
};

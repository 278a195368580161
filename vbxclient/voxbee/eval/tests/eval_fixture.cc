#include "vbxclient/voxbee/eval/tests/eval_fixture.h"

#include "platform/path/path.h"
#include "testing/fixtures/files.h"
#include "vbxclient/voxbee/runner/instance.h"

namespace eval_test {

EvalApp::EvalApp() {
  dir_ = vbx_fixtures::ScratchBase() / ("vbx_eval_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir_);
  fs::create_directories(dir_ / "temp");
  EXPECT_TRUE(scorer_models::WriteFile((dir_ / "zefhmms.dll").string(), Model().bytes));
  fs::create_directories(dir_ / "coteval");
  runner_ = std::make_unique<runner::Instance>();
  runner_->SetAppFolder(path::FsPath::FromSystem(dir_.string()));
}

EvalApp::~EvalApp() {
  {
    localengine::ScoringLock lock;
    ZeFESpeechEval_release();
  }
  fs::remove_all(dir_);
}

}  // namespace eval_test

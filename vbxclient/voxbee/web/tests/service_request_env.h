// WebTest with a logged-in session: the double is ServerUrl, ApiUrl and ActUrl, the session
// token and login uuid are set, and the user's database is a real file of the application folder.
#pragma once

#include <string>

#include "vbxclient/voxbee/web/tests/web_test_env.h"

inline constexpr char kLoginUuid[] = "0f8fad5b-d9cb-469f-a165-70867728950e";

class ServiceRequestTest : public WebTest {
 public:
  std::string Base() const { return service_.BaseUrl(); }
  VbxRunner& runner() { return *runner_; }

 protected:
  void SetUp() override;
  std::string UserDbFile() const { return app_dir_ + "/10086.db"; }
};

// A runner with a logged-in user, a FILE thread and the school-service double, and a fake
// browser that collects the replies of the catalog messages.
#pragma once

#include <functional>
#include <future>
#include <string>

#include "embed/api/threads.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/dispatch/tests/fake_browser.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/tests/runner_files.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/web/tests/service_request_env.h"

// The runner's user 10086 logged in with session key 4242, both databases open.
class CatalogUserTest : public ServiceRequestTest {
 protected:
  void SetUp() override {
    ServiceRequestTest::SetUp();
    runner::SysDatabase();
    runner_test::Exec(SysDbFile(),
                      "INSERT INTO vbx_user (userId, username, pwd, partAbcCatalogTimeStamp) VALUES (10086, 'u', 'p', "
                      "'20200101000000'); INSERT INTO vbx_user_ext (userId) VALUES (10086)");
    runner::SetCurrentUserId(10086);
    runner::SetSessionKey(4242);
    ASSERT_TRUE(runner::UserDatabase()->isOpen());
  }
  std::string SysDbFile() const { return app_dir_ + "/sys.db"; }
  // The first column of the rows of a query, joined by blanks.
  std::string Column(const std::string& db, const std::string& sql) {
    std::string out;
    for (const auto& row : runner_test::Rows(db, sql)) out += (out.empty() ? "" : " ") + row[0];
    return out;
  }
};

class CatalogTest : public CatalogUserTest {
 protected:
  void SetUp() override {
    file_ = embed::TaskThread::Start("FILE");
    embed::SetTaskRunner(embed::ThreadId::kFILE, file_);
    CatalogUserTest::SetUp();
  }
  void TearDown() override {
    embed::SetTaskRunner(embed::ThreadId::kFILE, nullptr);
    file_->Stop();
    CatalogUserTest::TearDown();
  }

  // Offers the message with the arguments `fill` sets to the module's delegate from this
  // thread, waits for FILE and answers the reply sent meanwhile (null when none or several).
  embed::RefPtr<embed::ProcessMessage> Send(std::span<const dispatch::MessageBinding> messages, const std::string& name,
                                            const std::function<void(embed::ListValue&)>& fill = {}) {
    auto delegate = embed::MakeRef<dispatch::BindingDelegate>(messages);
    auto message = embed::ProcessMessage::Create(name);
    if (fill) fill(*message->GetArgumentList());
    const size_t before = browser_->sent().size();
    EXPECT_TRUE(delegate->OnProcessMessageReceived(browser_, embed::ProcessId::kRenderer, message));
    std::promise<void> done;
    EXPECT_TRUE(embed::PostTask(embed::ThreadId::kFILE, [&] { done.set_value(); }));
    done.get_future().wait();
    auto sent = browser_->sent();
    if (sent.size() != before + 1) return nullptr;
    EXPECT_EQ(sent.back()->GetName(), name);
    return sent.back();
  }
  // The reply's first value as a bool; false when no reply came.
  bool SendBool(std::span<const dispatch::MessageBinding> messages, const std::string& name,
                const std::function<void(embed::ListValue&)>& fill = {}) {
    auto reply = Send(messages, name, fill);
    EXPECT_TRUE(reply) << name;
    return reply && reply->GetArgumentList()->GetBool(0);
  }

  embed::RefPtr<embed::TaskThread> file_;
  embed::RefPtr<FakeBrowser> browser_ = embed::MakeRef<FakeBrowser>();
};

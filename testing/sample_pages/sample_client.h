// The browser side of the sample pages, wired as the program's client handler: the browser
// road (requests through the page server, process messages to the query channel and then to
// the registry of bindings). One binding of the tests, "JsExt.SampleEcho", answers from FILE
// (the registry's own modules have no bodies yet). Reports of the page land in reports.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "embed/api/threads.h"
#include "vbxclient/voxbee/bindings/tests/road_client.h"
#include "vbxclient/voxbee/dispatch/process_message_delegate.h"

namespace sample {

// Answers with the first argument and whether the handler ran on FILE.
inline void On_SampleEcho(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::ProcessMessage> message) {
  auto reply = dispatch::CreateReply(*message);
  reply->GetArgumentList()->SetString(0, message->GetArgumentList()->GetString(0));
  reply->GetArgumentList()->SetBool(1, embed::CurrentlyOn(embed::ThreadId::kFILE));
  dispatch::SendReply(browser, reply);
}
inline constexpr dispatch::MessageBinding kSampleMessages[] = {{"SampleEcho", &On_SampleEcho}};

class Client : public RoadClient {
 public:
  Client() : sample_(embed::MakeRef<dispatch::BindingDelegate>(kSampleMessages)) {}
  bool OnProcessMessageReceived(embed::RefPtr<embed::Browser> b, embed::ProcessId source,
                                embed::RefPtr<embed::ProcessMessage> m) override {
    if (RoadClient::OnProcessMessageReceived(b, source, m)) return true;
    if (sample_->OnProcessMessageReceived(b, source, m)) return true;
    if (m->GetName() != "Sample.Report") return false;
    std::lock_guard lock(mu_);
    reports_[m->GetArgumentList()->GetString(0)] = m->GetArgumentList()->GetString(1);
    return true;
  }
  std::map<std::string, std::string> reports() {
    std::lock_guard lock(mu_);
    return reports_;
  }

 private:
  embed::RefPtr<dispatch::BindingDelegate> sample_;
  std::mutex mu_;
  std::map<std::string, std::string> reports_;
};

// What the sample page reports once both answers arrived.
inline const std::map<std::string, std::string>& ExpectedReports() {
  static const std::map<std::string, std::string> expected = {
      {"query id", "number"},
      {"query", "sample data"},
      {"jsext", "JsExt.SampleEcho#7|hello,true"},
  };
  return expected;
}

}  // namespace sample

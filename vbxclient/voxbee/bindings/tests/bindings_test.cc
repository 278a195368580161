// The registry: the modules of the table in their fixed order, and each message name taken by
// exactly one module's delegate.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/bindings/vbx_message_router.h"
#include "vbxclient/voxbee/dispatch/tests/fake_browser.h"
#include "vbxclient/voxbee/dispatch/tests/file_thread_test.h"

namespace {

using BindingsTest = FileThreadTest;

// The registry's module list and the message names each module takes.
const std::vector<std::pair<std::string, std::vector<std::string>>>& ModuleTable() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
#include "vbxclient/voxbee/bindings/tests/module_table.inc"
  };
  return table;
}

TEST(VbxMessageRouter, RegistersTheModulesInOrder) {
  auto modules = AllBindingModules();
  ASSERT_EQ(modules.size(), 48u);
  for (size_t i = 0; i < modules.size(); ++i) {
    EXPECT_EQ(modules[i].name, ModuleTable()[i].first) << i;
    std::vector<std::string> names;
    for (const auto& row : modules[i].messages) names.emplace_back(row.name);
    EXPECT_EQ(names, ModuleTable()[i].second) << modules[i].name;
  }
  VbxMessageRouter router;
  EXPECT_EQ(router.delegates().size(), 48u);
}

TEST_F(BindingsTest, EachNameIsTakenByExactlyOneDelegate) {
  VbxMessageRouter router;
  auto browser = embed::MakeRef<FakeBrowser>();
  std::set<std::string> names;
  for (const auto& [module, messages] : ModuleTable()) {
    for (const std::string& message : messages) {
      names.insert(message);
      // The two download and the two recording messages are asked for under their exact names only.
      const bool exact_only = message == "IfcDownload" || message == "UzfDownload" || message == "Recording" ||
                              message == "RecordingStop";
      for (const std::string& full : {"JsExt." + message, "JsExt." + message + "#", "JsExt." + message + "#t"}) {
        const bool taken = !exact_only || full == "JsExt." + message;
        int takers = 0;
        for (const auto& delegate : router.delegates())
          takers += delegate->OnProcessMessageReceived(browser, embed::ProcessId::kRenderer,
                                                       embed::ProcessMessage::Create(full));
        EXPECT_EQ(takers, taken ? 1 : 0) << full;
        EXPECT_EQ(router.OnProcessMessageReceived(browser, embed::ProcessId::kRenderer,
                                                  embed::ProcessMessage::Create(full)),
                  taken)
            << full;
      }
      for (const std::string& other : {"JsExt." + message + " ", "JsExt." + message + "_", message}) {
        // A longer real name may begin with this one ("SpeechEvalPlus" and "SpeechEval").
        if (names.count(other.substr(6)) == 0) {
          EXPECT_FALSE(router.OnProcessMessageReceived(browser, embed::ProcessId::kRenderer,
                                                       embed::ProcessMessage::Create(other)))
              << other;
        }
      }
    }
  }
  EXPECT_EQ(names.size(), 122u);
  EXPECT_FALSE(router.OnProcessMessageReceived(browser, embed::ProcessId::kRenderer,
                                               embed::ProcessMessage::Create("ClientRenderer.FocusedNodeChanged")));
  EXPECT_FALSE(router.OnProcessMessageReceived(browser, embed::ProcessId::kRenderer,
                                               embed::ProcessMessage::Create("JsExt.GETVERSION")));
  Flush();
  // Only the record messages (with the empty text), the evaluation modules (with their
  // default replies), the library checks and the rows with defaults answer an argument list that does not fit.
  std::set<std::string> evaluations;
  for (const auto& [module, messages] : ModuleTable())
    if (module == "binding_audio" || module == "binding_coteval" || module == "binding_trelvspeechevaluation" ||
        module == "binding_sonalospeechevaluation" || module == "binding_speechevaluation")
      evaluations.insert(messages.begin(), messages.end());
  std::map<std::string, std::string> defaults;
  for (const BindingModule& module : AllBindingModules())
    for (const dispatch::MessageBinding& row : module.messages)
      if (row.handler && !row.defaults.empty()) defaults[std::string(row.name)] = std::string(row.defaults);
  for (const auto& reply : browser->sent()) {
    const std::string& name = reply->GetName();
    std::string message = name.substr(6);
    message = message.substr(0, message.find('#'));
    if (evaluations.count(message)) continue;
    // The library checks answer [false] whatever the list (no runner here).
    if (message == "CheckGrammarLib" || message == "CheckLexiconLib" || message == "CheckListenLib") {
      EXPECT_EQ(reply->GetArgumentList()->GetSize(), 1u) << name;
      EXPECT_FALSE(reply->GetArgumentList()->GetBool(0)) << name;
      continue;
    }
    // A row with defaults answers them: the list does not fit, or there is no runner.
    if (auto it = defaults.find(message); it != defaults.end()) {
      auto want = dispatch::DefaultReply(*reply, it->second)->GetArgumentList();
      auto got = reply->GetArgumentList();
      ASSERT_EQ(got->GetSize(), want->GetSize()) << name;
      for (size_t i = 0; i < want->GetSize(); ++i) {
        EXPECT_EQ(got->GetType(i), want->GetType(i)) << name << " " << i;
        auto text = [i](const embed::RefPtr<embed::ListValue>& l) {
          return l->GetString(i) + std::to_string(l->GetInt(i)) + std::to_string(l->GetBool(i)) +
                 std::to_string(l->GetDouble(i));
        };
        EXPECT_EQ(text(got), text(want))
            << name << " " << i;
      }
      continue;
    }
    EXPECT_TRUE(dispatch::MatchesMessage(name, "RecordSave") || dispatch::MatchesMessage(name, "RecordCombine") ||
                dispatch::MatchesMessage(name, "RecordIntercept"))
        << name;
    EXPECT_EQ(reply->GetArgumentList()->GetSize(), 1u) << name;
    EXPECT_EQ(reply->GetArgumentList()->GetString(0), "") << name;
  }
}

}  // namespace

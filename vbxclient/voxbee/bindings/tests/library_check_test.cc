// The three library checks on a runner's sys.db made with sqlite3 and files under unit_zip_dl:
// which "_old" columns a scan clears, once per run and kind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "embed/api/threads.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/dispatch/tests/fake_browser.h"
#include "vbxclient/voxbee/runner/tests/page_ops_fixture.h"

namespace {

struct Kind {
  const char* module;
  const char* message;
  const char* catalog;
  const char* items;
};

namespace fs = std::filesystem;

const Kind kKinds[] = {
    {"binding_grammarlib", "JsExt.CheckGrammarLib", "vbx_grammarLibCatalog", "vbx_grammarLibItem"},
    {"binding_lexiconlib", "JsExt.CheckLexiconLib", "vbx_lexiconLibCatalog", "vbx_lexiconLibItem"},
    {"binding_listenlib", "JsExt.CheckListenLib", "vbx_listenLibCatalog", "vbx_listenLibItem"},
};

class LibraryCheckTest : public runner_test::PageOpsTest {
 protected:
  void SetUp() override {
    PageOpsTest::SetUp();
    file_ = embed::TaskThread::Start("FILE");
    embed::SetTaskRunner(embed::ThreadId::kFILE, file_);
    runner_.GetSysDatabase();
  }
  void TearDown() override {
    embed::SetTaskRunner(embed::ThreadId::kFILE, nullptr);
    file_->Stop();
    PageOpsTest::TearDown();
  }
  // Sends the kind's message and waits for its reply, which must be [false].
  void Check(const Kind& k, const std::string& tag = "") {
    const size_t before = browser_->sent().size();
    bool taken = false;
    for (const auto& module : AllBindingModules()) {
      if (module.name != k.module) continue;
      auto delegate = embed::MakeRef<dispatch::BindingDelegate>(module.messages);
      auto m = embed::ProcessMessage::Create(k.message + tag);
      m->GetArgumentList()->SetString(0, "ignored");
      taken = delegate->OnProcessMessageReceived(browser_, embed::ProcessId::kRenderer, m);
    }
    ASSERT_TRUE(taken);
    std::promise<void> done;
    ASSERT_TRUE(embed::PostTask(embed::ThreadId::kFILE, [&] { done.set_value(); }));
    done.get_future().wait();
    auto sent = browser_->sent();
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back()->GetName(), k.message + tag);
    ASSERT_EQ(sent.back()->GetArgumentList()->GetSize(), 1u);
    EXPECT_EQ(sent.back()->GetArgumentList()->GetType(0), embed::ValueType::kBool);
    EXPECT_FALSE(sent.back()->GetArgumentList()->GetBool(0));
  }
  void AddLib(const Kind& k, int id, const std::string& xml_old) {
    Sys(std::string("INSERT INTO ") + k.catalog +
        " (libId, libName, gradRange, schemeId, libXml, libZip, libXml_old) VALUES (" + std::to_string(id) + ", 'l', 'g1', 1, 'x.xml', 'z.zip', '" + xml_old + "')");
  }
  void AddItem(const Kind& k, int lib, const std::string& id, const std::string& cnt, const std::string& cnt_old,
               const std::string& mp3, const std::string& mp3_old) {
    Sys(std::string("INSERT INTO ") + k.items +
        " (libId, bookId, itemId, itemCnt, itemCnt_old, itemMp3, itemMp3_old) VALUES (" + std::to_string(lib) + ", 1, '" + id + "', '" + cnt + "', '" + cnt_old + "', '" + mp3 + "', '" +
        mp3_old + "')");
  }
  // "itemCnt_old|itemMp3_old" of an item.
  std::string Olds(const Kind& k, const std::string& id) {
    auto rows =
        SysRows(std::string("SELECT itemCnt_old, itemMp3_old FROM ") + k.items + " WHERE itemId = '" + id + "'");
    return rows.size() == 1 ? rows[0][0] + "|" + rows[0][1] : "(none)";
  }

  embed::RefPtr<embed::TaskThread> file_;
  embed::RefPtr<FakeBrowser> browser_ = embed::MakeRef<FakeBrowser>();
};

TEST_F(LibraryCheckTest, MissingFilesClearTheirOldColumns) {
  struct Item {
    const char* id;
    int lib;
    const char* cnt;
    const char* cnt_old;
    const char* mp3;
    const char* mp3_old;
    const char* after;  // itemCnt_old|itemMp3_old after the check
  } items[] = {
      // Present: a/b/c.xml and the WAV kept for a/b/d.mp3.
      {"both", 1, "a/b/c.xml", "a/b/c.xml", "a/b/d.mp3", "a/b/d.mp3", "a/b/c.xml|a/b/d.mp3"},
      {"upper", 1, "a/b/c.xml", "a/b/c.xml", "a/b/D.MP3", "a/b/D.MP3", "a/b/c.xml|a/b/D.MP3"},
      // The MP3 itself is on disk but its WAV is not.
      {"mp3only", 1, "a/b/c.xml", "a/b/c.xml", "a/b/e.mp3", "a/b/e.mp3", "a/b/c.xml|"},
      // Without ".mp3" the audio is looked for under its own name.
      {"ogg", 1, "a/b/c.xml", "a/b/c.xml", "a/b/f.ogg", "a/b/f.ogg", "a/b/c.xml|a/b/f.ogg"},
      {"noaudio", 1, "a/b/c.xml", "a/b/c.xml", "", "", "a/b/c.xml|"},
      {"gone", 1, "a/x.xml", "a/x.xml", "a/x.mp3", "a/x.mp3", "|"},
      // Not current: not examined, audio included.
      {"stale", 1, "a/y.xml", "a/old.xml", "a/y.mp3", "a/y.mp3", "a/old.xml|a/y.mp3"},
      // An audio claim that does not match is left alone.
      {"newaudio", 1, "a/b/c.xml", "a/b/c.xml", "a/z.mp3", "a/old.mp3", "a/b/c.xml|a/old.mp3"},
      // A name leaving unit_zip_dl counts as missing (the file exists outside).
      {"escape", 1, "../outside.xml", "../outside.xml", "", "", "|"},
      // A library never stored is skipped with all its items.
      {"skipped", 2, "a/x.xml", "a/x.xml", "a/x.mp3", "a/x.mp3", "a/x.xml|a/x.mp3"},
  };
  WriteFile("unit_zip_dl/a/b/c.xml", "x");
  WriteFile("unit_zip_dl/a/b/d.wav", "x");
  WriteFile("unit_zip_dl/a/b/D.wav", "x");
  WriteFile("unit_zip_dl/a/b/e.mp3", "x");
  WriteFile("unit_zip_dl/a/b/f.ogg", "x");
  WriteFile("outside.xml", "x");
  for (const Kind& k : kKinds) {
    AddLib(k, 1, "x.xml");
    AddLib(k, 2, "");
    for (const Item& i : items) AddItem(k, i.lib, i.id, i.cnt, i.cnt_old, i.mp3, i.mp3_old);
  }
  for (const Kind& k : kKinds) {
    Check(k, "#t");
    for (const Item& i : items) EXPECT_EQ(Olds(k, i.id), i.after) << k.items << " " << i.id;
  }
}

TEST_F(LibraryCheckTest, EachKindChecksOncePerRunUntilCleared) {
  for (const Kind& k : kKinds) {
    AddLib(k, 1, "x.xml");
    AddItem(k, 1, "i", "a.xml", "a.xml", "", "");
  }
  Check(kKinds[0]);
  EXPECT_EQ(Olds(kKinds[0], "i"), "|");
  // A later claim of the same kind is not tested again in this run.
  Sys(std::string("UPDATE ") + kKinds[0].items + " SET itemCnt_old = itemCnt");
  Check(kKinds[0]);
  EXPECT_EQ(Olds(kKinds[0], "i"), "a.xml|");
  // Another kind still checks its own library.
  EXPECT_EQ(Olds(kKinds[1], "i"), "a.xml|");
  Check(kKinds[1]);
  EXPECT_EQ(Olds(kKinds[1], "i"), "|");
  EXPECT_TRUE(runner_.IsGrammarLibChecked());
  EXPECT_TRUE(runner_.IsLexiconLibChecked());
  EXPECT_FALSE(runner_.IsListenLibChecked());
}

TEST_F(LibraryCheckTest, AFailedScanLeavesTheFlagUnsetSoTheNextMessageChecksAgain) {
  const Kind& k = kKinds[2];
  AddLib(k, 1, "x.xml");
  AddItem(k, 1, "i", "a.xml", "a.xml", "", "");
  // Without its item table the scan cannot read the items.
  Sys(std::string("ALTER TABLE ") + k.items + " RENAME TO moved");
  Check(k);
  Sys(std::string("ALTER TABLE moved RENAME TO ") + k.items);
  Check(k);
  EXPECT_EQ(Olds(k, "i"), "|");
  EXPECT_TRUE(runner_.IsListenLibChecked());
}

// An application folder the system names with characters GBK lacks, and beside it the folder its
// GBK text would name: each kind is checked against the files of its runner's own folder.
TEST_F(LibraryCheckTest, FilesAreLookedForInTheFolderTheSystemNamed) {
  const auto folders = runner_test::FolderOutsideGbkAndItsLookalike(dir_);
  const char* kept[] = {"a.xml", "b.xml"};
  for (int i = 0; i < 2; ++i) {
    fs::create_directories(folders[i] / "unit_zip_dl");
    std::ofstream(folders[i] / "unit_zip_dl" / kept[i]) << "x";
    AddLib(kKinds[i], 1, "x.xml");
    for (const char* file : kept) AddItem(kKinds[i], 1, file, file, file, "", "");
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(folders[i].string());
    runner_.SetAppFolder(path::FsPath::FromSystem(folders[i].string()));
    Check(kKinds[i]);
    EXPECT_EQ(Olds(kKinds[i], kept[i]), std::string(kept[i]) + "|");
    EXPECT_EQ(Olds(kKinds[i], kept[1 - i]), "|");
  }
}

}  // namespace

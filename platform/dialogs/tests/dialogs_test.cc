// The pickers: the GTK chooser shown on the main thread as the child of the caller's window
// while a worker waits, answered, cancelled and closed with its window (under an X server);
// the scripted picker's answers and held dialogs.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "platform/dialogs/dialogs.h"
#include "testing/fixtures/file_chooser.h"
#include "testing/fixtures/glib_loop.h"

namespace {

namespace fs = std::filesystem;

using vbx_fixtures::OpenFileChooser;
using vbx_fixtures::RunUntil;

class GtkPickerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X server"; }
  void SetUp() override {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    child_ = gtk_label_new("page");
    gtk_container_add(GTK_CONTAINER(window_), child_);
    gtk_widget_show_all(window_);
    dialogs::SetPicker(dialogs::MakeGtkPicker());
    fs::create_directories(dir_ / "chosen");
    fs::create_directories(dir_ / "start");
    std::ofstream(dir_ / "start" / "photo.JPG") << "x";
  }
  void TearDown() override {
    dialogs::Shutdown();
    if (window_ != nullptr) gtk_widget_destroy(window_);
    RunUntil([] { return OpenFileChooser() == nullptr; }, 5);
    fs::remove_all(dir_);
  }
  using Answer = std::shared_future<std::optional<path::FsPath>>;
  // Asks on a worker, as the FILE thread does. The fixture keeps the worker until TearDown has
  // cancelled whatever is still open.
  Answer Ask(std::function<std::optional<path::FsPath>()> ask) {
    workers_.push_back(std::async(std::launch::async, std::move(ask)).share());
    return workers_.back();
  }
  Answer AskFolder(int owner_id = 7) {
    return Ask([this, owner_id] {
      return dialogs::SelectFolder({[this] { return static_cast<void*>(child_); }, owner_id},
                                   "\xE9\x80\x89\xE6\x8B\xA9");  // 选择
    });
  }
  static bool Ready(const Answer& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  // The chooser's folder once it has loaded it.
  static std::string CurrentFolder(GtkWidget* chooser) {
    std::string folder;
    RunUntil([&] {
      gchar* f = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
      folder = f != nullptr ? f : "";
      g_free(f);
      return !folder.empty();
    }, 10);
    return folder;
  }

  std::vector<Answer> workers_;
  GtkWidget* window_ = nullptr;
  GtkWidget* child_ = nullptr;
  fs::path dir_ = fs::temp_directory_path() / ("vbx_dialogs_" + std::to_string(getpid()));
};

// The folder chooser is a child of the caller's top-level window with the title; the worker
// gets the folder the user chose.
TEST_F(GtkPickerTest, FolderChooserAnswersTheWaitingWorker) {
  Answer answer = AskFolder();
  ASSERT_TRUE(RunUntil([] { return OpenFileChooser() != nullptr; }, 20));
  GtkWidget* chooser = OpenFileChooser();
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), GTK_WINDOW(window_));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "\xE9\x80\x89\xE6\x8B\xA9");
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  EXPECT_FALSE(Ready(answer));
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), (dir_ / "chosen").c_str());
  RunUntil([&] { return CurrentFolder(chooser) == (dir_ / "chosen").string(); }, 10);
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(RunUntil([&] { return Ready(answer); }, 20));
  EXPECT_EQ(answer.get(), path::FsPath::FromSystem((dir_ / "chosen").string()));
  EXPECT_TRUE(RunUntil([] { return OpenFileChooser() == nullptr; }, 20));
}

// The open-file chooser starts in the initial folder with the one filter; cancelling answers nothing.
TEST_F(GtkPickerTest, OpenFileChooserHasItsFolderAndFilter) {
  Answer answer = Ask([this] {
    return dialogs::OpenFile({[this] { return static_cast<void*>(child_); }, 7}, "pick",
                             path::FsPath::FromSystem((dir_ / "start").string()), "Pictures (*.jpg)", "*.jpg;*.png");
  });
  ASSERT_TRUE(RunUntil([] { return OpenFileChooser() != nullptr; }, 20));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(OpenFileChooser());
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_EQ(CurrentFolder(OpenFileChooser()), (dir_ / "start").string());
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  ASSERT_EQ(g_slist_length(filters), 1u);
  EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "Pictures (*.jpg)");
  // An upper-case extension passes the filter, as on the original system.
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = "photo.JPG";
  EXPECT_TRUE(gtk_file_filter_filter(GTK_FILE_FILTER(filters->data), &info));
  info.display_name = "notes.txt";
  EXPECT_FALSE(gtk_file_filter_filter(GTK_FILE_FILTER(filters->data), &info));
  g_slist_free(filters);
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(RunUntil([&] { return Ready(answer); }, 20));
  EXPECT_EQ(answer.get(), std::nullopt);
}

// Cancelling the owner, closing its window and shutting down end an open dialog; a dialog of
// another owner stays; asked on the main thread itself, nothing is shown.
TEST_F(GtkPickerTest, ClosingOrShuttingDownCancels) {
  Answer other = AskFolder(8);
  ASSERT_TRUE(RunUntil([] { return OpenFileChooser() != nullptr; }, 20));
  GtkWidget* kept = OpenFileChooser();
  Answer mine = AskFolder(7);
  ASSERT_TRUE(RunUntil([&] { return OpenFileChooser() != nullptr && OpenFileChooser() != kept; }, 20));
  dialogs::Cancel(7);
  ASSERT_TRUE(RunUntil([&] { return Ready(mine); }, 20));
  EXPECT_EQ(mine.get(), std::nullopt);
  EXPECT_FALSE(Ready(other));

  gtk_widget_destroy(window_);
  window_ = child_ = nullptr;
  ASSERT_TRUE(RunUntil([&] { return Ready(other); }, 20));
  EXPECT_EQ(other.get(), std::nullopt);
  EXPECT_TRUE(RunUntil([] { return OpenFileChooser() == nullptr; }, 20));

  EXPECT_EQ(dialogs::SelectFolder({nullptr, 1}, "main"), std::nullopt);
  EXPECT_EQ(OpenFileChooser(), nullptr);

  Answer last = AskFolder(9);
  ASSERT_TRUE(RunUntil([] { return OpenFileChooser() != nullptr; }, 20));
  // The worker returns even though the main loop does not run meanwhile.
  dialogs::Shutdown();
  EXPECT_EQ(last.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(last.get(), std::nullopt);
  EXPECT_EQ(dialogs::SelectFolder({nullptr, 9}, "after"), std::nullopt);
}

TEST(ScriptedPicker, AnswersInOrderAndHoldsUntilCancelled) {
  auto picker = std::make_shared<dialogs::ScriptedPicker>();
  dialogs::SetPicker(picker);
  picker->Push({path::FsPath::FromSystem("/tmp/a.png")});
  picker->Push({std::nullopt});
  picker->Push({std::nullopt, true});
  EXPECT_EQ(dialogs::OpenFile({nullptr, 1}, "t", path::FsPath::FromSystem("/i"), "f", "*.png"),
            path::FsPath::FromSystem("/tmp/a.png"));
  EXPECT_EQ(dialogs::SelectFolder({nullptr, 1}, "s"), std::nullopt);
  auto held = std::async(std::launch::async, [] { return dialogs::SelectFolder({nullptr, 4}, "h"); });
  ASSERT_TRUE(picker->WaitUntilHeld(5000));
  dialogs::Cancel(3);
  EXPECT_EQ(held.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  dialogs::Cancel(4);
  EXPECT_EQ(held.get(), std::nullopt);
  EXPECT_EQ(dialogs::OpenFile({nullptr, 1}, "none left", {}, "", ""), std::nullopt);
  const auto asked = picker->asked();
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[0].request.kind, dialogs::Kind::kOpenFile);
  EXPECT_EQ(asked[0].request.filter_patterns, "*.png");
  EXPECT_EQ(asked[2].request.kind, dialogs::Kind::kSelectFolder);
  EXPECT_EQ(asked[2].owner.id, 4);
  dialogs::Shutdown();
  EXPECT_EQ(dialogs::OpenFile({nullptr, 1}, "after", {}, "", ""), std::nullopt);
}

}  // namespace

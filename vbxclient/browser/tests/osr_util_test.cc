// The off-screen window's arithmetic, the HTML clipboard text, drop targets as drag data and
// the byte sink of a dragged file.
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "vbxclient/browser/osr_dragdrop.h"
#include "vbxclient/browser/osr_util.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/glib_loop.h"

namespace {

using embed::MouseButton;
using embed::Rect;

TEST(OsrPixels, DeviceAndLogicalPixelsRoundDown) {
  struct Case {
    int value;
    float factor;
    int device, logical;
  } cases[] = {{100, 1.0f, 100, 100}, {101, 1.5f, 151, 67}, {7, 2.0f, 14, 3}, {3, 4.0f, 12, 0}, {-3, 2.0f, -6, -2}};
  for (const auto& c : cases) {
    EXPECT_EQ(ToDevicePixels(c.value, c.factor), c.device) << c.value << " x " << c.factor;
    EXPECT_EQ(ToLogicalPixels(c.value, c.factor), c.logical) << c.value << " / " << c.factor;
  }
  Rect r = ToDevicePixels(Rect{1, 3, 5, 7}, 1.5f);
  EXPECT_EQ(r.x, 1);
  EXPECT_EQ(r.y, 4);
  EXPECT_EQ(r.width, 7);
  EXPECT_EQ(r.height, 10);
}

TEST(OsrClicks, PressesCloseInPlaceAndTimeCount) {
  // half distance 2 pixels, 500 ms.
  ClickCounter c(2, 500);
  EXPECT_EQ(c.OnPress(MouseButton::kLeft, 10, 10, 1000), 1);
  EXPECT_EQ(c.OnPress(MouseButton::kLeft, 11, 12, 1200), 2);
  EXPECT_EQ(c.OnPress(MouseButton::kLeft, 12, 9, 1600), 3);
  // Another button starts again; so does a press beyond half the distance.
  EXPECT_EQ(c.OnPress(MouseButton::kRight, 12, 9, 1700), 1);
  EXPECT_EQ(c.OnPress(MouseButton::kRight, 15, 9, 1800), 1);
  // A move after the interval ends the sequence: the next press counts 1 even at the place.
  EXPECT_EQ(c.OnPress(MouseButton::kRight, 15, 9, 1900), 2);
  c.OnMove(15, 9, 2500);
  EXPECT_EQ(c.count(), 0);
  EXPECT_EQ(c.OnPress(MouseButton::kRight, 15, 9, 2550), 1);
  // A move within the sequence keeps it.
  c.OnMove(16, 10, 2600);
  EXPECT_EQ(c.OnPress(MouseButton::kRight, 16, 10, 2700), 2);
}

TEST(OsrPopup, MovedIntoTheViewAndItsUploadCut) {
  struct Case {
    Rect reported;
    int placed_x;
    int upload_x, upload_width;
  } cases[] = {
      {{-10, 20, 100, 50}, 0, 0, 100},     // left of the view: placed at 0, columns 0 to 99
      {{250, 20, 100, 50}, 200, 200, 100},  // past the right edge: placed at 200
      {{30, 20, 400, 50}, 0, 0, 300},      // wider than the view: at 0, cut at the edge
      {{30, 20, 100, 50}, 30, 30, 100},
  };
  for (const auto& c : cases) {
    Rect placed = MovePopupIntoView(c.reported, 300, 200);
    EXPECT_EQ(placed.x, c.placed_x) << c.reported.x;
    EXPECT_EQ(placed.width, c.reported.width);
    PopupUpload u = ClipPopupUpload(placed, c.reported.width, c.reported.height, 300, 200);
    EXPECT_EQ(u.x, c.upload_x);
    EXPECT_EQ(u.width, c.upload_width);
    EXPECT_EQ(u.skip_pixels, 0);
  }
  // A popup taller than the view from above: placed at 0, its rows cut below.
  Rect tall = MovePopupIntoView({0, -40, 50, 260}, 300, 200);
  EXPECT_EQ(tall.y, 0);
  EXPECT_EQ(ClipPopupUpload(tall, 50, 260, 300, 200).height, 200);
  // Unplaced rectangles left of and above the view skip the frame's first columns and rows.
  PopupUpload raw = ClipPopupUpload({-10, -5, 100, 50}, 100, 50, 300, 200);
  EXPECT_EQ(raw.skip_pixels, 10);
  EXPECT_EQ(raw.skip_rows, 5);
}

TEST(OsrOutline, SidesLieInsideTheRectangle) {
  OutlineBox one = UpdateOutline({10, 10, 1, 1});
  EXPECT_EQ(one.left, 11);
  EXPECT_EQ(one.right, 11);
  EXPECT_EQ(one.top, 10);
  EXPECT_EQ(one.bottom, 10);
  OutlineBox box = UpdateOutline({10, 20, 30, 40});
  EXPECT_EQ(box.left, 11);
  EXPECT_EQ(box.right, 40);
  EXPECT_EQ(box.top, 20);
  EXPECT_EQ(box.bottom, 59);
}

TEST(OsrFlags, GdkMasksAndKeysBecomeEventFlags) {
  EXPECT_EQ(GetMouseEventFlags(GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_BUTTON1_MASK, false),
            embed::kEventFlagShiftDown | embed::kEventFlagControlDown | embed::kEventFlagLeftMouseButton);
  EXPECT_EQ(GetMouseEventFlags(GDK_MOD1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_LOCK_MASK, true),
            embed::kEventFlagAltDown | embed::kEventFlagMiddleMouseButton | embed::kEventFlagRightMouseButton |
                embed::kEventFlagCapsLockOn | embed::kEventFlagNumLockOn);
  struct Case {
    unsigned keyval, state;
    unsigned flags;
  } cases[] = {
      {GDK_KEY_Shift_R, GDK_SHIFT_MASK, embed::kEventFlagShiftDown | embed::kEventFlagIsRight},
      {GDK_KEY_Control_L, 0, embed::kEventFlagIsLeft},
      {GDK_KEY_Super_R, 0, embed::kEventFlagIsRight},
      {GDK_KEY_Left, 0, 0},                              // the separate cursor block
      {GDK_KEY_KP_Left, 0, embed::kEventFlagIsKeyPad},  // the same key on the numeric pad
      {GDK_KEY_Return, 0, 0},
      {GDK_KEY_KP_Enter, 0, embed::kEventFlagIsKeyPad},
      {GDK_KEY_KP_7, 0, embed::kEventFlagIsKeyPad},
      {GDK_KEY_Num_Lock, 0, embed::kEventFlagIsKeyPad},
      {GDK_KEY_KP_Separator, 0, 0},
      {GDK_KEY_a, GDK_MOD1_MASK, embed::kEventFlagAltDown},
  };
  for (const auto& c : cases) EXPECT_EQ(GetKeyEventFlags(c.keyval, c.state, false), c.flags) << c.keyval;
}

TEST(ClipboardHtml, BuildsTheHeaderAndReadsItBack) {
  const std::string html = "<b>x</b> y", url = "http://webapps/web/a.html";
  std::string text = BuildClipboardHtml(html, url);
  const size_t start_html = 105 + 10 + url.size() + 2;
  char expect[200];
  std::snprintf(expect, sizeof expect,
                "Version:0.9\r\nStartHTML:%010zu\r\nEndHTML:%010zu\r\nStartFragment:%010zu\r\nEndFragment:%010zu\r\n",
                start_html, start_html + 36 + html.size() + 36, start_html + 36, start_html + 36 + html.size());
  EXPECT_EQ(text.substr(0, 105), expect);
  EXPECT_EQ(text.substr(start_html + 36, html.size()), html);
  EXPECT_EQ(text.size(), start_html + 36 + html.size() + 36);
  std::string back, base;
  ParseClipboardHtml(text, back, &base);
  EXPECT_EQ(back, html);
  EXPECT_EQ(base, url);

  EXPECT_EQ(BuildClipboardHtml("", url), "");
  std::string plain = BuildClipboardHtml(html, "");
  EXPECT_EQ(plain.find("SourceURL:"), std::string::npos);
  ParseClipboardHtml(plain, back, nullptr);
  EXPECT_EQ(back, html);
}

TEST(ClipboardHtml, WithoutCommentsTheHeaderOffsetsCount) {
  std::string text = "Version:0.9\r\nStartFragment:0000000080\r\nEndFragment:0000000085\r\n";
  text += std::string(80 - text.size(), 'x') + "HELLOyy";
  ASSERT_EQ(text.find("HELLO"), 80u);
  std::string html;
  ParseClipboardHtml(text, html, nullptr);
  EXPECT_EQ(html, "HELLO");
  // Neither comments nor offsets: nothing.
  ParseClipboardHtml("<html><body>x</body></html>", html, nullptr);
  EXPECT_EQ(html, "");
}

std::string Utf16(const std::u16string& s) {
  return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
}

TEST(DropTargets, EachTargetFillsItsPartOfTheDragData) {
  auto d = embed::DragData::Create();
  EXPECT_TRUE(AddDroppedEntry(*d, "text/plain;charset=utf-8", std::string("hello\0", 6)));
  EXPECT_EQ(d->GetFragmentText(), "hello");
  EXPECT_TRUE(AddDroppedEntry(*d, "text/x-moz-url", Utf16(u"http://a/b\nTitle line")));
  EXPECT_TRUE(d->IsLink());
  EXPECT_EQ(d->GetLinkURL(), "http://a/b");
  EXPECT_EQ(d->GetLinkTitle(), "Title line");
  EXPECT_TRUE(AddDroppedEntry(*d, "text/html", "<i>frag</i>"));
  EXPECT_EQ(d->GetFragmentHtml(), "<i>frag</i>");
  EXPECT_TRUE(AddDroppedEntry(*d, "text/html", BuildClipboardHtml("<u>cf</u>", "http://x/")));
  EXPECT_EQ(d->GetFragmentHtml(), "<u>cf</u>");
  EXPECT_EQ(d->GetFragmentBaseURL(), "http://x/");
  EXPECT_TRUE(AddDroppedEntry(*d, "text/uri-list", "file:///tmp/a.txt\r\nhttp://no/file\r\nfile:///srv/b%20c.png\r\nfile:///x/d\r\n"));
  ASSERT_EQ(d->GetFiles().size(), 3u);
  EXPECT_EQ(d->GetFiles()[0], std::make_pair(std::string("/tmp/a.txt"), std::string("a.txt")));
  EXPECT_EQ(d->GetFiles()[1], std::make_pair(std::string("/srv/b c.png"), std::string("b c.png")));
  EXPECT_FALSE(AddDroppedEntry(*d, "image/png", "x"));

  // A link without a line feed is URL and title; the netscape form is UTF-8.
  auto l = embed::DragData::Create();
  AddDroppedEntry(*l, "text/x-moz-url", Utf16(u"http://only"));
  EXPECT_EQ(l->GetLinkURL(), "http://only");
  EXPECT_EQ(l->GetLinkTitle(), "http://only");
  AddDroppedEntry(*l, "_NETSCAPE_URL", "http://n/\nNetscape");
  EXPECT_EQ(l->GetLinkURL(), "http://n/");
  EXPECT_EQ(l->GetLinkTitle(), "Netscape");
}

// What an outgoing drag offers reads back, target by target, as the drag data it came from.
TEST(OutgoingDrag, EachOfferedTargetReadsBackAsItsPart) {
  auto d = embed::DragData::Create();
  d->SetFragmentText("some text");
  d->SetLinkURL("http://a/b");
  d->SetLinkTitle("A title");
  d->SetFragmentHtml("<b>bold</b>");
  EXPECT_EQ(OutgoingDragTargets(*d, nullptr),
            (std::vector<std::string>{"text/plain;charset=utf-8", "UTF8_STRING", "text/x-moz-url", "_NETSCAPE_URL",
                                      "text/html"}));
  auto back = embed::DragData::Create();
  for (const std::string& target : OutgoingDragTargets(*d, nullptr)) {
    std::string bytes;
    ASSERT_TRUE(OutgoingDragEntry(*d, nullptr, target, bytes)) << target;
    auto one = embed::DragData::Create();
    ASSERT_TRUE(AddDroppedEntry(*one, target, bytes)) << target;
    EXPECT_EQ(one->GetFragmentText() + one->GetLinkURL() + one->GetLinkTitle() + one->GetFragmentHtml(),
              target.find("url") != std::string::npos || target.find("URL") != std::string::npos ? "http://a/bA title"
              : target == "text/html"                                                           ? "<b>bold</b>"
                                                                                                  : "some text")
        << target;
    AddDroppedEntry(*back, target, bytes);
  }
  EXPECT_EQ(back->GetLinkURL(), "http://a/b");
  std::string none;
  EXPECT_FALSE(OutgoingDragEntry(*d, nullptr, "text/uri-list", none));
  EXPECT_FALSE(OutgoingDragEntry(*d, nullptr, "image/png", none));
  // A link alone offers only its two link targets.
  auto link = embed::DragData::Create();
  link->SetLinkURL("http://only");
  EXPECT_EQ(OutgoingDragTargets(*link, nullptr), (std::vector<std::string>{"text/x-moz-url", "_NETSCAPE_URL"}));
}

// A virtual file becomes a file of a private folder below the runtime folder, offered as its
// file:// address; a name that climbs out stays inside, one with characters GBK lacks keeps them;
// the file and folder go with the object.
TEST(OutgoingDrag, TheVirtualFileLivesInAPrivateFolderUntilTheDragEnds) {
  vbx_fixtures::TempDir temp("osr-drag");
  vbx_fixtures::ScopedEnv runtime("XDG_RUNTIME_DIR", temp.path());
  // A name beyond the file system's 255 bytes keeps its first whole characters.
  std::string utf8_long = "x" + std::string(200, 'a');
  for (int i = 0; i < 40; ++i) utf8_long += "\xe4\xb8\xad";  // U+4E2D, three bytes
  const std::string utf8_kept = utf8_long.substr(0, 201 + 18 * 3);
  struct Case {
    std::string name;
    std::string kept;
  } cases[] = {{"notes.txt", "notes.txt"}, {"../../escape.txt", "escape.txt"}, {"a\\b.bin", "b.bin"}, {"..", "file"},
               {"", "file"}, {utf8_long, utf8_kept}, {"J\u00f6rg \u4dae.txt", "J\u00f6rg \u4dae.txt"}};
  for (const Case& c : cases) {
    std::string folder, file;
    {
      auto f = DragFile::Create(c.name, std::string("bytes\0of file", 13));
      ASSERT_TRUE(f) << c.name;
      folder = f->fs_folder();
      file = f->fs_path();
      EXPECT_EQ(std::filesystem::path(folder).parent_path(), std::filesystem::path(temp.path())) << c.name;
      EXPECT_EQ(std::filesystem::path(file), std::filesystem::path(folder) / c.kept) << c.name;
      struct stat st {};
      ASSERT_EQ(stat(folder.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      ASSERT_EQ(stat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      EXPECT_EQ(vbx_fixtures::ReadFile(file), std::string("bytes\0of file", 13));
      auto d = embed::DragData::Create();
      EXPECT_EQ(OutgoingDragTargets(*d, f.get()), (std::vector<std::string>{"text/uri-list", kXdsTarget}));
      std::string uris;
      ASSERT_TRUE(OutgoingDragEntry(*d, f.get(), "text/uri-list", uris));
      auto dropped = embed::DragData::Create();
      ASSERT_TRUE(AddDroppedEntry(*dropped, "text/uri-list", uris));
      ASSERT_EQ(dropped->GetFiles().size(), 1u);
      EXPECT_EQ(dropped->GetFiles()[0].first, file);
      // XDS: the target names where the file goes.
      gchar* target = g_filename_to_uri((temp / "saved.bin").c_str(), nullptr, nullptr);
      EXPECT_TRUE(f->SaveTo(target));
      g_free(target);
      EXPECT_EQ(vbx_fixtures::ReadFile(temp / "saved.bin"), std::string("bytes\0of file", 13));
      EXPECT_FALSE(f->SaveTo("http://host/not-a-file"));
    }
    EXPECT_FALSE(std::filesystem::exists(file)) << c.name;
    EXPECT_FALSE(std::filesystem::exists(folder)) << c.name;
    std::filesystem::remove(temp / "saved.bin");
  }
}

// The file of a finished drag stays, private, for a target still copying it, and goes at its time.
TEST(OutgoingDrag, TheFileOfAFinishedDragStaysForALateReaderThenGoes) {
  vbx_fixtures::TempDir temp("osr-drag-kept");
  vbx_fixtures::ScopedEnv runtime("XDG_RUNTIME_DIR", temp.path());
  auto f = DragFile::Create("kept.txt", "late bytes");
  ASSERT_TRUE(f);
  const std::string folder = f->fs_folder(), file = f->fs_path();
  KeepDroppedFile(std::move(f), 300);
  EXPECT_EQ(vbx_fixtures::ReadFile(file), "late bytes");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(vbx_fixtures::RunUntil([&] { return !std::filesystem::exists(folder); }, 5)) << folder;
}

TEST(DropTargets, OperationsMapToGdkActionsBitForBit) {
  EXPECT_EQ(DragOperationsToGdkActions(embed::kDragOperationCopy | embed::kDragOperationMove),
            unsigned(GDK_ACTION_COPY | GDK_ACTION_MOVE));
  EXPECT_EQ(DragOperationsToGdkActions(embed::kDragOperationLink | 4u), unsigned(GDK_ACTION_LINK));
  EXPECT_EQ(GdkActionsToDragOperations(GDK_ACTION_LINK | GDK_ACTION_ASK), unsigned(embed::kDragOperationLink));
  EXPECT_EQ(GdkActionsToDragOperations(GDK_ACTION_MOVE), unsigned(embed::kDragOperationMove));
}

TEST(BytesWriteHandler, GrowsByItsStepAndSeeksInsideTheBuffer) {
  auto h = embed::MakeRef<BytesWriteHandler>(10);
  const char four[] = "abcd";
  EXPECT_EQ(h->Write(four, 1, 4), 4u);
  EXPECT_EQ(h->Write(four, 2, 2), 2u);
  EXPECT_EQ(h->capacity(), 10);
  EXPECT_EQ(h->Write(four, 4, 1), 1u);
  EXPECT_EQ(h->capacity(), 20);
  EXPECT_EQ(h->GetDataSize(), 12);
  EXPECT_EQ(std::string(static_cast<const char*>(h->GetData()), 12), "abcdabcdabcd");
  EXPECT_EQ(h->Seek(-3, SEEK_END), 0);
  EXPECT_EQ(h->Tell(), 17);
  // Refused seeks leave the position.
  EXPECT_EQ(h->Seek(21, SEEK_SET), -1);
  EXPECT_EQ(h->Seek(-18, SEEK_CUR), -1);
  EXPECT_EQ(h->Seek(-21, SEEK_END), -1);
  EXPECT_EQ(h->Seek(0, 7), -1);
  EXPECT_EQ(h->Tell(), 17);
  EXPECT_EQ(h->Seek(3, SEEK_CUR), 0);
  EXPECT_EQ(h->Tell(), 20);
  // A write reaching past the end grows by the larger of its size and the step.
  std::string big(25, 'z');
  EXPECT_EQ(h->Write(big.data(), 1, big.size()), big.size());
  EXPECT_EQ(h->capacity(), 45);
}

}  // namespace

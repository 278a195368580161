// "JsExt.UzfDownload" on a browser-process runner against the download routes of the
// school-service double: packages made with Info-ZIP zip (MP3s with lame from a sox tone) land in
// their layout as unzip -Z1 lists them, WAV twins decode as mpg123 does, single files replace
// content only on success, hostile archives and names change nothing outside, and a library
// package imports its items. Replies are read from the fake browser's sent messages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/fixtures/files.h"
#include "testing/fixtures/loopback.h"
#include "testing/fixtures/process.h"
#include "testing/school_service/school_service.h"
#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "platform/whole_file/whole_file.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/dispatch/tests/fake_browser.h"
#include "vbxclient/voxbee/dispatch/tests/file_thread_test.h"
#include "vbxclient/voxbee/runner/tests/folder_outside_gbk.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using Statuses = std::vector<std::string>;

// The lines of a program's output.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::string Program(const std::vector<std::string>& argv) {
  int status = -1;
  std::string out = vbx_fixtures::ProgramOutput(argv, &status);
  EXPECT_EQ(status, 0) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "");
  return out;
}

// Every file and folder ("name/") below the folder, relative.
std::set<std::string> Tree(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), folder).string();
    out.insert(it->is_directory() ? rel + "/" : rel);
  }
  return out;
}

bool EndsWithMp3(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".mp3";
}

enum class Audio { kNone, kTop, kAll };

// The tree a package should leave, from its unzip -Z1 listing: folders kept or flattened, MP3s
// of the searched levels turned into ".wav" twins (the MP3 kept or not), the marker.
std::set<std::string> ExpectedTree(const std::vector<std::string>& listing, bool flat, Audio audio, bool keep_mp3,
                                   bool marker) {
  std::set<std::string> out;
  for (const std::string& entry : listing) {
    if (entry.back() == '/') {
      if (!flat) out.insert(entry);
      continue;
    }
    const std::string name = flat ? entry.substr(entry.rfind('/') + 1) : entry;
    for (size_t slash = name.find('/'); !flat && slash != std::string::npos; slash = name.find('/', slash + 1))
      out.insert(name.substr(0, slash + 1));
    const bool searched = audio == Audio::kAll || (audio == Audio::kTop && name.find('/') == std::string::npos);
    if (EndsWithMp3(name) && searched) {
      out.insert(name.substr(0, name.size() - 4) + ".wav");
      if (keep_mp3) out.insert(name);
    } else {
      out.insert(name);
    }
  }
  if (marker) out.insert("__vbx__");
  return out;
}

class UzfDownloadTest : public FileThreadTest {
 protected:
  void SetUp() override {
    FileThreadTest::SetUp();
    fs::create_directories(app_);
    runner_.SetAppFolder(path::FsPath::FromSystem(app_.string()));
    runner_.Init("");
    ASSERT_TRUE(service_.Start());
    binding_uzfdownload::SetLowSpeedTime(60);
    Program({"sox", "-n", "-r", "16000", "-c", "1", (work_ / "tone.wav").string(), "synth", "0.5", "sine", "440"});
    Program({"lame", "--quiet", (work_ / "tone.wav").string(), (work_ / "tone.mp3").string()});
    tone_ = vbx_fixtures::ReadFile((work_ / "tone.mp3").string());
  }
  void TearDown() override {
    runner_.Shutdown();
    service_.Stop();
    FileThreadTest::TearDown();
  }

  // A package of the files (relative name -> bytes; "" for the tone MP3) zipped by Info-ZIP
  // in the given order, with a password when one is given; checked with unzip -t.
  std::string Zip(const std::vector<std::pair<std::string, std::string>>& files, const std::string& password = "") {
    const fs::path src = work_ / ("src" + std::to_string(++zips_));
    std::vector<std::string> argv = {"/usr/bin/python3", "-c",
                                     "import subprocess,sys; subprocess.check_call(sys.argv[2:], cwd=sys.argv[1])",
                                     src.string(), "zip", "-q", "-X"};
    if (!password.empty()) argv.insert(argv.end(), {"-P", password});
    const std::string out = (work_ / ("p" + std::to_string(zips_) + ".zip")).string();
    argv.push_back(out);
    for (const auto& [name, bytes] : files) {
      fs::create_directories((src / name).parent_path());
      EXPECT_TRUE(vbx_fixtures::WriteFile((src / name).string(), bytes.empty() ? tone_ : bytes));
      argv.push_back(name);
    }
    Program(argv);
    if (password.empty()) Program({"unzip", "-tq", out});
    return out;
  }
  std::vector<std::string> Listing(const std::string& zip) { return Lines(Program({"unzip", "-Z1", zip})); }

  // The statuses without the progress of the transfer: a slow transfer reports percentages below
  // 100 and may report "100" more than once before its outcome; one "100" stands for them.
  static Statuses WithoutProgress(const Statuses& statuses) {
    Statuses out;
    for (const std::string& s : statuses) {
      const int percent = std::atoi(s.c_str());
      if (percent >= 1 && percent <= 99 && std::to_string(percent) == s) continue;
      if (s == "100" && !out.empty() && out.back() == "100") continue;
      out.push_back(s);
    }
    return out;
  }
  // Serves the file under the name and sends the request; the statuses once the last is final,
  // without the transfer's progress (all of them in reported_).
  Statuses Download(int type, int id, const std::string& url, const std::string& paras = "", bool four = true) {
    reported_ = Reported(type, id, url, paras, four);
    return WithoutProgress(reported_);
  }
  Statuses Reported(int type, int id, const std::string& url, const std::string& paras, bool four) {
    auto m = embed::ProcessMessage::Create("JsExt.UzfDownload");
    auto args = m->GetArgumentList();
    args->SetInt(0, type);
    args->SetInt(1, id);
    args->SetString(2, url);
    if (four) args->SetString(3, paras);
    const size_t before = browser_->sent().size();
    EXPECT_TRUE(delegate_->OnProcessMessageReceived(browser_, embed::ProcessId::kRenderer, m));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      auto sent = browser_->sent();
      if (sent.size() > before) {
        const std::string last = sent.back()->GetArgumentList()->GetString(2);
        if (last == "VBX_OK" || last == "VBX_ERROR") {
          Statuses out;
          auto final_args = sent.back()->GetArgumentList();
          reason_ = final_args->GetSize() == 4 ? final_args->GetString(3) : "";
          for (size_t i = before; i < sent.size(); ++i) {
            auto a = sent[i]->GetArgumentList();
            EXPECT_EQ(sent[i]->GetName(), "JsExt.UzfDownload");
            EXPECT_EQ(a->GetInt(0), type);
            EXPECT_EQ(a->GetInt(1), id);
            out.push_back(a->GetString(2));
          }
          return out;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "no final status for " << url;
    return {};
  }
  std::string Url(const std::string& route, const std::string& name) { return service_.BaseUrl() + route + "/" + name; }
  std::string Serve(const std::string& zip_or_bytes, const std::string& name, bool is_file = true) {
    service_.fixture().downloads[name] = is_file ? vbx_fixtures::ReadFile(zip_or_bytes) : zip_or_bytes;
    return Url("dl", name);
  }
  std::vector<std::string> Sql(const std::string& statement) {
    return Lines(Program({"sqlite3", (app_ / "sys.db").string(), statement}));
  }

  vbx_fixtures::TempDir root_{"vbx_uzf"};
  fs::path app_ = fs::path(root_.path()) / "app";
  fs::path work_ = [this] {
    fs::create_directories(fs::path(root_.path()) / "work");
    return fs::path(root_.path()) / "work";
  }();
  fs::path units_ = app_ / "unit_zip_dl";
  VbxRunner runner_;
  school_service::SchoolService service_;
  embed::RefPtr<FakeBrowser> browser_ = embed::MakeRef<FakeBrowser>();
  embed::RefPtr<dispatch::BindingDelegate> delegate_ =
      embed::MakeRef<dispatch::BindingDelegate>(binding_uzfdownload::Messages());
  std::string tone_;
  int zips_ = 0;
  Statuses reported_;
  std::string reason_;  // the fourth value of the last final status
};

TEST_F(UzfDownloadTest, PackagesLandInTheirLayoutAsUnzipListsThem) {
  fs::create_directories(app_ / "wordex_template");
  vbx_fixtures::WriteFile((app_ / "wordex_template" / "tpl.js").string(), "js");
  vbx_fixtures::WriteFile((app_ / "wordex_template" / "tpl.mp3").string(), tone_);
  fs::create_directories(units_ / "5" / "12");
  vbx_fixtures::WriteFile((units_ / "5" / "12" / "old.txt").string(), "gone after the new package");
  fs::create_directories(units_ / "91" / "12");
  vbx_fixtures::WriteFile((units_ / "91" / "12" / "keep.txt").string(), "kept");
  struct Case {
    int type, id;
    const char* name;
    const char* paras;
    std::vector<std::pair<std::string, std::string>> files;
    const char* password;
    fs::path folder;  // what the archive's names are relative to
    bool flat;
    Audio audio;
    bool keep_mp3, marker;
    std::set<std::string> extra;
  } cases[] = {
      {5, 12, "u5.zip", "", {{"list.xml", "<l/>"}, {"a.mp3", ""}, {"sub/b.mp3", ""}, {"sub/c.txt", "c"}}, "",
       units_ / "5" / "12", false, Audio::kTop, false, true, {}},
      {8, 3, "u8.zip", "", {{"a/x.txt", "first"}, {"b/x.txt", "second"}, {"c/t.MP3", ""}}, "", units_ / "8" / "3", true,
       Audio::kTop, false, true, {}},
      {91, 12, "u91.zip", "pw", {{"12/q.mp3", ""}, {"12/d/r.mp3", ""}, {"12/k.txt", "k"}}, "pw", units_ / "91", false,
       Audio::kAll, true, false, {"12/keep.txt"}},
      {23, 4, "abc.zip", "12", {{"index.html", "<html/>"}, {"s/w.mp3", ""}}, "",
       units_ / "WordExLib" / "12" / "abc", false, Audio::kAll, false, true, {"tpl.js", "tpl.mp3"}},
      {54, 1, "act.zip", "", {{"i/p.png", "png"}, {"v.mp3", ""}}, "", units_ / "AcitivityRes" / "act", false,
       Audio::kTop, false, true, {}},
      {153, 2, "sen.zip", "", {{"x/allSen.dat", "s"}, {"y/v.mp3", ""}}, "", units_ / "AcitivityRes" / "sen", true,
       Audio::kNone, false, true, {}},
  };
  for (const Case& c : cases) {
    const std::string zip = Zip(c.files, c.password);
    EXPECT_THAT(Download(c.type, c.id, Serve(zip, c.name), c.paras), ElementsAre("100", "VBX_OK")) << c.name;
    std::set<std::string> expected = ExpectedTree(Listing(zip), c.flat, c.audio, c.keep_mp3, c.marker);
    expected.insert(c.extra.begin(), c.extra.end());
    EXPECT_EQ(Tree(c.folder), expected) << c.name;
    EXPECT_TRUE(runner_.IsUnitZipFileReady(c.type, c.id)) << c.name;
  }
  // The flat clash keeps the entry unpacked last; nothing is left in "temp".
  EXPECT_EQ(vbx_fixtures::ReadFile((units_ / "8" / "3" / "x.txt").string()), "second");
  EXPECT_TRUE(fs::is_empty(app_ / "temp"));

  // Every WAV twin has the rate and length that mpg123 decodes from the MP3.
  Program({"mpg123", "-q", "--no-gapless", "-w", (work_ / "ref.wav").string(), (work_ / "tone.mp3").string()});
  const std::string rate = Program({"soxi", "-r", (work_ / "ref.wav").string()});
  const std::string samples = Program({"soxi", "-s", (work_ / "ref.wav").string()});
  int twins = 0;
  for (const auto& entry : fs::recursive_directory_iterator(units_)) {
    if (entry.path().extension() != ".wav") continue;
    ++twins;
    EXPECT_EQ(Program({"soxi", "-r", entry.path().string()}), rate) << entry.path();
    EXPECT_EQ(Program({"soxi", "-s", entry.path().string()}), samples) << entry.path();
  }
  EXPECT_EQ(twins, 6);
}

// An application folder the system names with characters GBK lacks, whose GBK text stands for
// another folder already, and beside it the folder that text would name: packages (unpacked,
// their MP3s decoded, the template copied in) and single files land in the runner's folder, and
// neither the look-alike nor the other folder changes.
TEST_F(UzfDownloadTest, PackagesAndFilesLandInTheFolderTheSystemNamed) {
  const auto folders = runner_test::FolderOutsideGbkAndItsLookalike(root_.path());
  const fs::path other = runner_test::FolderThatTakesTheirText(root_.path());
  ASSERT_FALSE(other.empty());
  for (const fs::path& f : {folders[0], folders[1], other}) {
    fs::create_directories(f / "temp");
    fs::create_directories(f / "wordex_template");
    vbx_fixtures::WriteFile((f / "wordex_template" / "tpl.js").string(), f.string());
  }
  const std::set<std::string> lookalike = Tree(folders[1]), others = Tree(other);
  runner_.SetAppFolder(path::FsPath::FromSystem(folders[0].string()));

  const fs::path units = folders[0] / "unit_zip_dl";
  const std::string word = Zip({{"index.html", "<html/>"}, {"s/w.mp3", ""}});
  EXPECT_THAT(Download(23, 4, Serve(word, "abc.zip"), "12"), ElementsAre("100", "VBX_OK"));
  std::set<std::string> expected = ExpectedTree(Listing(word), false, Audio::kAll, false, true);
  expected.insert("tpl.js");
  EXPECT_EQ(Tree(units / "WordExLib" / "12" / "abc"), expected);
  EXPECT_EQ(vbx_fixtures::ReadFile((units / "WordExLib" / "12" / "abc" / "tpl.js").string()), folders[0].string());
  const std::string flat = Zip({{"a/x.txt", "x"}, {"t.mp3", ""}});
  EXPECT_THAT(Download(8, 3, Serve(flat, "u8.zip")), ElementsAre("100", "VBX_OK"));
  EXPECT_EQ(Tree(units / "8" / "3"), ExpectedTree(Listing(flat), true, Audio::kTop, false, true));
  service_.fixture().downloads["f.mp3"] = tone_;
  EXPECT_THAT(Download(13, -2, Url("dl", "f.mp3")), ElementsAre("100", "VBX_OK"));
  EXPECT_EQ(vbx_fixtures::ReadFile((folders[0] / "film_wav_dl" / "f.mp3").string()), tone_);
  EXPECT_THAT(Download(77, -3, Url("dl", "f.mp3")), ElementsAre("100", "VBX_OK"));
  EXPECT_EQ(Tree(folders[0] / "temp").size(), 1u);

  EXPECT_EQ(Tree(folders[1]), lookalike);
  EXPECT_EQ(Tree(other), others);
}

TEST_F(UzfDownloadTest, AMissingSentenceFileOrAFailedUnpackingEndsInError) {
  runner_.SetRemoteUnitResource(true);
  const std::string plain = Zip({{"data.json", "{}"}});
  EXPECT_THAT(Download(153, 5, Serve(plain, "n153.zip")), ElementsAre("100", "1000", "VBX_ERROR"));
  EXPECT_FALSE(runner_.IsUnitZipFileReady(153, 5));
  EXPECT_THAT(Download(41, 6, Serve(plain, "n41.zip")), ElementsAre("100", "1000", "VBX_ERROR"));
  EXPECT_FALSE(fs::exists(units_ / "41" / "6"));
  EXPECT_THAT(Download(41, 7, Serve(Zip({{"allSen.dat", "s"}}), "s41.zip")), ElementsAre("100", "VBX_OK"));
  EXPECT_TRUE(runner_.IsUnitZipFileReady(41, 7));
  // A wrong password and bytes that are no archive: "100", then the error; no package stays.
  EXPECT_THAT(Download(92, 8, Serve(Zip({{"8/a.txt", "a"}}, "right"), "pw.zip"), "wrong"), ElementsAre("100", "VBX_ERROR"));
  EXPECT_THAT(Download(5, 9, Serve("not a zip", "junk.zip", false)), ElementsAre("100", "VBX_ERROR"));
  EXPECT_TRUE(fs::is_empty(app_ / "temp"));
}

// A package that arrives slowly reports percentages (and "100" perhaps twice) before its "100"
// and outcome, as a slow machine sees every transfer; it lands as a fast one does.
TEST_F(UzfDownloadTest, ASlowPackageLandsAfterItsProgress) {
  std::mt19937 noise(41);
  std::string sentences(200 * 1024, '\0');
  for (char& c : sentences) c = static_cast<char>(noise());
  const std::string url = Serve(Zip({{"allSen.dat", sentences}}), "slow41.zip") + "?pace=60";
  EXPECT_THAT(Download(41, 11, url), ElementsAre("100", "VBX_OK"));
  ASSERT_GE(reported_.size(), 3u);
  EXPECT_NE(reported_.front(), "100");
  EXPECT_EQ(vbx_fixtures::ReadFile((units_ / "41" / "11" / "allSen.dat").string()), sentences);
}

TEST_F(UzfDownloadTest, TheTransferRoutesOfTheDouble) {
  std::string big(300 * 1024, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7919 % 251);
  service_.fixture().downloads["big.bin"] = big;
  auto percents = [](const Statuses& s) {
    int n = 0;
    for (size_t i = 0; i + 2 < s.size(); ++i) {
      const int p = std::atoi(s[i].c_str());
      EXPECT_TRUE(p >= 1 && p <= 100) << s[i];
      ++n;
    }
    return n;
  };
  // With a Content-Length: percentages, then "100" and the outcome; the file is the bytes sent,
  // named by the URL's last part, query included.
  EXPECT_THAT(Download(13, -1, Url("dl", "big.bin") + "?pace=40"), ElementsAre("100", "VBX_OK"));
  const Statuses sized = reported_;
  ASSERT_GE(sized.size(), 2u);
  EXPECT_THAT(Statuses(sized.end() - 2, sized.end()), ElementsAre("100", "VBX_OK"));
  EXPECT_GE(percents(sized), 1);
  const std::string got = vbx_fixtures::ReadFile((app_ / "film_wav_dl" / "big.bin?pace=40").string());
  EXPECT_EQ(got.size(), big.size());
  EXPECT_TRUE(got == big);
  // Without one: no percentages.
  EXPECT_THAT(Download(13, -2, Url("dl-chunked", "big.bin") + "?pace=20"), ElementsAre("100", "VBX_OK"));
  // Ten redirects are followed, eleven are not.
  EXPECT_THAT(Download(13, -3, Url("dl-redirect/9", "big.bin")), ElementsAre("100", "VBX_OK"));
  EXPECT_THAT(Download(13, -4, Url("dl-redirect/10", "big.bin")), ElementsAre("VBX_ERROR"));
  // Only http and https, also behind a redirect.
  EXPECT_THAT(Download(13, -5, "file:///etc/hostname"), ElementsAre("VBX_ERROR"));
  EXPECT_THAT(Download(13, -6, service_.BaseUrl() + "dl-to?url=file:///etc/hostname"), ElementsAre("VBX_ERROR"));
  // A stalled transfer ends after the low-speed time.
  binding_uzfdownload::SetLowSpeedTime(2);
  const auto start = std::chrono::steady_clock::now();
  Statuses stalled = Download(5, 1, Url("dl-stall", "big.bin"));
  ASSERT_FALSE(stalled.empty());
  EXPECT_EQ(stalled.back(), "VBX_ERROR");
  EXPECT_EQ(std::count(stalled.begin(), stalled.end(), "100"), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_TRUE(fs::is_empty(app_ / "temp"));
  // Every request carried the product's Referer.
  for (const auto& r : service_.Downloads()) EXPECT_TRUE(r.HasHeader("Referer")) << r.target;
}

// A package trickled a few bytes a second never ends by itself: it fails once it stays below the
// speed floor for the low-speed time, while a slow line well above the floor still lands.
TEST_F(UzfDownloadTest, ATrickledPackageFailsAndASlowLineStillLands) {
  std::atomic<bool> stop{false};
  vbx_fixtures::LoopbackListeners drip([&stop](const vbx_fixtures::LoopbackListeners::Accepted& a) {
    vbx_fixtures::Conn c{a.fd};
    std::string head;
    if (!vbx_fixtures::ReadHead(&c, &head)) return;
    if (!c.Write("HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: 1000000\r\n\r\n")) return;
    while (!stop.load() && c.Write("x")) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  });
  const int port = drip.Add();
  ASSERT_GT(port, 0);
  binding_uzfdownload::SetLowSpeedTime(2);
  const auto start = std::chrono::steady_clock::now();
  Statuses trickled = Download(5, 2, "http://127.0.0.1:" + std::to_string(port) + "/drip.zip");
  ASSERT_FALSE(trickled.empty());
  EXPECT_EQ(trickled.back(), "VBX_ERROR");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  stop.store(true);
  drip.Stop();
  EXPECT_FALSE(runner_.IsUnitZipFileReady(5, 2));
  EXPECT_TRUE(fs::is_empty(app_ / "temp"));

  // 16 kB a second: far above the floor.
  std::mt19937 noise(43);
  std::string sentences(48 * 1024, '\0');
  for (char& c : sentences) c = static_cast<char>(noise());
  const std::string url = Serve(Zip({{"allSen.dat", sentences}}), "slowline41.zip") + "?pace=1000";
  EXPECT_THAT(Download(41, 12, url), ElementsAre("100", "VBX_OK"));
  EXPECT_EQ(vbx_fixtures::ReadFile((units_ / "41" / "12" / "allSen.dat").string()), sentences);
}

// Packages that would fill the disk fail and leave nothing: an archive whose declared sizes pass
// the bounds of a unit (a bomb) before a byte is written, an unpacking or a transfer the disk has
// no room for with the file and the reason as the failure's fourth value, a reply that declares
// more than any package before its body, and a reply that never ends at the room's end.
TEST_F(UzfDownloadTest, PackagesLargerThanTheRoomFailAndLeaveNothing) {
  const char* kZeros = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("allSen.dat", "w") as f:
        for _ in range(int(sys.argv[2])):
            f.write(bytes(1 << 20))
)";
  auto zeros = [&](int megabytes) {
    const std::string zip = (work_ / ("zeros" + std::to_string(megabytes) + ".zip")).string();
    EXPECT_EQ(vbx_fixtures::RunProgram({"/usr/bin/python3", "-c", kZeros, zip, std::to_string(megabytes)}), 0);
    return zip;
  };
  auto nothing_left = [&](int type, int id) {
    EXPECT_FALSE(fs::exists(units_ / std::to_string(type) / std::to_string(id))) << type << "/" << id;
    EXPECT_TRUE(fs::is_empty(app_ / "temp"));
    EXPECT_FALSE(runner_.IsUnitZipFileReady(type, id));
  };
  // 100 MB of zeros in some 100 kB: refused, nothing written.
  EXPECT_THAT(Download(41, 21, Serve(zeros(100), "bomb.zip")), ElementsAre("100", "VBX_ERROR"));
  EXPECT_EQ(reason_, "");
  nothing_left(41, 21);
  // 3 MB unpacked where 1 MB is left, over an older copy of the unit.
  fs::create_directories(units_ / "41" / "22");
  vbx_fixtures::WriteFile((units_ / "41" / "22" / "old.txt").string(), "old");
  const std::string three = Serve(zeros(3), "three.zip");
  {
    vbx_fixtures::FileSizeLimit full(1 << 20);
    EXPECT_THAT(Download(41, 22, three), ElementsAre("100", "VBX_ERROR"));
  }
  EXPECT_EQ(reason_, codepage::AnsiToUtf8(CannotWriteText(
                         path::Join(app_.string(), {"unit_zip_dl", "41", "22", "allSen.dat"}), EFBIG)));
  nothing_left(41, 22);
  // The package itself larger than the room.
  std::mt19937 noise(45);
  std::string random(2 << 20, '\0');
  for (char& c : random) c = static_cast<char>(noise());
  const std::string big = Serve(random, "big.zip", false);
  {
    vbx_fixtures::FileSizeLimit full(1 << 20);
    EXPECT_THAT(Download(41, 23, big), ElementsAre("VBX_ERROR"));
  }
  EXPECT_EQ(reason_.rfind("无法写入 " + (app_ / "temp").string() + "/", 0), 0u) << reason_;
  EXPECT_NE(reason_.find(".zip: File too large"), std::string::npos) << reason_;
  nothing_left(41, 23);
  // Replies that declare too much, or never end.
  std::atomic<bool> stop{false};
  vbx_fixtures::LoopbackListeners endless([&stop](const vbx_fixtures::LoopbackListeners::Accepted& a) {
    vbx_fixtures::Conn c{a.fd};
    std::string head;
    if (!vbx_fixtures::ReadHead(&c, &head)) return;
    const bool declared = head.find("declared") != std::string::npos;
    if (!c.Write(declared ? "HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\n"
                          : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"))
      return;
    const std::string block(64 * 1024, 'x');
    while (!stop.load() && c.Write(block)) {
    }
  });
  const int port = endless.Add();
  ASSERT_GT(port, 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  EXPECT_THAT(Download(41, 24, base + "/declared.zip"), ElementsAre("VBX_ERROR"));
  nothing_left(41, 24);
  {
    vbx_fixtures::FileSizeLimit full(4 << 20);
    EXPECT_THAT(Download(41, 25, base + "/endless.zip"), ElementsAre("VBX_ERROR"));
  }
  EXPECT_NE(reason_.find("File too large"), std::string::npos) << reason_;
  stop.store(true);
  endless.Stop();
  nothing_left(41, 25);
  // With room the same package lands.
  EXPECT_THAT(Download(41, 22, three), ElementsAre("100", "VBX_OK"));
  EXPECT_EQ(fs::file_size(units_ / "41" / "22" / "allSen.dat"), 3u << 20);
}

TEST_F(UzfDownloadTest, AnErrorPageNeverReplacesASingleFile) {
  fs::create_directories(app_ / "film_wav_dl");
  vbx_fixtures::WriteFile((app_ / "film_wav_dl" / "dub.mp3").string(), "the dubbing we have");
  // An HTML 404: the error, no "100", the file as it was and nothing written beside it.
  EXPECT_THAT(Download(41, -1, Url("dl", "dub.mp3")), ElementsAre("VBX_ERROR"));
  EXPECT_EQ(Tree(app_ / "film_wav_dl"), std::set<std::string>{"dub.mp3"});
  EXPECT_EQ(vbx_fixtures::ReadFile((app_ / "film_wav_dl" / "dub.mp3").string()), "the dubbing we have");
  // A transfer that completes replaces it; three arguments are taken like an empty fourth.
  service_.fixture().downloads["dub.mp3"] = "new dubbing";
  EXPECT_THAT(Download(41, -1, Url("dl", "dub.mp3"), "", false), ElementsAre("100", "VBX_OK"));
  EXPECT_EQ(vbx_fixtures::ReadFile((app_ / "film_wav_dl" / "dub.mp3").string()), "new dubbing");
  // Pictures of types 71 to 76 are asked for with the URL's blanks and high bytes encoded.
  service_.fixture().downloads["p%20q.png"] = "never served under this name";
  service_.fixture().downloads["p q.png"] = "png";
  EXPECT_THAT(Download(72, -1, Url("dl", "p q.png")), ElementsAre("100", "VBX_OK"));
  EXPECT_EQ(vbx_fixtures::ReadFile((app_ / "activity_img_dl" / "topic" / "p q.png").string()), "png");
}

// A single file cut midway (its connection ends before the length it declared) leaves neither a
// part of it nor its scratch file, and the file there stays; what a killed download left beside
// it goes with the next download there.
TEST_F(UzfDownloadTest, ASingleFileCutMidwayLeavesNothing) {
  const fs::path folder = app_ / "film_wav_dl";
  fs::create_directories(folder);
  vbx_fixtures::WriteFile((folder / "cut.mp3").string(), "the one we have");
  vbx_fixtures::WriteFile(whole_file::ScratchPath((folder / "other.mp3").string()), "half");
  vbx_fixtures::LoopbackListeners cut(vbx_fixtures::CutReplyHandler(100000, 5000));
  const int port = cut.Add();
  ASSERT_GT(port, 0);
  EXPECT_THAT(Download(41, -1, "http://127.0.0.1:" + std::to_string(port) + "/cut.mp3"), ElementsAre("VBX_ERROR"));
  cut.Stop();
  EXPECT_EQ(Tree(folder), std::set<std::string>{"cut.mp3"});
  EXPECT_EQ(vbx_fixtures::ReadFile((folder / "cut.mp3").string()), "the one we have");
}

TEST_F(UzfDownloadTest, HostileArchivesAndNamesChangeNothingOutside) {
  fs::create_directories(units_ / "AcitivityRes" / "keep");
  const char* kHostile = R"(
import sys, zipfile
out, name, link = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
with zipfile.ZipFile(out, "w") as z:
    z.writestr("fine.txt", "fine")
    if link:
        info = zipfile.ZipInfo(name)
        info.create_system = 3
        info.external_attr = 0o120777 << 16
        z.writestr(info, "/etc")
    else:
        z.writestr(name, "escaped")
)";
  struct Case {
    const char* entry;
    bool link;
    const char* status;
  } cases[] = {{"../x", false, "VBX_ERROR"},        {"../../../x", false, "VBX_ERROR"}, {"/tmp/vbx_abs_x", false, "VBX_ERROR"},
               {"C:x", false, "VBX_ERROR"},         {"a/../../x", false, "VBX_ERROR"},  {"lnk", true, "VBX_OK"}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string zip = (work_ / ("h" + std::to_string(++n) + ".zip")).string();
    ASSERT_EQ(vbx_fixtures::RunProgram({"/usr/bin/python3", "-c", kHostile, zip, c.entry, c.link ? "1" : "0"}), 0);
    for (int type : {5, 8, 91}) {
      Statuses s = Download(type, 30 + n, Serve(zip, "h" + std::to_string(n) + ".zip"), type == 91 ? "pw" : "");
      ASSERT_FALSE(s.empty());
      EXPECT_EQ(s.back(), c.status) << c.entry << " " << type;
    }
  }
  // Nothing beside the application folder, no link inside it, no absolute file.
  EXPECT_EQ(Program({"find", root_.path(), "-mindepth", "1", "-maxdepth", "1", "-not", "-name", "app", "-not", "-name",
                 "work"}),
            "");
  EXPECT_EQ(Program({"find", app_.string(), "-type", "l"}), "");
  EXPECT_FALSE(fs::exists("/tmp/vbx_abs_x"));
  // A package or URL file name of "." or ".." or none is refused before any folder is cleaned
  // or any request is made.
  service_.fixture().downloads[".."] = vbx_fixtures::ReadFile(Zip({{"a.txt", "a"}}));
  const size_t requests = service_.Downloads().size();
  for (const char* url : {"http://127.0.0.1:1/dl/..", "http://127.0.0.1:1/dl/", "http://127.0.0.1:1/...zip"}) {
    EXPECT_THAT(Download(54, 1, url), ElementsAre("VBX_ERROR")) << url;
    EXPECT_THAT(Download(13, -1, url), ElementsAre("VBX_ERROR")) << url;
  }
  EXPECT_THAT(Download(23, 1, "http://127.0.0.1:1/..", "3"), ElementsAre("VBX_ERROR"));
  EXPECT_EQ(service_.Downloads().size(), requests);
  EXPECT_TRUE(fs::exists(units_ / "AcitivityRes" / "keep"));
  // Types without a unit folder for a package are refused the same way.
  for (int type : {31, 32, 71, 79}) EXPECT_THAT(Download(type, 1, Url("dl", "h1.zip")), ElementsAre("VBX_ERROR"));
}

TEST_F(UzfDownloadTest, ALibraryPackageImportsItsItemsAndItemFilesMarkThemCurrent) {
  runner_.GetSysDatabase();
  Program({"sqlite3", (app_ / "sys.db").string(),
       "INSERT INTO vbx_listenLibCatalog (libId, schemeId, libName, libXml, libXml_old) VALUES (11, 1, 'L', 'v2', 'v1');"
       "INSERT INTO vbx_listenLibItem (_ID, libId, bookId, bookName, itemId, itemCnt, itemMp3, itemCnt_old, itemMp3_old, "
       "itemTags, hitCount) VALUES (7, 11, 1, 'old', 'i1', 'c0', 'm1', 'c0', 'm1', '', 5)"});
  auto xml = [](int libId) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xml><libId>" + std::to_string(libId) +
           "</libId><book><bookId>1</bookId><bookName>B\xE4\xB8\x80</bookName><list>"
           "<item><itemId>i1</itemId><itemCnt>c1</itemCnt><itemMp3>m1</itemMp3><itemTags>@a@@b@</itemTags></item>"
           "<item><itemId>i2</itemId><itemCnt>c2</itemCnt></item></list></book>"
           "<book><bookId>2</bookId></book></xml>";
  };
  EXPECT_THAT(Download(20, 0, Serve(Zip({{"lib.xml", xml(11)}, {"a/f.txt", "f"}}), "lib11.zip"), "ListenLib,11,lib.xml"),
              ElementsAre("100", "VBX_OK"));
  EXPECT_THAT(Sql("SELECT _ID, libId, bookId, bookName, itemId, itemCnt, itemMp3, itemCnt_old, itemMp3_old, itemTags, "
                  "hitCount FROM vbx_listenLibItem ORDER BY itemId"),
              ElementsAre("7|11|1|B\xE4\xB8\x80|i1|c1|m1|c1|m1|a@b|5", "8|11|1|B\xE4\xB8\x80|i2|c2||c2|||0"));
  EXPECT_THAT(Sql("SELECT libXml_old FROM vbx_listenLibCatalog"), ElementsAre("v2"));
  EXPECT_TRUE(fs::exists(units_ / "ListenLib" / "11" / "a" / "f.txt"));
  EXPECT_TRUE(fs::exists(units_ / "ListenLib" / "11" / "__vbx__"));
  // A library without a catalog row imports nothing; an invalid triple or a missing XML fails.
  EXPECT_THAT(Download(20, 0, Serve(Zip({{"lib.xml", xml(12)}}), "lib12.zip"), "ListenLib,12,lib.xml"),
              ElementsAre("100", "VBX_ERROR"));
  EXPECT_THAT(Sql("SELECT count(*) FROM vbx_listenLibItem WHERE libId = 12"), ElementsAre("0"));
  EXPECT_THAT(Download(30, 0, Url("dl", "lib11.zip"), "ListenLib,11,other.xml"), ElementsAre("100", "VBX_ERROR"));
  EXPECT_THAT(Download(40, 0, Url("dl", "lib11.zip"), "NoLib,11,lib.xml"), ElementsAre("VBX_ERROR"));

  // An item file marks its text current; an item's MP3 becomes its WAV twin and marks the audio.
  Program({"sqlite3", (app_ / "sys.db").string(), "UPDATE vbx_listenLibItem SET itemCnt_old = '', itemMp3 = 'm2'"});
  service_.fixture().downloads["i1.xml"] = "<item/>";
  EXPECT_THAT(Download(31, -7, Url("dl", "i1.xml"), "ListenLib,11,1"), ElementsAre("100", "VBX_OK"));
  EXPECT_TRUE(fs::exists(units_ / "ListenLib" / "11" / "1" / "i1.xml"));
  service_.fixture().downloads["i1.mp3"] = tone_;
  EXPECT_THAT(Download(32, -7, Url("dl", "i1.mp3"), "ListenLib,11,1"), ElementsAre("100", "VBX_OK"));
  EXPECT_EQ(Tree(units_ / "ListenLib" / "11" / "1" / "mp3"), std::set<std::string>{"i1.wav"});
  // Bytes that do not decode leave the audio marked old; the MP3 is removed all the same.
  service_.fixture().downloads["i2.mp3"] = "no audio";
  EXPECT_THAT(Download(32, -8, Url("dl", "i2.mp3"), "ListenLib,11,1"), ElementsAre("100", "VBX_OK"));
  EXPECT_THAT(Sql("SELECT _ID, itemCnt_old, itemMp3_old FROM vbx_listenLibItem ORDER BY _ID"),
              ElementsAre("7|c1|m2", "8||"));
  EXPECT_FALSE(fs::exists(units_ / "ListenLib" / "11" / "1" / "mp3" / "i2.mp3"));
  // Without a valid triple the file lands in "temp" and stays there.
  EXPECT_THAT(Download(31, -7, Url("dl", "i1.xml"), "ListenLib,11"), ElementsAre("100", "VBX_OK"));
  EXPECT_EQ(Tree(app_ / "temp").size(), 1u);
}

// Argument lists of another form get no reply; a tagged name is not this module's.
TEST_F(UzfDownloadTest, OtherArgumentListsAreDropped) {
  for (const auto& fill : std::vector<std::function<void(embed::ListValue&)>>{
           [](embed::ListValue& a) { a.SetInt(0, 5), a.SetInt(1, 1); },
           [](embed::ListValue& a) { a.SetInt(0, 5), a.SetString(1, "1"), a.SetString(2, "u"); },
           [](embed::ListValue& a) { a.SetInt(0, 5), a.SetInt(1, 1), a.SetString(2, "u"), a.SetInt(3, 1); },
           [](embed::ListValue& a) {
             a.SetInt(0, 5), a.SetInt(1, 1), a.SetString(2, "u"), a.SetString(3, ""), a.SetString(4, "");
           }}) {
    auto m = embed::ProcessMessage::Create("JsExt.UzfDownload");
    fill(*m->GetArgumentList());
    EXPECT_TRUE(delegate_->OnProcessMessageReceived(browser_, embed::ProcessId::kRenderer, m));
  }
  auto tagged = embed::ProcessMessage::Create("JsExt.UzfDownload#t");
  EXPECT_FALSE(delegate_->OnProcessMessageReceived(browser_, embed::ProcessId::kRenderer, tagged));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(browser_->sent().empty());
}

}  // namespace

// Where each request's file or package goes: the derived names, the single-file targets and the
// package plans, as one table of requests each.
#include "vbxclient/voxbee/runner/unit_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace unit_layout;

const path::FsPath kApp = path::FsPath::FromSystem("/app");

// The file name is what follows the last slash or backslash, with any query kept. The package
// names fit cutting the last four characters, whatever they are, from a name longer than four:
// "x.zip?k=1" loses "?k=1" and becomes "x.zip", while ".zip" and "abc" stay whole.
TEST(UnitLayout, DerivedNames) {
  struct Case {
    const char* url;
    const char* file;
    const char* package;
  } cases[] = {
      {"http://h/p/abc.zip", "abc.zip", "abc"},       {"http://h/p\\a.ZIP.bak", "a.ZIP.bak", "a.ZIP"},
      {"http://h/p/abc", "abc", "abc"},               {"plain.zip", "plain.zip", "plain"},
      {"http://h/.zip", ".zip", ".zip"},               {"http://h/p/", "", ""},
      {"http://h/x.zip?k=1", "x.zip?k=1", "x.zip"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UrlFileName(c.url), c.file) << c.url;
    EXPECT_EQ(PackageName(UrlFileName(c.url)), c.package) << c.url;
  }
  // These names would not stand for an entry directly inside the folder they are joined to. Two
  // leading dots alone are no reason to refuse, as "..a" shows.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b"}) EXPECT_FALSE(IsPlainFileName(bad)) << bad;
  EXPECT_TRUE(IsPlainFileName("..a"));
}

// Empty fields are skipped, so ",LexiconLib,,7,,x.xml," counts as three. The flag decides how the
// third is read: for a package it must be a plain file name and bookId is 0, otherwise it is read
// as a number. That is why "a/b.xml" is refused for a package but accepted as book 0 without the
// flag.
TEST(UnitLayout, LibraryTriples) {
  struct Case {
    const char* paras;
    bool package;
    bool valid;
    int libId;
    int bookId;
  } cases[] = {
      {"ListenLib,11,5", false, true, 11, 5},   {",LexiconLib,,7,,x.xml,", true, true, 7, 0},
      {"GrammarLib,3", false, false, 0, 0},     {"OtherLib,1,2", false, false, 0, 0},
      {"ListenLib,1,2,3", false, false, 0, 0},  {"ListenLib,1,..", true, false, 0, 0},
      {"ListenLib,1,a/b.xml", true, false, 0, 0}, {"ListenLib,1,a/b.xml", false, true, 1, 0},
  };
  for (const Case& c : cases) {
    auto triple = ParseLibraryTriple(c.paras, c.package);
    ASSERT_EQ(triple.has_value(), c.valid) << c.paras;
    if (!triple) continue;
    EXPECT_EQ(triple->libId, c.libId) << c.paras;
    EXPECT_EQ(triple->bookId, c.bookId) << c.paras;
  }
}

// The type picks the folder and whether the URL gets encoded. Types 31 and 32 build theirs from
// the library triple, 32 with a further "mp3" level; when the triple is bad, 32 goes to temp as
// "U.xml", named after the last argument. A URL whose file name is empty or ".." is refused where
// that name would become the target.
TEST(UnitLayout, SingleFiles) {
  struct Case {
    int type;
    const char* url;
    const char* paras;
    const char* target;  // nullptr: refused
    const char* last_folder;
    bool encode;
  } cases[] = {
      {13, "http://h/a b.mp3", "", "/app/film_wav_dl/a b.mp3", "/app/film_wav_dl", false},
      {131, "http://h/s.wav", "", "/app/film_wav_dl/s.wav", "/app/film_wav_dl", false},
      {71, "http://h/p.png", "", "/app/activity_img_dl/p.png", "/app/activity_img_dl", true},
      {73, "http://h/p.png", "", "/app/activity_img_dl/dubbing/p.png", "/app/activity_img_dl/dubbing", true},
      {76, "http://h/p.png", "", "/app/activity_img_dl/phonics/p.png", "/app/activity_img_dl/phonics", true},
      {31, "http://h/i.xml", "ListenLib,11,5", "/app/unit_zip_dl/ListenLib/11/5/i.xml", "/app/unit_zip_dl/ListenLib/11/5",
       false},
      {32, "http://h/i.mp3", "GrammarLib,2,9", "/app/unit_zip_dl/GrammarLib/2/9/mp3/i.mp3",
       "/app/unit_zip_dl/GrammarLib/2/9/mp3", false},
      {32, "http://h/i.mp3", "bad", "/app/temp/U.xml", nullptr, false},
      {77, "http://h/x.bin", "", "/app/temp/U.zip", nullptr, false},
      {13, "http://h/..", "", nullptr, nullptr, false},
      {71, "http://h/", "", nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    auto file = PlanSingleFile(kApp, c.type, c.url, c.paras, "U");
    ASSERT_EQ(file.has_value(), c.target != nullptr) << c.type << " " << c.url;
    if (!file) continue;
    EXPECT_EQ(file->target.str(), c.target) << c.type;
    // A null last_folder in the table marks the targets in temp, so one column gives both the
    // expected flag and the folder.
    EXPECT_EQ(file->inTemp, c.last_folder == nullptr) << c.type;
    EXPECT_EQ(file->encodeUrl, c.encode) << c.type;
    if (c.last_folder) {
      ASSERT_FALSE(file->folders.empty());
      // The last folder is the one that holds the target. The first already lies below /app, so
      // the application folder itself is not in the list.
      EXPECT_EQ(file->folders.back().str(), c.last_folder) << c.type;
      EXPECT_EQ(file->folders.front().str().rfind("/app/", 0), 0u);
    }
  }
}

// The unit folder is usually the type and the id 12. Types 91 and 10 unpack one level higher, into
// a folder that units with other ids share, and there recreate is false. Type 23 takes the leading
// number of its paras, so "12x" gives 12 and "" gives 0, followed by the package name. Types 53,
// 54 and 153 lead to the same folder for the same package name.
TEST(UnitLayout, Packages) {
  struct Case {
    int type;
    const char* url;
    const char* paras;
    const char* unit;  // nullptr: refused
    const char* into = nullptr;
    bool clean = false, recreate = false;
    Unpack unpack = Unpack::kFlat;
    Mp3Search mp3 = Mp3Search::kNone;
    bool deleteMp3 = false, marker = false;
  } cases[] = {
      {5, "u/p.zip", "", "/app/unit_zip_dl/5/12", "/app/unit_zip_dl/5/12", true, true, Unpack::kFolders, Mp3Search::kTop, true, true},
      {91, "u/p.zip", "pw", "/app/unit_zip_dl/91/12", "/app/unit_zip_dl/91", false, false, Unpack::kPassword, Mp3Search::kAll, false, false},
      {93, "u/p.zip", "pw", "/app/unit_zip_dl/93/12", "/app/unit_zip_dl/93/12", true, true, Unpack::kFolders, Mp3Search::kTop, true, true},
      {10, "u/p.zip", "", "/app/unit_zip_dl/10/12", "/app/unit_zip_dl/10", true, false, Unpack::kFolders, Mp3Search::kAll, true, true},
      {20, "u/p.zip", "ListenLib,11,lib.xml", "/app/unit_zip_dl/ListenLib/11", "/app/unit_zip_dl/ListenLib/11", true, true, Unpack::kFolders, Mp3Search::kNone, true, true},
      {20, "u/p.zip", "ListenLib,11", nullptr},
      {23, "u/abc.zip", "12x", "/app/unit_zip_dl/WordExLib/12/abc", "/app/unit_zip_dl/WordExLib/12/abc", true, true, Unpack::kFolders, Mp3Search::kAll, true, true},
      {23, "u/abc", "", "/app/unit_zip_dl/WordExLib/0/abc", "/app/unit_zip_dl/WordExLib/0/abc", true, true, Unpack::kFolders, Mp3Search::kAll, true, true},
      {54, "u/act.zip", "", "/app/unit_zip_dl/AcitivityRes/act", "/app/unit_zip_dl/AcitivityRes/act", true, true, Unpack::kFolders, Mp3Search::kTop, true, true},
      {53, "u/act.zip", "", "/app/unit_zip_dl/AcitivityRes/act", "/app/unit_zip_dl/AcitivityRes/act", true, true, Unpack::kFlat, Mp3Search::kTop, true, true},
      {153, "u/act.zip", "", "/app/unit_zip_dl/AcitivityRes/act", "/app/unit_zip_dl/AcitivityRes/act", true, true, Unpack::kFlat, Mp3Search::kNone, true, true},
      {131, "u/s.zip", "", "/app/unit_zip_dl/131/12", "/app/unit_zip_dl/131/12", true, true, Unpack::kFlat, Mp3Search::kNone, true, true},
      {8, "u/s.zip", "", "/app/unit_zip_dl/8/12", "/app/unit_zip_dl/8/12", true, true, Unpack::kFlat, Mp3Search::kTop, true, true},
      {54, "u/..", "", nullptr},
      {54, "u/", "", nullptr},
      {23, "u/...zip", "", nullptr},  // the package name ".."
      {31, "u/p.zip", "ListenLib,1,2", nullptr},
      {75, "u/p.zip", "", nullptr},
      {79, "u/p.zip", "", nullptr},
  };
  for (const Case& c : cases) {
    auto plan = PlanPackage(kApp, c.type, 12, c.url, c.paras);
    ASSERT_EQ(plan.has_value(), c.unit != nullptr) << c.type << " " << c.url;
    // A refused request has no plan to compare, which is why those rows end after the null unit.
    if (!plan) continue;
    EXPECT_EQ(plan->unitFolder.str(), c.unit) << c.type;
    EXPECT_EQ(plan->unpackInto.str(), c.into) << c.type;
    EXPECT_EQ(plan->clean, c.clean) << c.type;
    EXPECT_EQ(plan->recreate, c.recreate) << c.type;
    EXPECT_EQ(plan->unpack, c.unpack) << c.type;
    EXPECT_EQ(plan->mp3, c.mp3) << c.type;
    // The flag is compared only where an mp3 search is planned; for rows with kNone, such as type
    // 153, the table's value is not checked.
    if (c.mp3 != Mp3Search::kNone) {
      EXPECT_EQ(plan->deleteMp3, c.deleteMp3) << c.type;
    }
    EXPECT_EQ(plan->marker, c.marker) << c.type;
    // Comparing with the type checks both directions: 23 must ask for the template and no other
    // type may. The next check ties the library triple to type 20 in the same way.
    EXPECT_EQ(plan->wordExTemplate, c.type == 23) << c.type;
    EXPECT_EQ(plan->library.has_value(), c.type == 20) << c.type;
    // Every level the plan creates lies below the application folder, outermost first.
    for (size_t i = 1; i < plan->folders.size(); ++i)
      EXPECT_EQ(plan->folders[i].str().rfind(plan->folders[i - 1].str(), 0), 0u);
  }
}

}  // namespace

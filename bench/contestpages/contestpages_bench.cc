// The contest reading frame over a 60-item passage with the local engine ready, against the same
// work done bare: pugixml loading the list, one sentence read and one span markup per item, and
// the template engine on the same template. Paired per iteration; the ratio is the page's overhead.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "platform/codepage/codepage.h"
#include "testing/scorer_models/scorer_models.h"
#include "vbxclient/voxbee/eval/localengine/local_engine.h"
#include "vbxclient/voxbee/eval/localengine/scoring_lock.h"
#include "vbxclient/voxbee/eval/localengine/sentence_key.h"
#include "vbxclient/voxbee/pages/page_road.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/pages/unit_content.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/instance.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

constexpr int kItems = 60;
// The names inside the loop must match the keys the bare form puts into each row, or its output
// would lack those values.
constexpr char kTemplate[] =
    "<html><body><div data-key=\"<TMPL_VAR LIST_XMLDATA>\"><TMPL_VAR DISP_TITLE></div>"
    "<TMPL_LOOP CLAUSE_INFO><p id=\"<TMPL_VAR CLAUSE_ID>\"><TMPL_VAR CLAUSE_CONTENT></p><TMPL_VAR CLAUSE_BREAK>"
    "</TMPL_LOOP></body></html>";
// Runs parallel to kContents: entry k holds the lower-case words of text k, without the speaker's
// name or punctuation. Both are picked with i % 4, so each pair serves 15 of the 60 items.
const std::vector<std::vector<std::string>> kSentences = {
    {"good", "morning"}, {"the", "cat", "is", "big"}, {"read", "every", "day"}, {"happy", "children", "sing"}};
const char* const kContents[] = {"Tom: Good morning!", "The cat is big.", "Read every day.", "Happy children sing!"};

// Puts on disk and in the process all that the page needs: template, item list, engine model,
// sentence file and a seeded user database. The steps depend on each other, since the files must
// exist before the engine starts and the user must be set before the database is opened.
struct Fixture {
  Fixture() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/vbx_contestpages_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    dir = pattern;
    package = dir + "/unit_zip_dl/AcitivityRes/8812";
    std::filesystem::create_directories(dir + "/web");
    std::filesystem::create_directories(package);
    tpl = dir + "/web/pop_kydsreading_ifm.tpl";
    std::ofstream(tpl) << kTemplate;
    std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xml><data>sents.dat</data><items>";
    std::vector<std::vector<std::string>> sentences;
    std::vector<std::string> words;
    for (int i = 0; i < kItems; ++i) {
      // Pushed in item order, so that itemId i is also the index under which the bare form reads
      // the sentence from sents.dat.
      sentences.push_back(kSentences[i % 4]);
      // Every fifth item (4, 9, up to 59) is marked "Y", which gives 12 line breaks in the bare
      // form.
      list += "<item><itemId>" + std::to_string(i) + "</itemId><content>" + kContents[i % 4] +
              "</content><playUrl></playUrl><isblock>" + (i % 5 == 4 ? "Y" : "N") + "</isblock></item>";
    }
    list += "</items></xml>";
    std::ofstream(package + "/list.xml") << list;
    // Taken from the four distinct sentences, not the 60 repeated ones, so the dictionary gets 12
    // words, each once.
    for (const auto& s : kSentences) words.insert(words.end(), s.begin(), s.end());
    model = scorer_models::BuildModelFile();
    scorer_models::WriteFile(dir + "/zefhmms.dll", model.bytes);
    scorer_models::WriteFile(package + "/sents.dat",
                             scorer_models::ZefsformFile(sentences, scorer_models::ZefsDictionary(model, words),
                                                         localengine::SentenceFileKeySetting()));
    {
      // Held just for the engine's start, as the destructor does for its release.
      localengine::ScoringLock lock;
      if (ZeFESpeechEval_init((dir + "/zefhmms.dll").c_str(), "") != kZeFEReady) std::abort();
    }
    runner.SetAppFolder(path::FsPath::FromSystem(dir));
    runner::SetCurrentUserId(7);
    runner::SetCurUserGradeName("七年级");
    runner::SetLocalEngineReady(true);
    InstallPageRenderers(&localengine::ReadReferenceSentence);
    // The ids 3, 2 and 40 return in the benchmark's query, and 8812.zip corresponds to the package
    // folder's name. The temporary stream closes at the end of the statement, so the file is
    // complete before sqlite3 reads it.
    std::ofstream(dir + "/seed.sql")
        << "INSERT INTO vbx_activitystageinfo (stageId, name, resGroupList) VALUES (3, 's', '[{\"id\":2,"
           "\"uploadAudio\":0,\"name\":\"朗读组\",\"resList\":[{\"id\":40,\"resName\":\"春天\",\"resPath\":\"8812.zip\"}]}]');";
    // Called for its effect: the seed only inserts, so the user's database and its table must
    // exist before the command below runs.
    runner::UserDatabase();
    if (std::system(("sqlite3 " + dir + "/7.db < " + dir + "/seed.sql").c_str()) != 0) std::abort();
  }
  // The user and the engine are let go before the folder that holds their files is deleted.
  ~Fixture() {
    runner::SetCurrentUserId(-1);
    {
      localengine::ScoringLock lock;
      ZeFESpeechEval_release();
    }
    std::filesystem::remove_all(dir);
  }
  std::string dir, package, tpl;
  scorer_models::ModelFile model;
  runner::Instance runner;
};

Fixture& Get() {
  // Built on the first call and kept until the process exits, so repeated runs of the benchmark
  // function share one setup.
  static Fixture f;
  return f;
}

// The reading frame, and the same list read, sentences looked up, spans formatted and template
// filled without the page, in turns per iteration ("median_pair_ratio" is the page's overhead).
void BM_ReadingFramePage(benchmark::State& state) {
  Fixture& f = Get();
  const std::string sentences = f.package + "/sents.dat";
  auto bare = [&] {
    // The list is loaded and the template object made anew on each call, so their cost counts in
    // every iteration.
    pugi::xml_document doc;
    doc.load_file((f.package + "/list.xml").c_str());
    tmpl::html_template page(f.tpl);
    tmpl::loop rows;
    const pugi::xml_node root = doc.child("xml");
    for (pugi::xml_node item = root.child("items").child("item"); item; item = item.next_sibling("item")) {
      const int id = item.child("itemId").text().as_int();
      const std::string sentence = localengine::ReadReferenceSentence(sentences, id);
      // The two texts arrive in different encodings: the content is UTF-8 from the XML, the
      // sentence goes through AnsiToUnicode. Both must be wide before they are matched.
      const std::wstring html = FormatTextToSpansEx(codepage::Utf8ToWide(item.child_value("content")), L"",
                                                    AnsiToUnicode(sentence), L"");
      tmpl::row row;
      row["CLAUSE_ID"] = id;
      row["CLAUSE_CONTENT"] = codepage::WideToUtf8(html);
      row["CLAUSE_BREAK"] = std::string(item.child_value("isblock")) == "Y" ? "<br/>" : "";
      rows.push_back(std::move(row));
    }
    page["CLAUSE_INFO"] = std::move(rows);
    std::string html = page.process();
    benchmark::DoNotOptimize(html);
  };
  // Must name the seeded stage, group and resource.
  const std::string query = "stageId=3&activityId=12&resGroupId=2&resId=40&uploadAudio=0";
  bench::RunPaired(
      state, [&] { benchmark::DoNotOptimize(RenderPageHandler(path::FsPath::FromSystem(f.tpl), query)); }, bare);
}
BENCHMARK(BM_ReadingFramePage)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();

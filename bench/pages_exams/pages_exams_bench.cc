// The exam test page over a paper of 10 parts, 80 questions and 10 audio resources, against the
// same work done bare: RapidJSON parsing the same "data.json" and writing the same five texts,
// TagLib opening the same audio files, the template engine on the same template. Paired per iteration;
// the ratio is the page's overhead.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <taglib/mpegfile.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/page_bench_app.h"
#include "bench/paired.h"
#include "vbxclient/voxbee/pages/page_road.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/pages.h"

namespace {

// Each part has 8 questions of 2.5 points, so a part is worth 20 and the whole paper 200.
constexpr int kParts = 10;
constexpr char kTemplate[] =
    "<html><body><div data-keys=\"<TMPL_VAR JSON_NEWSTR> <TMPL_VAR JSON_HTMLSTR> <TMPL_VAR JSON_EVALSTR> "
    "<TMPL_VAR JSON_MP3RECS> <TMPL_VAR JSON_ZNODES>\"><TMPL_VAR NAME=\"TEST_NAME\"> <TMPL_VAR TOTAL_SCORE></div>"
    "</body></html>";

// Only type 3, the spoken kind, carries the three keypoint and score members; CopyQuestion copies
// them under the same condition.
std::string Question(int id, int type) {
  return "{\"answer\":\"A\",\"evalContent\":\"read this sentence\",\"id\":" + std::to_string(id) +
         ",\"name\":\"第" + std::to_string(id) + "题\",\"openEvalType\":0,\"options\":\"A|B|C\",\"questionType\":" +
         std::to_string(type) + ",\"remark\":\"\",\"score\":2.5,\"text\":\"题目内容\"" +
         (type == 3 ? ",\"keypoints\":\"k\",\"keypointsWeight\":1,\"scoreType\":2" : "") + "}";
}

// Per part: an item header, a choice step of 4 questions with a view, a spoken step of 4
// questions and an audio resource.
std::string Paper() {
  std::string json = "{\"name\":\"期末模拟\",\"partList\":[";
  // Both counters run on across parts, so no id repeats within its kind: part 1 has actions 1 to 4
  // and questions 101 to 108, part 2 has actions 5 to 8 and questions 109 to 116.
  int id = 0, q = 100;
  for (int p = 1; p <= kParts; ++p) {
    if (p > 1) json += ",";
    json += "{\"id\":" + std::to_string(p) + ",\"name\":\"第" + std::to_string(p) +
            "部分\",\"answerView\":{\"fileName\":\"ans" + std::to_string(p) + ".html\"},\"actionList\":[";
    // Returns an action object left open, so that the caller can append members of its own; each
    // use below must supply the closing brace. The id doubles as the priority, which therefore
    // rises in the order of the list.
    auto head = [&](int type) {
      const std::string n = std::to_string(++id);
      return "{\"actionType\":" + std::to_string(type) + ",\"id\":" + n + ",\"partId\":" +
             std::to_string(p) + ",\"playHint\":\"提示\",\"priority\":" + n +
             ",\"viewId\":0,\"questionId\":0,\"playTime\":2.5,\"playParams\":\"\"";
    };
    json += head(6) + "},";
    json += head(1) + ",\"view\":{\"fileName\":\"v.png\",\"id\":3,\"isDelete\":0,\"viewType\":1,\"name\":\"图\"},\"questionList\":[";
    for (int k = 0; k < 4; ++k) json += (k ? "," : "") + Question(++q, 1);
    json += "]}," + head(3) + ",\"questionList\":[";
    for (int k = 0; k < 4; ++k) json += (k ? "," : "") + Question(++q, 3);
    json += "]}," + head(4) + ",\"resourceId\":" + std::to_string(p) +
            ",\"resource\":{\"category\":1,\"fileName\":\"a" + std::to_string(p) +
            ".mp3\",\"id\":" + std::to_string(p) + ",\"name\":\"音频\",\"resType\":2,\"remark\":\"\"}}]}";
  }
  return json + "]}";
}

// Holds the input both sides read. The folder's "5/40" has to agree with unitType=5 and unitId=40
// in the page's query and with the prefix used by the bare side.
struct Fixture : PageBenchApp {
  Fixture() : PageBenchApp("vbx_pages_exams_bench", "pop_listenspeakexamtest_level2.tpl", kTemplate) {
    folder = dir + "/unit_zip_dl/5/40";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/data.json") << Paper();
    const std::string wav = dir + "/tone.wav";
    // One 5-second tone is made with sox and encoded by ffmpeg once per part, under the names that
    // Paper gives its resources. A failing command ends the program, so the benchmark cannot run
    // without either tool.
    if (std::system(("sox -n -r 16000 -c 1 " + wav + " synth 5 sine 440").c_str()) != 0) std::abort();
    for (int p = 1; p <= kParts; ++p)
      if (std::system(("ffmpeg -v error -y -i " + wav + " -f mp3 " + folder + "/a" + std::to_string(p) + ".mp3").c_str()) != 0)
        std::abort();
  }
  std::string folder;
};

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// The key is written even when the member is absent, with "" as its value, so each copied object
// has the same set of keys. FindMember is used because operator[] requires the member to exist.
void Copy(Writer& w, const rapidjson::Value& object, const char* name) {
  auto it = object.FindMember(name);
  w.Key(name);
  if (it == object.MemberEnd())
    w.String("");
  else
    it->value.Accept(w);
}

// Leaves the object open: the caller either closes it at once or first adds the user's answer and
// score. recId is the question's id as a string, so 101 becomes "101".
void CopyQuestion(Writer& w, const rapidjson::Value& q, bool spoken) {
  w.StartObject();
  for (const char* m : {"answer", "evalContent", "id", "name", "openEvalType", "options", "questionType", "remark",
                        "score", "text"})
    Copy(w, q, m);
  const std::string rec = std::to_string(q["id"].GetInt());
  w.Key("recId"), w.String(rec.c_str());
  if (spoken)
    for (const char* m : {"keypoints", "keypointsWeight", "scoreType"}) Copy(w, q, m);
}

std::string Text(rapidjson::StringBuffer& b) { return std::string(b.GetString(), b.GetSize()); }

// The page, and the same file read, the same five texts written and the same audio files opened
// without it, in turns per iteration ("median_pair_ratio" is the page's overhead).
void BM_ExamTestPage(benchmark::State& state) {
  Fixture& f = SharedFixture<Fixture>();
  // Relative to the "web" folder that holds the template, since unit_zip_dl lies beside it.
  const std::string prefix = "../unit_zip_dl/5/40/";
  auto bare = [&] {
    // The file is read and parsed anew in each iteration, so that cost counts on the bare side
    // too.
    std::ifstream in(f.folder + "/data.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    rapidjson::Document paper;
    paper.Parse(text.str().c_str());
    // One pass over the paper fills five buffers side by side. Each writer keeps its own nesting,
    // so the calls may be interleaved as long as every writer's own starts and ends match.
    rapidjson::StringBuffer sb, tb, ab, rb, zb;
    Writer steps(sb), tree(tb), answering(ab), recordings(rb), summary(zb);
    steps.StartArray(), tree.StartArray(), answering.StartArray(), recordings.StartArray(), summary.StartArray();
    // Root of the tree, node 1 with parent 0. Numbers are then given out in order of appearance:
    // part 1 is node 2 and its header item 3, part 2 is 4 and 5, up to 20 and 21 for part 10.
    tree.StartObject(), tree.Key("id"), tree.Int(1), tree.Key("pId"), tree.Int(0), tree.Key("name"), tree.String("");
    tree.EndObject();
    int node = 1;
    double total = 0;
    for (const auto& part : paper["partList"].GetArray()) {
      const int part_node = ++node;
      tree.StartObject(), tree.Key("id"), tree.Int(part_node), tree.Key("pId"), tree.Int(1), tree.Key("name");
      tree.String(part["name"].GetString()), tree.EndObject();
      double part_score = 0;
      for (const auto& a : part["actionList"].GetArray()) {
        const int type = a["actionType"].GetInt();
        steps.StartObject();
        for (const char* m : {"actionType", "id", "partId", "playHint", "priority", "viewId", "questionId", "playTime",
                              "playParams"})
          Copy(steps, a, m);
        // A header action adds a leaf below its part's node, besides being written as a step.
        if (type == 6) {
          tree.StartObject(), tree.Key("id"), tree.Int(++node), tree.Key("pId"), tree.Int(part_node);
          tree.Key("name"), tree.String(a["playHint"].GetString()), tree.Key("answerItem"), tree.Bool(true);
          tree.EndObject();
        }
        if (type == 4) {
          const rapidjson::Value& r = a["resource"];
          std::string name = r["fileName"].GetString();
          TagLib::MPEG::File file((f.folder + "/" + name).c_str(), true, TagLib::AudioProperties::Average);
          // The checks come before the call because audioProperties may be null for a file that
          // could not be read. A length of 0, from such a file or a very short one, is written as
          // 1.0 below.
          const int seconds = file.isValid() && file.audioProperties() ? file.audioProperties()->lengthInSeconds() : 0;
          steps.Key("resource"), steps.StartObject(), steps.Key("fileName"), steps.String((prefix + name).c_str());
          steps.Key("playTime"), steps.Double(seconds > 0 ? seconds : 1.0);
          for (const char* m : {"category", "id", "name", "resType", "remark"}) Copy(steps, r, m);
          steps.EndObject();
        }
        // Question steps go to two texts: the step object is already open, while the answering
        // list gets an object of its own, so that list holds only action types 1 and 3.
        if (type == 1 || type == 3) {
          answering.StartObject();
          for (const char* m : {"actionType", "id", "partId", "playHint", "priority", "viewId", "questionId",
                                "playTime", "playParams"})
            Copy(answering, a, m);
          steps.Key("questionList"), steps.StartArray();
          answering.Key("questionList"), answering.StartArray();
          for (const auto& q : a["questionList"].GetArray()) {
            // Scores are added here, once per question, although the question is written twice.
            total += q["score"].GetDouble();
            part_score += q["score"].GetDouble();
            CopyQuestion(steps, q, type == 3);
            steps.EndObject();
            CopyQuestion(answering, q, type == 3);
            // The blank answer and zero score go only into the answering copy, which is why
            // CopyQuestion leaves closing to its caller.
            answering.Key("userAnswer"), answering.String(""), answering.Key("userScore"), answering.Double(0);
            answering.EndObject();
            // Recordings form one flat list over all parts, 80 entries here, with recId as a
            // number, unlike the string in CopyQuestion.
            recordings.StartObject(), recordings.Key("mp3"), recordings.String(""), recordings.Key("recId");
            recordings.Int(q["id"].GetInt()), recordings.EndObject();
          }
          steps.EndArray();
          answering.EndArray(), answering.EndObject();
        }
        steps.EndObject();
      }
      // Written after the part's actions, because its score is known only then.
      summary.StartObject(), summary.Key("itemId"), summary.Int(part["id"].GetInt()), summary.Key("itemScore");
      summary.Double(part_score), summary.Key("name"), summary.String(part["name"].GetString());
      summary.Key("answerUrl"), summary.String((prefix + part["answerView"]["fileName"].GetString()).c_str());
      summary.EndObject();
    }
    // The arrays must be closed before the buffers are read, or the stored texts would be
    // incomplete JSON.
    steps.EndArray(), tree.EndArray(), answering.EndArray(), recordings.EndArray(), summary.EndArray();
    runner::SetHtmlTemplateData("b1", Text(sb));
    runner::SetHtmlTemplateData("b2", Text(tb));
    runner::SetHtmlTemplateData("b3", Text(ab));
    runner::SetHtmlTemplateData("b4", Text(rb));
    runner::SetHtmlTemplateData("b5", Text(zb));
    tmpl::html_template page(f.tpl);
    // The template receives the names of the stored texts; only the test name and the total score
    // are put in directly.
    page["JSON_NEWSTR"] << "b1";
    page["JSON_HTMLSTR"] << "b2";
    page["JSON_EVALSTR"] << "b3";
    page["JSON_MP3RECS"] << "b4";
    page["JSON_ZNODES"] << "b5";
    page["TEST_NAME"] << paper["name"].GetString();
    page["TOTAL_SCORE"] << total;
    benchmark::DoNotOptimize(page.process());
  };
  bench::RunPaired(
      state,
      [&] {
        // The rendered page is kept from being optimised away, as on the bare side.
        benchmark::DoNotOptimize(RenderPageHandler(path::FsPath::FromSystem(f.tpl), "unitId=40&unitType=5&mode=1"));
      },
      bare);
  // Read after the run, once both sides have stored their texts. The two sizes show whether the
  // page and the bare code wrote a comparable amount of step JSON, without which the ratio would
  // mean little.
  state.counters["page_steps_bytes"] = double(runner::HtmlTemplateData("JSON_NEWSTR1733").size());
  state.counters["steps_bytes"] = double(runner::HtmlTemplateData("b1").size());
}
BENCHMARK(BM_ExamTestPage)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace

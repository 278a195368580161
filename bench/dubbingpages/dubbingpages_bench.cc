// The extended dubbing frame over a clip of 500 sentences (its sentence list built from
// "data.json": times converted, lengths corrected, roles listed), against RapidJSON parsing the
// same file and writing the same objects, the same page data and the same template. Each iteration
// runs both in turns; "median_pair_ratio" is the page's overhead.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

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
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/pages.h"

namespace {

constexpr int kSentences = 500;
constexpr char kTemplate[] =
    "<html><body><div data-key=\"<TMPL_VAR JSON_DETAIL>\" data-title=\"<TMPL_VAR DISP_TITLE>\"></div>"
    "<TMPL_LOOP OPTION_INFO><option><TMPL_VAR OP_UNIT_NAME></option></TMPL_LOOP></body></html>";

std::string Clock(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%d:%06.3f", int(seconds) / 60, seconds - int(seconds) / 60 * 60);
  return text;
}

struct Fixture : PageBenchApp {
  Fixture() : PageBenchApp("vbx_dubbing_bench", "pop_dubbingExt_ifm.tpl", kTemplate) {
    std::filesystem::create_directories(dir + "/unit_zip_dl/131/9");
    data = dir + "/unit_zip_dl/131/9/data.json";
    std::ofstream out(data);
    out << R"({"cartoon":{"video":"clip one.mp4","bgMusic":"bg.mp3","previewImg":"p.jpg","name":"小猪佩奇",)"
           R"("datFile":"e.dat"},"detailList":[)";
    for (int i = 0; i < kSentences; ++i) {
      const double start = i * 3.25;
      out << (i ? "," : "") << R"({"role":"角色)" << i % 4 << R"(","content":"Sentence number )" << i
          << R"( of the clip, said aloud.","senId":)" << i << R"(,"id":)" << 1000 + i << R"(,"startTime":")"
          << Clock(start) << R"(","endTime":")" << Clock(start + 2.875) << R"(","duration":")" << Clock(3)
          << R"(","priority":1,"audioUrl":"s)" << i << R"(.mp3","translation":"第)" << i << R"(句"})";
    }
    out << "]}";
    out.close();
    runner::UserDatabase();
  }
  std::string data;
};

double Seconds(const char* text) {
  int minutes = 0;
  double seconds = 0;
  return std::sscanf(text, "%d:%lf", &minutes, &seconds) == 2 ? minutes * 60 + seconds : -1;
}

// The same file parsed and the same objects written by RapidJSON, the same page data and template.
void BareParseWriteAndTemplate(Fixture& f) {
  std::ifstream in(f.data, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  rapidjson::Document doc;
  doc.Parse(text.str().c_str());
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartArray();
  for (const auto& e : doc["detailList"].GetArray()) {
    w.StartObject();
    w.Key("senId"), w.Int(e["senId"].GetInt()), w.Key("deatilId"), w.Int(e["id"].GetInt());
    w.Key("stime"), w.Double(Seconds(e["startTime"].GetString()));
    w.Key("etime"), w.Double(Seconds(e["endTime"].GetString()));
    w.Key("duration"), w.Double(Seconds(e["duration"].GetString()));
    w.Key("priority"), w.Int(e["priority"].GetInt()), w.Key("customizedPron"), w.String("");
    w.Key("mp3"), w.String(e["audioUrl"].GetString()), w.Key("role"), w.String(e["role"].GetString());
    w.Key("content"), w.String(e["content"].GetString());
    w.Key("translation"), w.String(e["translation"].GetString());
    w.Key("evalWav"), w.String(""), w.Key("score"), w.Double(0);
    w.EndObject();
  }
  w.EndArray();
  runner::SetHtmlTemplateData("bare", std::string(buffer.GetString(), buffer.GetSize()));
  tmpl::html_template page(f.tpl);
  page["JSON_DETAIL"] << "bare";
  page["DISP_TITLE"] << doc["cartoon"]["name"].GetString();
  tmpl::loop options;
  for (int i = 0; i < 5; ++i) {
    tmpl::row r;
    r["OP_UNIT_NAME"] = "角色";
    options.push_back(std::move(r));
  }
  page["OPTION_INFO"] = std::move(options);
  benchmark::DoNotOptimize(page.process());
}

void BM_DubbingFramePage(benchmark::State& state) {
  Fixture& f = SharedFixture<Fixture>();
  bench::RunPaired(
      state,
      [&] { benchmark::DoNotOptimize(RenderPageHandler(path::FsPath::FromSystem(f.tpl), "unitId=9&unitType=131")); },
      [&] { BareParseWriteAndTemplate(f); });
}
BENCHMARK(BM_DubbingFramePage)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

// Rendering a page of a 200-row loop with nested conditions and escapes, against reading the
// same template file and writing its bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "vbxclient/voxbee/pages/tmpl/html_template.h"

namespace {

constexpr char kPage[] =
    "<html><head><title><TMPL_VAR title ESCAPE=HTML></title></head><body>\r\n"
    "<table>\r\n"
    "<TMPL_LOOP rows>\r\n"
    "<tr class=\"<TMPL_IF __ODD__>odd<TMPL_ELSE>even</TMPL_IF>\">\r\n"
    "  <td><TMPL_VAR __COUNTER__>/<TMPL_VAR __TOTAL__></td>\r\n"
    "  <td><TMPL_VAR name ESCAPE=HTML></td>\r\n"
    "  <td><TMPL_IF passed><TMPL_IF excellent>A<TMPL_ELSE>B</TMPL_IF>"
    "<TMPL_ELSE><TMPL_UNLESS retry>C<TMPL_ELSE>R</TMPL_UNLESS></TMPL_IF></td>\r\n"
    "  <td><a href=\"play?file=<TMPL_VAR file ESCAPE=URL>\" onclick=\"play('<TMPL_VAR file "
    "ESCAPE=JS>')\">play</a></td>\r\n"
    "  <td><TMPL_VAR score></td>\r\n"
    "</tr>\r\n"
    "</TMPL_LOOP>\r\n"
    "</table>\r\n"
    "<TMPL_UNLESS rows><p>No results</p></TMPL_UNLESS>\r\n"
    "</body></html>\r\n";

// The page file in a folder of its own, removed at exit.
struct PageFile {
  PageFile() {
    char pattern[] = "/tmp/vbx_tmpl_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    dir = pattern;
    path = dir + "/page.tpl";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(kPage, 1, sizeof kPage - 1, f);
    std::fclose(f);
  }
  ~PageFile() { std::filesystem::remove_all(dir); }
  std::string dir;
  std::string path;
};

const PageFile& Page() {
  static const PageFile page;
  return page;
}

tmpl::loop MakeRows() {
  tmpl::loop rows;
  for (int i = 0; i < 200; ++i) {
    tmpl::row r;
    r["name"] = "Student <" + std::to_string(i) + "> & friends";
    r["file"] = "unit 3/track'" + std::to_string(i) + ".mp3";
    r["score"] = 60 + i * 0.17;
    r["passed"] = i % 3 != 0;
    r["excellent"] = i % 5 == 0;
    r["retry"] = i % 2;
    rows.push_back(std::move(r));
  }
  return rows;
}

void BM_RenderLoopPage(benchmark::State& state) {
  const std::string& path = Page().path;
  const tmpl::loop rows = MakeRows();
  size_t bytes = 0;
  for (auto _ : state) {
    tmpl::html_template t(path);
    t["title"] << "Results & scores";
    t["rows"] = rows;
    const std::string& out = t.process();
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["output_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderLoopPage);

// The same without filling the variables: reading, checking and rewriting the text only.
void BM_ProcessLoopPage(benchmark::State& state) {
  tmpl::html_template t(Page().path);
  t["title"] << "Results & scores";
  t["rows"] = MakeRows();
  for (auto _ : state) benchmark::DoNotOptimize(t.process().data());
}
BENCHMARK(BM_ProcessLoopPage);

void BM_ReadAndWriteFile(benchmark::State& state) {
  const std::string& path = Page().path;
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::string text;
    char buf[16384];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    std::string out;
    out.append(text);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ReadAndWriteFile);

}  // namespace

// Rendering a page of a 200-row loop with nested conditions and escapes, against reading the
// same template file and writing its bytes, and against one plain read of a file of the output's
// size (the yardstick, paired per iteration: a page should cost a few such reads).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/paired.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"

namespace {

constexpr char kPage[] =
    "<html><head><title><TMPL_VAR title ESCAPE=HTML></title></head><body>\r\n"
    "<table>\r\n"
    "<TMPL_LOOP rows>\r\n"
    "<tr class=\"<TMPL_IF __ODD__>odd<TMPL_ELSE>even</TMPL_IF>\">\r\n"
    "  <td><TMPL_VAR __COUNTER__>/<TMPL_VAR __TOTAL__></td>\r\n"
    "  <td><TMPL_VAR student ESCAPE=HTML></td>\r\n"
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

void WriteFile(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The whole file, read as the engine reads a template.
std::string ReadFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) std::abort();
  std::string text;
  char buf[16384];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

// The whole file in one read of its size.
std::string PlainRead(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) std::abort();
  std::string text(static_cast<size_t>(st.st_size), '\0');
  if (::read(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  ::close(fd);
  return text;
}

tmpl::loop MakeRows();

// The page file and a file holding its rendered output, in a folder of their own removed at exit.
struct PageFile {
  PageFile() {
    char pattern[] = "/tmp/vbx_tmpl_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    dir = pattern;
    path = dir + "/page.tpl";
    WriteFile(path, std::string_view(kPage, sizeof kPage - 1));
    tmpl::html_template t(path);
    t["title"] << "Results & scores";
    t["rows"] = MakeRows();
    output_path = dir + "/output.html";
    WriteFile(output_path, t.process());
  }
  ~PageFile() { std::filesystem::remove_all(dir); }
  std::string dir;
  std::string path;
  std::string output_path;
};

const PageFile& Page() {
  static const PageFile page;
  return page;
}

tmpl::loop MakeRows() {
  tmpl::loop rows;
  for (int i = 0; i < 200; ++i) {
    tmpl::row r;
    r["student"] = "Student <" + std::to_string(i) + "> & friends";
    r["file"] = "unit 3/track'" + std::to_string(i) + ".mp3";
    r["score"] = 60 + i * 0.17;
    r["passed"] = i % 3 != 0;
    r["excellent"] = i % 5 == 0;
    r["retry"] = i % 2;
    rows.push_back(std::move(r));
  }
  return rows;
}

// A page as a handler renders it: its rows moved into the template, processed, and the
// template with its rows destroyed, against one plain read of a file of the output's size, in
// turns ("median_pair_ratio" is the figure of the goal). Building the rows is the handler's work
// and lies outside the measure.
void BM_RenderLoopPage(benchmark::State& state) {
  const std::string& path = Page().path;
  const std::string& output_path = Page().output_path;
  size_t bytes = 0, read_bytes = 0;
  tmpl::loop rows;
  bench::RunPaired(
      state,
      [&] {
        tmpl::html_template t(path);
        t["title"] << "Results & scores";
        t["rows"] = std::move(rows);
        const std::string& out = t.process();
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
      },
      [&] {
        const std::string text = PlainRead(output_path);
        read_bytes = text.size();
        benchmark::DoNotOptimize(text.data());
      },
      [&] { rows = MakeRows(); });
  if (bytes != read_bytes) state.SkipWithError("the read is not of the output's size");
  state.counters["output_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderLoopPage)->UseManualTime();

// The same with the rows copied into the template.
void BM_RenderLoopPageCopied(benchmark::State& state) {
  const std::string& path = Page().path;
  const tmpl::loop rows = MakeRows();
  for (auto _ : state) {
    tmpl::html_template t(path);
    t["title"] << "Results & scores";
    t["rows"] = rows;
    benchmark::DoNotOptimize(t.process().data());
  }
}
BENCHMARK(BM_RenderLoopPageCopied);

// The same without filling the variables: reading, checking and rewriting the text only.
void BM_ProcessLoopPage(benchmark::State& state) {
  tmpl::html_template t(Page().path);
  t["title"] << "Results & scores";
  t["rows"] = MakeRows();
  for (auto _ : state) benchmark::DoNotOptimize(t.process().data());
}
BENCHMARK(BM_ProcessLoopPage);

// The same for a page file that the thread has not processed lately: copies of the page in
// turn, more than the engine keeps compiled, so that each one is read, checked and compiled afresh.
void BM_ProcessLoopPageFirstTime(benchmark::State& state) {
  std::vector<std::string> paths;
  for (int i = 0; i < 17; ++i) {
    paths.push_back(Page().dir + "/copy" + std::to_string(i) + ".tpl");
    WriteFile(paths.back(), std::string_view(kPage, sizeof kPage - 1));
  }
  tmpl::html_template t(Page().path);
  t["title"] << "Results & scores";
  t["rows"] = MakeRows();
  size_t i = 0;
  for (auto _ : state) {
    t.template_path = paths[i++ % paths.size()];
    benchmark::DoNotOptimize(t.process().data());
  }
}
BENCHMARK(BM_ProcessLoopPageFirstTime);

void BM_ReadAndWriteFile(benchmark::State& state) {
  const std::string& path = Page().path;
  for (auto _ : state) {
    const std::string text = ReadFile(path);
    std::string out;
    out.append(text);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ReadAndWriteFile);

}  // namespace

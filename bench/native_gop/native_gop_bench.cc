// The lexicon store on Debian's CMU dictionary: opening it (one pass that indexes every record)
// against a bare sequential fread of the same file, and 10,000 look-ups against a
// std::unordered_map of the same words and values.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "nosqlite.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"

namespace {

const char kCmudict[] = "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict";

struct Lexicon {
  Lexicon() {
    path = *dir / "cmudict.db";
    const std::string tool = std::string(VBX_SOURCE_DIR) + "/sonalo/native/toolkit/tests/nosqlite_tool.py";
    if (vbx_fixtures::RunPython(tool, {"cmudict", path, kCmudict}) != 0) return;
    nosqlite* db = nosqlite_open(path.c_str(), 100000);
    if (!db) return;
    // Every 13th word of the dictionary, with its value, for the look-ups.
    FILE* f = std::fopen(kCmudict, "rb");
    char line[512];
    for (int n = 0; f && std::fgets(line, sizeof line, f) && words.size() < 10000; ++n) {
      std::string word(line, std::string(line).find(' '));
      if (n % 13 != 0 || word.find('(') != std::string::npos) continue;
      char value[4096];
      unsigned short len = sizeof value;
      if (nosqlite_get(db, word.data(), static_cast<unsigned char>(word.size()), value, &len) == 0) {
        map.emplace(word, std::string(value, len));
        words.push_back(word);
      }
    }
    if (f) std::fclose(f);
    nosqlite_close(db);
  }
  vbx_fixtures::TempDir* dir = new vbx_fixtures::TempDir("native_gop_bench");
  std::string path;
  std::vector<std::string> words;
  std::unordered_map<std::string, std::string> map;
};

const Lexicon& Lex() {
  static const Lexicon* lex = new Lexicon;
  return *lex;
}

void BM_NosqliteOpen(benchmark::State& state) {
  const std::string& path = Lex().path;
  for (auto _ : state) {
    nosqlite* db = nosqlite_open(path.c_str(), 100000);
    if (!db) state.SkipWithError("open failed");
    nosqlite_close(db);
  }
}
BENCHMARK(BM_NosqliteOpen)->Unit(benchmark::kMillisecond);

void BM_BareRead(benchmark::State& state) {
  const std::string& path = Lex().path;
  std::vector<char> buf(1 << 16);
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    size_t total = 0, n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) total += n;
    std::fclose(f);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_BareRead)->Unit(benchmark::kMillisecond);

void BM_NosqliteLookups(benchmark::State& state) {
  const Lexicon& lex = Lex();
  nosqlite* db = nosqlite_open(lex.path.c_str(), 100000);
  char value[4096];
  for (auto _ : state) {
    for (const std::string& w : lex.words) {
      unsigned short len = sizeof value;
      benchmark::DoNotOptimize(nosqlite_get(db, w.data(), static_cast<unsigned char>(w.size()), value, &len));
    }
  }
  nosqlite_close(db);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lex.words.size()));
}
BENCHMARK(BM_NosqliteLookups)->Unit(benchmark::kMillisecond);

void BM_MapLookups(benchmark::State& state) {
  const Lexicon& lex = Lex();
  char value[4096];
  for (auto _ : state) {
    for (const std::string& w : lex.words) {
      const std::string& v = lex.map.find(w)->second;
      v.copy(value, sizeof value);
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lex.words.size()));
}
BENCHMARK(BM_MapLookups)->Unit(benchmark::kMillisecond);

}  // namespace

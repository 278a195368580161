// Raw SQLite and file helpers to inspect what a runner left in its folder; they need no runner.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/fixtures/files.h"
#include "vbxclient/voxbee/runner/tests/folder_outside_gbk.h"

namespace runner_test {

namespace fs = std::filesystem;

// Rows of a statement as texts ("NULL" for SQL NULL).
inline std::vector<std::vector<std::string>> Rows(const std::string& db_path, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << db_path;
  sqlite3_busy_timeout(db, 5000);
  char* err = nullptr;
  sqlite3_exec(
      db, sql.c_str(),
      [](void* ctx, int n, char** texts, char**) {
        auto* out = static_cast<std::vector<std::vector<std::string>>*>(ctx);
        std::vector<std::string> row;
        for (int i = 0; i < n; ++i) row.push_back(texts[i] ? texts[i] : "NULL");
        out->push_back(std::move(row));
        return 0;
      },
      &rows, &err);
  EXPECT_EQ(err, nullptr) << sql << ": " << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
  return rows;
}

// A 16 kHz mono 16-bit WAV of a short tone.
inline void WriteWav(const fs::path& file, int samples = 8000) {
  std::ofstream out(file, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out << "RIFF";
  u32(36 + samples * 2);
  out << "WAVEfmt ";
  u32(16), u16(1), u16(1), u32(16000), u32(32000), u16(2), u16(16);
  out << "data";
  u32(samples * 2);
  for (int i = 0; i < samples; ++i) u16(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(i * 0.1))));
}

// Dates everything under root (and root) an hour back: what an earlier run of the client left.
inline void AgeTree(const fs::path& root) {
  const auto earlier = fs::file_time_type::clock::now() - std::chrono::hours(1);
  std::error_code ec;
  if (!fs::is_symlink(root, ec)) fs::last_write_time(root, earlier, ec);
  for (const auto& e : fs::recursive_directory_iterator(root, ec))
    if (!e.is_symlink(ec)) fs::last_write_time(e.path(), earlier, ec);
}

// Runs statements in one transaction.
inline void Exec(const std::string& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(db, ("BEGIN;" + sql + ";COMMIT;").c_str(), nullptr, nullptr, &err), SQLITE_OK)
      << sql << ": " << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
}

// A runtime folder of the test's own (XDG_RUNTIME_DIR), owner-only and with a short name for the
// socket paths: messages for the exam companion reach the test's stand-in, never the machine's.
class RuntimeFolder {
 public:
  RuntimeFolder() { setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1); }

 private:
  vbx_fixtures::TempDir dir_{"vbx_rt"};
};

}  // namespace runner_test

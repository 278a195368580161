// The key-value store against its byte layout (read and written by nosqlite_tool.py).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "nosqlite.h"
#include "testing/native_resources/decoder_resources.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"

namespace {

const std::string kTool = std::string(VBX_SOURCE_DIR) + "/sonalo/native/toolkit/tests/nosqlite_tool.py";

// The loop variable is unsigned so that bytes from 0x80 up give indexes 0 to 15. A negative char
// would index outside the digits.
std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) out += d[c >> 4], out += d[c & 15];
  return out;
}

// The records of the file as the tool reads them: "key=value" with "~" before erased ones.
std::vector<std::string> Dump(const std::string& path) {
  std::string out;
  vbx_fixtures::RunOptions options;
  options.output = &out;
  EXPECT_EQ(vbx_fixtures::RunPython(kTool, {"dump", path}, options), 0);
  std::vector<std::string> records;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // Picks one field out of a line of JSON without a parser. The two quotes, the colon and the
    // blank make up the 4 added to the name's length. The value ends at the next comma or brace,
    // which works because keys and values are printed in hex. The quotes around them are stripped
    // below.
    auto field = [&](const std::string& name) {
      const size_t at = line.find("\"" + name + "\": ");
      return line.substr(at + name.size() + 4, line.find_first_of(",}", at) - at - name.size() - 4);
    };
    const std::string key = field("key"), value = field("value");
    records.push_back((field("erased") == "true" ? "~" : "") + key.substr(1, key.size() - 2) + "=" +
                      value.substr(1, value.size() - 2));
  }
  return records;
}

std::string Record(const std::string& key, const std::string& value) {
  return Hex(key) + "=" + Hex(value);
}

// Opens the store for the life of the object. A temporary such as Store(path).Set(...) closes the
// file at the end of its statement. The open may fail, so tests check db before going on.
struct Store {
  explicit Store(const std::string& path, int nslot = 0) : db(nosqlite_open(path.c_str(), nslot)) {}
  ~Store() { nosqlite_close(db); }
  int Set(const std::string& k, const std::string& v) {
    // The length casts keep low bits alone. A key of 128 bytes still arrives as 128, but one of
    // 256 would arrive as 0.
    return nosqlite_set(db, k.data(), static_cast<unsigned char>(k.size()), v.data(),
                        static_cast<unsigned short>(v.size()));
  }
  int Del(const std::string& k) { return nosqlite_del(db, k.data(), static_cast<unsigned char>(k.size())); }
  // The value, or "<rc>" for a failed get.
  std::string Get(const std::string& k, unsigned short cap = 1024) {
    std::string buf(cap, '\0');
    unsigned short len = cap;
    const int rc = nosqlite_get(db, k.data(), static_cast<unsigned char>(k.size()), buf.data(), &len);
    // On -2 the length is unchanged and the buffer is full, so the whole buffer is the cut value.
    if (rc == -2) return "<-2:" + buf + ">";
    if (rc != 0) return "<" + std::to_string(rc) + ">";
    return buf.substr(0, len);
  }
  nosqlite* db;
};

std::string Opened(const std::string& path, std::string* messages = nullptr) {
  testing::internal::CaptureStderr();
  nosqlite* db = nosqlite_open(path.c_str(), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  if (messages) *messages = err;
  const bool ok = db != nullptr;
  // Also runs after a refused open, so nosqlite_close has to accept a null pointer.
  nosqlite_close(db);
  return ok ? "open" : "null";
}

TEST(Nosqlite, OpenRefusesWhatIsNoStore) {
  vbx_fixtures::TempDir dir;
  const std::string magic = NOSQLITE_MAGIC;
  // A record is one byte of key length, the key, two bytes of value length with the low byte
  // first, and the value: 1 + 3 + 2 + 5 = 11. The length is given explicitly because the zero byte
  // would otherwise end the string.
  const std::string good = magic + std::string("\x03key\x05\x00value", 11);
  // The cuts follow from the layout. The magic takes 12 bytes, so 14 bytes end after the first key
  // byte, 17 after one of the two length bytes, and 20 after two of the five value bytes. In the
  // last row 0x83 is key length 3 with the erase bit set; its short key is noticed at the value
  // length.
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"empty", "", "invalid nosqlite 0.1 db: "},
      {"short", "nosqlite 0", "invalid nosqlite 0.1 db: "},
      {"wrong magic", "nosqlite 0.2", "invalid nosqlite 0.1 db: "},
      {"cut in key", good.substr(0, 14), "failed to read key\n"},
      {"cut in value length", good.substr(0, 17), "failed to read vlen\n"},
      {"cut in value", good.substr(0, 20), "failed to read value\n"},
      {"cut erased", magic + std::string("\x83ke", 3), "failed to read erased vlen\n"},
  };
  for (const Case& c : cases) {
    const std::string path = dir / "store";
    // The stream is a temporary, so it is closed and flushed before the store is opened on the
    // next lines.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    std::string err;
    EXPECT_EQ(Opened(path, &err), "null") << c.name;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
  }
  std::ofstream(dir / "store", std::ios::binary | std::ios::trunc) << good;
  EXPECT_EQ(Opened(dir / "store"), "open");
  EXPECT_EQ(Store(dir / "store").Get("key"), "value");

  // A missing path is an error and makes nothing; create makes the empty store, once.
  std::string err;
  EXPECT_EQ(Opened(dir / "missing", &err), "null");
  EXPECT_NE(err.find("failed to open: " + dir / "missing"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  ASSERT_EQ(nosqlite_create((dir / "new").c_str()), 0);
  // The second create must fail rather than empty an existing store.
  EXPECT_EQ(nosqlite_create((dir / "new").c_str()), -1);
  EXPECT_EQ(vbx_fixtures::ReadFile(dir / "new"), magic);
  Store empty(dir / "new");
  ASSERT_NE(empty.db, nullptr);
  EXPECT_EQ(empty.Get("anything"), "<-1>");
}

TEST(Nosqlite, SetGetDeleteAndTheFileAfterwards) {
  vbx_fixtures::TempDir dir;
  const std::string path = dir / "store";
  ASSERT_EQ(nosqlite_create(path.c_str()), 0);
  {
    Store s(path, 1);  // one slot: every key in one chain
    ASSERT_NE(s.db, nullptr);
    EXPECT_TRUE(nosqlite_is_writable(s.db));
    EXPECT_EQ(s.Set("one", "first"), 0);
    EXPECT_EQ(s.Set("two", "0123456789"), 0);
    EXPECT_EQ(s.Set("three", ""), 0);
    // Setting a key again appends a record and marks the old one erased; the dump below shows
    // both.
    EXPECT_EQ(s.Set("one", "second"), 0);
    EXPECT_EQ(s.Get("one"), "second");
    EXPECT_EQ(s.Get("two", 4), "<-2:0123>");
    // A capacity equal to the value's length is enough.
    EXPECT_EQ(s.Get("two", 10), "0123456789");
    EXPECT_EQ(s.Get("three"), "");
    EXPECT_EQ(s.Get("four"), "<-1>");
    // The chain's head goes; the keys behind it stay readable.
    EXPECT_EQ(s.Del("two"), 0);
    EXPECT_EQ(s.Del("two"), -1);
    EXPECT_EQ(s.Get("two"), "<-1>");
    EXPECT_EQ(s.Get("three"), "");
    EXPECT_EQ(s.Get("one"), "second");
  }
  // The store was closed at the end of the block. The dump lists records in file order: erased
  // ones keep their place and bytes, and just their mark changes.
  EXPECT_EQ(Dump(path), (std::vector<std::string>{"~" + Record("one", "first"), "~" + Record("two", "0123456789"),
                                                   Record("three", ""), Record("one", "second")}));
  // Reopened with the default number of slots: the index is rebuilt from the file, so the count
  // used while writing does not matter, and erased records stay hidden.
  Store again(path);
  EXPECT_EQ(again.Get("one"), "second");
  EXPECT_EQ(again.Get("two"), "<-1>");
  EXPECT_EQ(again.Get("three"), "");

  // A store written from the layout alone reads the same.
  std::ofstream(dir / "list", std::ios::binary) << "alpha\tA\nbeta\tB B\nalpha\tA2\n";
  // The tool writes both alpha lines as live records, a state that nosqlite_set does not produce
  // because it erases the earlier one.
  ASSERT_EQ(vbx_fixtures::RunPython(kTool, {"build", dir / "built", dir / "list"}), 0);
  Store built(dir / "built");
  ASSERT_NE(built.db, nullptr);
  EXPECT_EQ(built.Get("alpha"), "A");  // the first of two live records
  EXPECT_EQ(built.Get("beta"), "B B");
}

// Image generator, Python tool and C store have to agree on the layout. The entries cover the
// longest key, an empty value, and a 300-byte value, whose length 0x012c needs both length bytes.
TEST(Nosqlite, TheGeneratorsStoresReadTheSame) {
  vbx_fixtures::TempDir dir;
  const std::vector<std::pair<std::string, std::string>> entries{
      {"cat", "k ae t"}, {"dog", "d ao g|d aa g"}, {std::string(127, 'k'), ""}, {"long", std::string(300, 'v')}};
  const std::string path = dir / "generated";
  ASSERT_TRUE(vbx_fixtures::WriteFile(path, native_resources::NosqliteImage(entries)));
  std::vector<std::string> records;
  for (const auto& [k, v] : entries) records.push_back(Record(k, v));
  EXPECT_EQ(Dump(path), records);
  Store s(path);
  ASSERT_NE(s.db, nullptr);
  // The key is shortened in the failure message, since one of them is 127 letters long.
  for (const auto& [k, v] : entries) EXPECT_EQ(s.Get(k, 1000), v) << k.substr(0, 8);
}

TEST(Nosqlite, KeysSharingSlotAndCheckHashStayApart) {
  // The check hash is c * 131 + byte over 32 bits: search seven-letter keys for two that share it.
  std::unordered_map<uint32_t, std::string> seen;
  std::string a, b;
  // A fixed start makes the key sequence, and so the pair found, the same on every run.
  uint64_t x = 1;
  while (b.empty()) {
    std::string key(7, 'a');
    for (char& ch : key) {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      // Takes the upper bits because the low bits of a generator that wraps at a power of two
      // repeat after short periods.
      ch = static_cast<char>('a' + (x >> 33) % 26);
    }
    uint32_t c = 0;
    for (unsigned char ch : key) c = c * 131 + ch;
    auto [it, fresh] = seen.emplace(c, key);
    // emplace keeps the first key seen for a hash, so a later one with the same hash is not
    // inserted. The comparison rules out the same key drawn twice, which would not be a collision.
    if (!fresh && it->second != key) a = it->second, b = key;
  }
  vbx_fixtures::TempDir dir;
  ASSERT_EQ(nosqlite_create((dir / "store").c_str()), 0);
  // With one slot both keys land in the same chain as well, so nothing but the key bytes can tell
  // them apart.
  Store s(dir / "store", 1);
  EXPECT_EQ(s.Set(a, "value of a"), 0);
  // Only a is stored. Trusting the check hash alone would return a's value here.
  EXPECT_EQ(s.Get(b), "<-1>") << a << " " << b;
  // Set erases earlier records of its key, so this would destroy a if the match stopped at the
  // hash.
  EXPECT_EQ(s.Set(b, "value of b"), 0);
  EXPECT_EQ(s.Get(a), "value of a");
  EXPECT_EQ(s.Get(b), "value of b");
  EXPECT_EQ(s.Del(a), 0);
  EXPECT_EQ(s.Get(b), "value of b");
  EXPECT_EQ(s.Get(a), "<-1>");
}

TEST(Nosqlite, KeyLengthsOutsideTheLayoutAreRefused) {
  vbx_fixtures::TempDir dir;
  ASSERT_EQ(nosqlite_create((dir / "store").c_str()), 0);
  {
    Store s(dir / "store");
    EXPECT_EQ(s.Set(std::string(127, 'k'), "longest"), 0);
    // The top bit of the length byte is the erase mark. A length of 128, 0x80, would read back as
    // an erased record with an empty key, which is why 127 is the limit.
    EXPECT_EQ(s.Set(std::string(128, 'k'), "too long"), -1);
    EXPECT_EQ(s.Set("", "empty"), -1);
    // Shows that the two refusals left no partial bytes. The reopen below walks the records from
    // the start and would stumble over them.
    EXPECT_EQ(s.Set("after", "still fine"), 0);
  }
  Store s(dir / "store");
  ASSERT_NE(s.db, nullptr);
  EXPECT_EQ(s.Get(std::string(127, 'k')), "longest");
  EXPECT_EQ(s.Get("after"), "still fine");
}

// Runs f in a child process and returns its exit status.
template <class F>
int InChild(F f) {
  // The child inherits unflushed output. If it closes or flushes a stream, as a freopen does, that
  // text would come out twice.
  fflush(nullptr);
  const pid_t pid = fork();
  // _exit skips exit handlers and the parent's objects copied into the child, among them the
  // temporary directory, which the parent still needs.
  if (pid == 0) _exit(f());
  int status = 0;
  waitpid(pid, &status, 0);
  // 100 stands for a child that did not exit by itself, for instance one killed by a signal. The
  // functions below return 0 to 5, so it cannot be mistaken for their results.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(Nosqlite, AWriteFailingMidwayLeavesAnOpenableStore) {
  vbx_fixtures::TempDir dir;
  const std::string path = dir / "store";
  ASSERT_EQ(nosqlite_create(path.c_str()), 0);
  ASSERT_EQ(Store(path).Set("kept", "value"), 0);
  const auto before = std::filesystem::file_size(path);
  // Runs in a child because the size limit holds for the whole process, and a lowered hard limit
  // cannot be raised again without privileges.
  const int status = InChild([&] {
    // The default action of this signal ends the process. Ignored, it lets the write fail with an
    // error that the store can handle.
    signal(SIGXFSZ, SIG_IGN);
    // Leaves room for 40 more bytes, so a record with a 1000-byte value breaks off in the middle.
    rlimit limit{before + 40, before + 40};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    Store s(path);
    if (s.Set("big", std::string(1000, 'x')) != -1) return 3;
    return s.Get("kept") == "value" ? 0 : 4;
  });
  EXPECT_EQ(status, 0);
  // The file is back at its old length. A partial record left at the end would make the next open
  // fail as damaged.
  EXPECT_EQ(std::filesystem::file_size(path), before);
  Store s(path);
  ASSERT_NE(s.db, nullptr);
  EXPECT_EQ(s.Get("kept"), "value");
  EXPECT_EQ(s.Get("big"), "<-1>");
}

TEST(Nosqlite, AReadOnlyFileOpensForReading) {
  vbx_fixtures::TempDir dir;
  const std::string path = dir / "store";
  ASSERT_EQ(nosqlite_create(path.c_str()), 0);
  ASSERT_EQ(Store(path).Set("word", "w er d"), 0);
  // The child may run as another user, who needs search permission on the directory to reach the
  // file.
  chmod(dir.path().c_str(), 0755);
  chmod(path.c_str(), 0444);
  testing::internal::CaptureStderr();  // the child writes to the captured stream it inherits
  // The exit status names the step that failed: 2 for the setup, 3 for opening or the writable
  // flag, 4 for reading, 5 for a write that was not refused. The group has to be given up before
  // the user, because afterwards the right to change it is gone.
  const int status = InChild([&] {
    // Root writes any file: the child gives up root first.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 2;
    if (!freopen("/dev/null", "w", stdout)) return 2;
    Store s(path);
    if (!s.db || nosqlite_is_writable(s.db)) return 3;
    if (s.Get("word") != "w er d") return 4;
    return s.Set("word", "x") == -1 && s.Del("word") == -1 ? 0 : 5;
  });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0);
  // One line each from Set and Del. Opening and reading a read-only store report nothing.
  EXPECT_EQ(err, "this db is readonly\nthis db is readonly\n");
  EXPECT_EQ(Store(path).Get("word"), "w er d");
}

}  // namespace

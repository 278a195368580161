// Resource archives against an independent python3 reader and writer of both forms, hostile
// archives, scrambled storage and item extraction that stays inside its folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "snl_mem.h"
#include "testing/native_resources/native_resources.h"
#include "wtk_rbin.h"
#include "wtk_util.h"

namespace {

using vbx_fixtures::ReadFile;
using vbx_fixtures::TempDir;
using vbx_fixtures::WriteFile;

// Runs rbin_tool.py under python3 and returns what it printed. args is taken by value so the
// interpreter and script path can go in front of the caller's list. A caller that leaves out
// status checks the output alone.
std::string Tool(std::vector<std::string> args, int* status = nullptr) {
  args.insert(args.begin(), {"/usr/bin/python3", std::string(VBX_SOURCE_DIR) + "/sonalo/native/toolkit/tests/rbin_tool.py"});
  return vbx_fixtures::ProgramOutput(args, status);
}

// Two lowercase hex digits for each byte, so "a=" gives "613d". The loop variable is unsigned
// because a negative char would index d out of bounds for bytes from 0x80 up.
std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) out += d[c >> 4], out += d[c & 15];
  return out;
}

// The scramble key as decimal text, since it reaches the python tool as a command line argument.
std::string Key() { return std::to_string(WTK_RBIN_SCRAMBLE); }

// Items with every byte value, an empty item and a nested name.
const std::vector<std::pair<std::string, std::string>>& Contents() {
  // Built once on first use and not deleted, so the returned reference stays valid for the whole
  // run.
  static const auto* items = [] {
    auto* v = new std::vector<std::pair<std::string, std::string>>;
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    v->emplace_back("./cfg", "a=1;\nb={c=2;};\n");
    // 512 bytes, each value twice, including zero bytes: code that took the data for a C string
    // would cut it at once.
    v->emplace_back("./model/hmm.bin", all + all);
    v->emplace_back("./empty.txt", "");
    // The one name here that ends in "r", which is what the second archive form goes by when it
    // scrambles data.
    v->emplace_back("./dict.ddr", "hello h ax l ow\n");
    return v;
  }();
  return *items;
}

// Turns the tool's "name, tab, hex, newline" lines into a map: "./cfg\t613d\n" gives "./cfg" ->
// "613d". Each line needs its tab and its closing newline. Order is lost, and a repeated name
// keeps the last value.
std::map<std::string, std::string> Listing(const std::string& out) {
  std::map<std::string, std::string> m;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t tab = out.find('\t', pos), nl = out.find('\n', pos);
    m[out.substr(pos, tab - pos)] = out.substr(tab + 1, nl - tab - 1);
    pos = nl + 1;
  }
  return m;
}

// Contents() in the same shape as Listing() returns, so both directions can be compared with one
// EXPECT_EQ.
std::map<std::string, std::string> Expected() {
  std::map<std::string, std::string> m;
  for (const auto& [n, d] : Contents()) m[n] = Hex(d);
  return m;
}

TEST(Rbin, WrittenByLibraryReadByPython) {
  TempDir dir("native_rbin");
  std::string list;
  for (const auto& [name, data] : Contents()) {
    // "./model/hmm.bin" needs src/model to exist before its file can be written.
    std::filesystem::create_directories(std::filesystem::path(dir / ("src/" + name)).parent_path());
    ASSERT_TRUE(WriteFile(dir / ("src/" + name), data));
    list += name + "\n";
  }
  WriteFile(dir / "list", list);
  wtk_rbin* rb = wtk_rbin_new();
  // The list gives the item names only. Their data is read in the next call, from the same names
  // below src.
  ASSERT_EQ(wtk_rbin_read_list(rb, (dir / "list").c_str()), 0);
  ASSERT_EQ(wtk_rbin_write(rb, (dir / "src").c_str(), (dir / "a.bin").c_str()), 0);
  wtk_rbin_delete(rb);
  // Starts at -1 so that a run which never sets it cannot pass for exit code 0.
  int status = -1;
  EXPECT_EQ(Listing(Tool({"read1", dir / "a.bin", Key()}, &status)), Expected());
  EXPECT_EQ(status, 0);
  // Names and data are stored scrambled: xxd finds neither in the file.
  std::string dump = vbx_fixtures::ProgramOutput({"xxd", "-p", "-c", "100000", dir / "a.bin"});
  // Without output from xxd the two "not found" checks below would pass and prove nothing.
  ASSERT_FALSE(dump.empty());
  // The dump is asked for in lines of 100000 bytes, far more than this archive holds, so no line
  // break can split a name and hide a match.
  EXPECT_EQ(dump.find(Hex("./model/hmm.bin")), std::string::npos);
  EXPECT_EQ(dump.find(Hex("hello h ax")), std::string::npos);
  // The count is decimal text filled up to ten bytes with zero bytes, here "4" for four items, and
  // is not scrambled. The explicit length 10 keeps the zeros, which would otherwise end the
  // string.
  EXPECT_NE(dump.find(Hex(std::string("4\0\0\0\0\0\0\0\0\0", 10))), std::string::npos);  // the count field
}

TEST(Rbin, WrittenByPythonReadByLibrary) {
  TempDir dir("native_rbin");
  for (const char* form : {"1", "2"}) {
    // The tool takes write1 or write2, the output path, the key and then one name=path pair for
    // each item.
    std::vector<std::string> args = {std::string("write") + form, dir / "p.bin", Key()};
    int i = 0;
    for (const auto& [name, data] : Contents()) {
      // Sources are f0 to f3 instead of the item names, so nested names need no folders. The
      // second form writes the same files again.
      std::string src = dir / ("f" + std::to_string(i++));
      WriteFile(src, data);
      args.push_back(name + "=" + src);
    }
    int status = -1;
    Tool(args, &status);
    ASSERT_EQ(status, 0);
    std::map<std::string, std::string> got;
    if (form[0] == '1') {
      wtk_rbin* rb = wtk_rbin_new();
      ASSERT_EQ(wtk_rbin_read(rb, (dir / "p.bin").c_str()), 0);
      for (wtk_queue_node* n = rb->items.first; n; n = n->next) {
        // The queue node sits inside the item, and wtk_data_of goes back from the node to the item
        // that holds it.
        auto* it = wtk_data_of(n, wtk_rbin_item, n);
        // Copied with explicit lengths because the data holds zero bytes, and copied at all
        // because got is compared after the archive is deleted.
        got[std::string(it->fn->data, it->fn->len)] = Hex(std::string(it->data->data, it->data->len));
      }
      wtk_rbin_delete(rb);
    } else {
      wtk_rbin2* rb = wtk_rbin2_new();
      ASSERT_EQ(wtk_rbin2_read(rb, (dir / "p.bin").c_str()), 0);
      for (wtk_queue_node* n = rb->items.first; n; n = n->next) {
        auto* it = wtk_data_of(n, wtk_rbin2_item, n);
        // Reading the second form brings in the index only. An item's data has to be loaded before
        // it->data is used.
        ASSERT_EQ(wtk_rbin2_item_load(rb, it), 0);
        got[std::string(it->fn->data, it->fn->len)] = Hex(std::string(it->data->data, it->len));
        // The flag must follow the last letter of the name: of the four items only "./dict.ddr" is
        // expected to have it set.
        EXPECT_EQ(it->scrambled, it->fn->data[it->fn->len - 1] == 'r');
      }
      wtk_rbin2_delete(rb);
    }
    EXPECT_EQ(got, Expected()) << form;
  }
}

TEST(Rbin2, WrittenByLibraryReadByPython) {
  TempDir dir("native_rbin");
  wtk_rbin2* rb = wtk_rbin2_new();
  for (const auto& [name, data] : Contents()) {
    // "./cfg" is passed as "cfg". The listing can match Expected(), whose names start with "./",
    // only if the writer puts the prefix back.
    std::string plain = name.substr(2);  // the writer adds "./"
    ASSERT_EQ(wtk_rbin2_add(rb, plain.data(), static_cast<int>(plain.size()), data.data(), static_cast<int>(data.size())), 0);
  }
  ASSERT_EQ(wtk_rbin2_write(rb, (dir / "b.bin").c_str()), 0);
  wtk_rbin2_delete(rb);
  EXPECT_EQ(Listing(Tool({"read2", dir / "b.bin", Key()})), Expected());
  // Only the data of names ending in "r" is scrambled.
  std::string raw = ReadFile(dir / "b.bin");
  // "./cfg" ends in "g", so its text is expected to be readable in the raw file, while that of
  // "./dict.ddr" is not.
  EXPECT_NE(raw.find("a=1;\nb={c=2;};"), std::string::npos);
  EXPECT_EQ(raw.find("hello h ax"), std::string::npos);
}

TEST(Rbin, HostileArchivesFailCleanly) {
  TempDir dir("native_rbin");
  // The first form as the cuts below count it: ten bytes of item count, then for each item a
  // ten-byte name length, the name, a ten-byte data length and the data. 10 + 10 + 5 + 4 therefore
  // keeps "./cfg" whole and stops four bytes into its data length.
  std::string good = native_resources::RbinImage({{"./cfg", "a=1;"}, {"./x", std::string(100, 'x')}});
  struct Case {
    const char* what;
    // A std::string, built with explicit lengths, because most length fields here contain zero
    // bytes. "1000000000" fills its field with no zero byte left at the end, and "1x" and "-1"
    // check that nothing but digits is accepted.
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"count only, items missing", good.substr(0, 10)},
      {"cut inside the data", good.substr(0, good.size() - 1)},
      {"cut inside a length field", good.substr(0, 10 + 10 + 5 + 4)},
      {"huge count", std::string("999999999\0", 10)},
      {"huge length", std::string("1\0\0\0\0\0\0\0\0\0", 10) + std::string("999999999\0", 10) + "abc"},
      {"ten digits", std::string("1000000000", 10)},
      {"not a number", std::string("1x\0\0\0\0\0\0\0\0", 10)},
      {"sign", std::string("-1\0\0\0\0\0\0\0\0", 10)},
  };
  // Every case goes through the file reader and the memory reader, each with a new archive object.
  // Deleting that object after the failed read is part of the test, as it may hold items read
  // before the failure.
  for (const Case& c : cases) {
    WriteFile(dir / "h.bin", c.bytes);
    wtk_rbin* rb = wtk_rbin_new();
    EXPECT_EQ(wtk_rbin_read(rb, (dir / "h.bin").c_str()), -1) << c.what;
    wtk_rbin_delete(rb);
    rb = wtk_rbin_new();
    EXPECT_EQ(wtk_rbin_read_data(rb, c.bytes.data(), static_cast<int>(c.bytes.size())), -1) << c.what;
    wtk_rbin_delete(rb);
  }
  wtk_rbin* rb = wtk_rbin_new();
  testing::internal::CaptureStdout();
  EXPECT_EQ(wtk_rbin_read(rb, (dir / "absent.bin").c_str()), -1);
  // The whole of stdout is compared, so a missing file must give this one message and nothing
  // more.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), (dir / "absent.bin") + " not exist.\n");
  wtk_rbin_delete(rb);

  // The second form uses four-byte binary numbers with the low byte first: ff ff ff 7f is a count
  // of 2147483647. The offset case keeps 15 good bytes and adds 11, so the file has 26 bytes while
  // the offset written is 240.
  std::string good2 = native_resources::Rbin2Image({{"./a", "xyz"}, {"./b", "12345"}});
  struct Case2 {
    const char* what;
    std::string bytes;
  } cases2[] = {
      {"cut index", good2.substr(0, 10)},
      {"huge count", std::string("\xff\xff\xff\x7f", 4)},
      {"huge name", std::string("\x01\0\0\0\xff\xff\xff\x0f", 8) + "abc"},
      {"offset past the end", native_resources::Rbin2Image({{"./a", "xyz"}}).substr(0, 4 + 4 + 3 + 4) +
                                  std::string("\xf0\0\0\0\x03\0\0\0xyz", 11)},
      {"length past the end", good2.substr(0, good2.size() - 2)},
  };
  for (const Case2& c : cases2) {
    WriteFile(dir / "h2.bin", c.bytes);
    wtk_rbin2* r2 = wtk_rbin2_new();
    // The read itself must fail. Offsets and lengths are checked against the file along with the
    // index, before any item is loaded.
    EXPECT_EQ(wtk_rbin2_read(r2, (dir / "h2.bin").c_str()), -1) << c.what;
    wtk_rbin2_delete(r2);
  }
}

TEST(Rbin, ExtractionStaysInsideTheFolder) {
  TempDir dir("native_rbin");
  struct Case {
    std::string name;
    // Whether extraction should accept the name. "a/.." is refused although it would not climb
    // above the folder, and so are absolute and empty names.
    bool ok;
  } cases[] = {{"./a/b.txt", true}, {"plain", true}, {"../x", false}, {"./a/../../x", false},
               {"/tmp/x", false},   {"a/..", false},  {"", false}};
  for (const Case& c : cases) {
    // Clears what the case before left, so an old file can neither satisfy nor spoil the checks
    // below. It also means that extraction has to create the out folder itself.
    std::filesystem::remove_all(dir / "out");
    std::filesystem::remove_all(dir / "x");
    // The good item comes first, to show that a refused name does not undo what was already
    // written.
    WriteFile(dir / "e.bin", native_resources::RbinImage({{"./first", "1"}, {c.name, "payload"}}));
    wtk_rbin* rb = wtk_rbin_new();
    // Reading accepts each of these names. The check on them belongs to extraction.
    ASSERT_EQ(wtk_rbin_read(rb, (dir / "e.bin").c_str()), 0) << c.name;
    testing::internal::CaptureStdout();
    int ret = wtk_rbin_extract(rb, (dir / "out").c_str());
    std::string out = testing::internal::GetCapturedStdout();
    wtk_rbin_delete(rb);
    EXPECT_EQ(ret, c.ok ? 0 : -1) << c.name;
    EXPECT_EQ(ReadFile(dir / "out/first"), "1");
    if (c.ok) {
      EXPECT_EQ(ReadFile(dir / ("out/" + c.name)), "payload");
    } else {
      EXPECT_EQ(out, "write " + c.name + " failed.\n");
      // "../x" and "./a/../../x" would both land here, one level above out.
      EXPECT_FALSE(std::filesystem::exists(dir / "x")) << c.name;
    }
  }
  // Nothing was written next to the folder.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_TRUE(e.path().filename() == "out" || e.path().filename() == "e.bin") << e.path();
  wtk_rbin* empty = wtk_rbin_new();
  // Extracting an archive without items is an error, not an empty success.
  EXPECT_EQ(wtk_rbin_extract(empty, (dir / "out").c_str()), -1);
  wtk_rbin_delete(empty);
}

// Reader callback that appends the source to the string in target. wtk_source_get returns an int,
// so byte 0xff arrives as 255 and stays distinct from the negative end value.
int ReadAll(void* target, wtk_source* s) {
  auto* out = static_cast<std::string*>(target);
  for (int c; (c = wtk_source_get(s)) >= 0;) out->push_back(static_cast<char>(c));
  return 0;
}

// Callback of a shared entry: it takes its content from obj, the entry's own object, and so leaves
// the read function unused.
int Replace(void* target, void* obj, wtk_source_read_f) {
  *static_cast<std::string*>(target) = static_cast<const char*>(obj);
  return 0;
}

TEST(Rbin, NeighboursAndSharedEntries) {
  TempDir dir("native_rbin");
  WriteFile(dir / "own.bin", native_resources::RbinImage({{"./cfg", "own"}, {"./both", "own"}}));
  WriteFile(dir / "common.bin", native_resources::RbinImage({{"./common", "common"}, {"./both", "common"}}));
  wtk_rbin* own = wtk_rbin_new();
  wtk_rbin* common = wtk_rbin_new();
  ASSERT_EQ(wtk_rbin_read(own, (dir / "own.bin").c_str()), 0);
  ASSERT_EQ(wtk_rbin_read(common, (dir / "common.bin").c_str()), 0);
  // A lookup tries the archive it starts from and then its neighbours. "./both" exists in each, so
  // the answer depends on the start: "own" from own, "common" from common. The link is set on both
  // sides because common has to find "./cfg" through right.
  own->left = common;
  common->right = own;
  struct Case {
    wtk_rbin* rb;
    const char* name;
    const char* want;  // nullptr: not found
  } cases[] = {{own, "./cfg", "own"}, {own, "./common", "common"}, {own, "./both", "own"},
               {own, "./none", nullptr}, {common, "./cfg", "own"}, {common, "./both", "common"}};
  for (const Case& c : cases) {
    std::string got;
    int ret = wtk_rbin_load_file(c.rb, &got, ReadAll, c.name);
    EXPECT_EQ(ret, c.want ? 0 : -1) << c.name;
    if (c.want) {
      EXPECT_EQ(got, c.want) << c.name;
    }
  }
  // A shared entry is used only when its mask shares a bit with the reader's.
  wtk_str_hash* share = wtk_str_hash_new(7);
  // The entry lives on the stack and the hash is given its address, so it must outlive every
  // lookup. The const_cast only fits the field's type, since Replace just reads the text.
  wtk_rbin_share_entry entry = {const_cast<char*>("shared"), 0x4, Replace};
  wtk_str_hash_add(share, "./cfg", 5, &entry);
  own->share = share;
  // The entry's mask is 0x4. 0x6 & 0x4 is 4, so the entry is used; 0x1 & 0x4 is 0, so the
  // archive's own item is read, as it is for a mask of 0.
  for (unsigned mask : {0x4u, 0x6u, 0x1u, 0u}) {
    own->mask = mask;
    std::string got;
    EXPECT_EQ(wtk_rbin_load_file(own, &got, ReadAll, "./cfg"), 0);
    EXPECT_EQ(got, (mask & 0x4) ? "shared" : "own") << mask;
  }
  wtk_str_hash_delete(share);
  wtk_rbin_delete(own);
  wtk_rbin_delete(common);
}

TEST(Rbin2, LoaderAndItemSource) {
  TempDir dir("native_rbin");
  WriteFile(dir / "b.bin", native_resources::Rbin2Image({{"./list", "'a b' c\\101 \\x"}, {"./t.ddr", "zz"}}));
  wtk_rbin2* rb = wtk_rbin2_new();
  ASSERT_EQ(wtk_rbin2_read(rb, (dir / "b.bin").c_str()), 0);
  std::vector<std::string> tokens;
  auto read_tokens = [](void* target, wtk_source* s) {
    auto* out = static_cast<std::vector<std::string>*>(target);
    wtk_strbuf* b = wtk_strbuf_new(16, 1);
    while (wtk_source_read_string(s, b) == 0) out->emplace_back(b->data, b->pos);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda must return an
    // int.
    EXPECT_NE(s->get_data, nullptr);
    wtk_strbuf_delete(b);
    return 0;
  };
  ASSERT_EQ(wtk_rbin2_load_file(rb, &tokens, read_tokens, "./list"), 0);
  // \101 is octal for 65, the letter A, so c\101 becomes "cA". \x is no octal escape and stays as
  // its two characters.
  EXPECT_EQ(tokens, (std::vector<std::string>{"a b", "cA", "\\x"}));
  EXPECT_EQ(wtk_rbin2_find(rb, "./list", 6)->data, nullptr);  // released again
  testing::internal::CaptureStdout();
  EXPECT_EQ(wtk_rbin2_load_file(rb, &tokens, read_tokens, "./none"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[./none] not found\n");
  // Unlike the find above, get returns the item with its data loaded and already unscrambled.
  wtk_rbin2_item* t = wtk_rbin2_get(rb, "./t.ddr", 7);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::string(t->data->data, t->len), "zz");
  wtk_rbin2_delete(rb);
}

// Bytes of a source up to its end, by single gets or by blocks of step bytes.
std::string Drain(wtk_source* s, int step) {
  std::string out;
  if (step == 0) {
    for (int c = s->get(s->data); c >= 0; c = s->get(s->data)) out += static_cast<char>(c);
    return out;
  }
  std::string block(static_cast<size_t>(step), '\0');
  while (s->read_buf(s->data, block.data(), step) == step) out += block;
  // A block that cannot be filled must leave its bytes unread, for they are fetched singly here.
  // With 12544 bytes and step 5000, two blocks give 10000 and this loop the other 2544.
  for (int c = s->get(s->data); c >= 0; c = s->get(s->data)) out += static_cast<char>(c);
  return out;
}

std::vector<std::string> Tokens(wtk_source* s) {
  std::vector<std::string> out;
  wtk_strbuf* b = wtk_strbuf_new(16, 1);
  while (wtk_source_read_string(s, b) == 0) out.emplace_back(b->data, b->pos);
  wtk_strbuf_delete(b);
  return out;
}

// The file-backed source reads every item as the memory source does, across buffer refills and
// scrambled or not, and reads without allocating; a file cut after its index fails the read
// where the bytes end.
TEST(Rbin2, FileSourceGivesTheMemorySourceItems) {
  TempDir dir("native_rbin");
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  std::string big;
  while (big.size() < 3 * 4096 + 17) big += all;
  native_resources::Items items = {{"./big.bin", big},   {"./big.ddr", big}, {"./empty", ""},
                                   {"./list", "'a b' c\\101\tnext\n"}, {"./one.r", "x"}, {"./page", all.substr(0, 4096)}};
  WriteFile(dir / "b.bin", native_resources::Rbin2Image(items));
  wtk_rbin2* rb = wtk_rbin2_new();
  ASSERT_EQ(wtk_rbin2_read(rb, (dir / "b.bin").c_str()), 0);
  for (const auto& [name, data] : items) {
    SCOPED_TRACE(name);
    wtk_rbin2_item* it = wtk_rbin2_find(rb, name.data(), static_cast<int>(name.size()));
    ASSERT_NE(it, nullptr);
    // Single gets, then blocks below, equal to and above the 4096 bytes that the source buffers.
    for (int step : {0, 1, 1000, 4096, 5000}) {
      wtk_source file;
      ASSERT_EQ(wtk_source_init_rbin2_file_item(&file, rb, it), 0);
      // The strings in Drain grow while this is on, so it covers the toolkit's own allocator and
      // not operator new.
      snl_mem_fail_thread_alloc(0);  // any allocation from here on fails
      std::string got = Drain(&file, step);
      // Passing -1 switches the failures off again, and the result is 0 if no allocation was tried
      // in between.
      EXPECT_EQ(snl_mem_fail_thread_alloc(-1), 0) << "no allocation while reading, step " << step;
      wtk_source_clean_rbin2_item(&file);
      EXPECT_EQ(got, data) << "step " << step;
    }
    // The memory source needs the item loaded. The file source worked above without that.
    ASSERT_EQ(wtk_rbin2_item_load(rb, it), 0);
    wtk_source mem, file;
    ASSERT_EQ(wtk_source_init_rbin2_item(&mem, it), 0);
    ASSERT_EQ(wtk_source_init_rbin2_file_item(&file, rb, it), 0);
    EXPECT_EQ(Drain(&mem, 0), data);
    wtk_source_clean_rbin2_item(&mem);
    // Drain used the first memory source up, so the token check needs a new one.
    ASSERT_EQ(wtk_source_init_rbin2_item(&mem, it), 0);
    if (name == "./list") {
      const std::vector<std::string> want = {"a b", "cA", "next"};
      EXPECT_EQ(Tokens(&file), want);
      EXPECT_EQ(Tokens(&mem), want);
    }
    wtk_source_clean_rbin2_item(&mem);
    wtk_source_clean_rbin2_item(&file);
    // Released only after the sources are cleaned, since mem reads from the item's data.
    wtk_rbin2_item_release(it);
  }
  // Cut inside the first big item after the index was read.
  wtk_rbin2_item* it = wtk_rbin2_find(rb, "./big.bin", 9);
  // The archive is open and its index read, so only the data is cut. 5000 bytes leave the first
  // 4096-byte block whole and 904 bytes of the second.
  std::filesystem::resize_file(dir / "b.bin", static_cast<uintmax_t>(it->pos) + 5000);
  wtk_source file;
  ASSERT_EQ(wtk_source_init_rbin2_file_item(&file, rb, it), 0);
  snl_mem_fail_thread_alloc(0);
  EXPECT_EQ(Drain(&file, 0), big.substr(0, 4096));  // the second refill runs past the end
  char block[8];
  // The error stays: after the failed refill a block read fails as well, and the 904 bytes that do
  // exist are not handed out.
  EXPECT_EQ(file.read_buf(file.data, block, 8), -1);
  EXPECT_EQ(snl_mem_fail_thread_alloc(-1), 0);
  wtk_source_clean_rbin2_item(&file);
  EXPECT_EQ(wtk_rbin2_item_load(rb, it), -1);
  wtk_rbin2_delete(rb);
  wtk_source none;
  EXPECT_EQ(wtk_source_init_rbin2_file_item(&none, nullptr, nullptr), -1);
}

}  // namespace

// The libraries no first paint needs: the client and its web-process extension start without
// them, and each is loaded at the first call of one of its functions, which goes through.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <lame/lame.h>
#include <mad.h>
#include <magic.h>
#include <minizip/unzip.h>
#include <muParser.h>
#include <openssl/evp.h>
#include <portaudio.h>
#include <samplerate.h>
#include <sndfile.h>
#include <taglib/mpegfile.h>
#include <uuid/uuid.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <sstream>
#include <thread>
#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "platform/on_demand/on_demand.h"

// GL's headers bring Xlib's macros, which clash with the test's.
extern "C" const unsigned char* glGetString(unsigned int name);
constexpr unsigned int kGlVersion = 0x1F02;

namespace {

bool Loaded(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

// Run first, in a process that has loaded none of them yet.
TEST(StartupLibrariesTest, TheExtensionLoadsWithoutThem) {
  ASSERT_FALSE(on_demand::Libraries().empty());
  for (on_demand::Library* library : on_demand::Libraries())
    ASSERT_FALSE(Loaded(library->soname)) << library->soname << " is linked into the test";
  void* extension = dlopen(VBX_RENDERER_EXTENSION, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(extension, nullptr) << dlerror();
  for (on_demand::Library* library : on_demand::Libraries())
    EXPECT_FALSE(Loaded(library->soname)) << library->soname;
}

// The dynamic loader's own list of what the client's start loads.
TEST(StartupLibrariesTest, TheClientLoadsWithoutThem) {
  const std::string command = "LD_TRACE_LOADED_OBJECTS=1 '" VBXCLIENT_EXE "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string listed;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;) listed.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0) << listed;
  ASSERT_NE(listed.find("libwebkit2gtk-4.1.so.0"), std::string::npos) << listed;
  for (on_demand::Library* library : on_demand::Libraries())
    EXPECT_EQ(listed.find(std::string(library->soname) + " "), std::string::npos) << library->soname;
}

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The process and its descendants (the web and network processes).
std::vector<pid_t> ProcessTree(pid_t root) {
  std::vector<pid_t> tree{root};
  for (size_t i = 0; i < tree.size(); ++i) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string stat = ReadText(entry.path() / "stat");
      const size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      char state = 0;
      pid_t parent = 0;
      rest >> state >> parent;
      if (parent == tree[i]) tree.push_back(std::stoi(name));
    }
  }
  return tree;
}

// A program folder as installed, whose start page reports its first paint, with a downloaded unit
// (so the start has the service asked which units changed; its address is a closed loopback port).
class FirstPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    namespace fs = std::filesystem;
    fs::remove_all(root_);
    fs::create_directories(app_ / "renderer");
    fs::create_directories(app_ / "web");
    fs::create_directories(app_ / "unit_zip_dl" / "3" / "77");
    std::ofstream(app_ / "unit_zip_dl" / "3" / "77" / "__vbx__") << "";
    fs::create_directories(root_ / "config" / "VbxTest");
    // The runtime folder short enough for the window endpoints: one below the build folder may
    // not be, and the client would make its own under /tmp, which its kill leaves behind.
    char runtime[] = "/tmp/vbx_first_paint_XXXXXX";
    ASSERT_NE(mkdtemp(runtime), nullptr);
    runtime_ = runtime;
    std::error_code linked;
    fs::create_hard_link(VBXCLIENT_EXE, app_ / "vbxclient", linked);
    if (linked) fs::copy_file(VBXCLIENT_EXE, app_ / "vbxclient");
    fs::create_directory_symlink(fs::path(VBX_RENDERER_EXTENSION).parent_path(), app_ / "renderer" / "extension");
    std::ofstream(app_ / "web" / "index.html")
        << "<!doctype html><title>start</title><p>start page</p><script>"
           "requestAnimationFrame(function() { setTimeout(function() { console.log('first-paint: 1'); }, 0); });"
           "</script>";
    std::ofstream(root_ / "config" / "VbxTest" / "settings.conf")
        << "ServerUrl=http://127.0.0.1:9/\nApiUrl=http://127.0.0.1:9/\n";
  }
  void TearDown() override {
    if (client_ > 0) {
      kill(-client_, SIGKILL);
      waitpid(client_, nullptr, 0);
      for (int i = 0; i < 500 && kill(-client_, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    if (!runtime_.empty()) std::filesystem::remove_all(runtime_, ec);
  }

  // Starts the client; false when its page reported no first paint within a minute.
  bool StartUntilFirstPaint() {
    client_ = fork();
    if (client_ == 0) {
      setpgid(0, 0);
      for (auto [name, sub] :
           {std::pair{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"}})
        setenv(name, (root_ / sub).c_str(), 1);
      setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
      unsetenv("VBX_APP_DIR");
      if (chdir(root_.c_str()) != 0 || !freopen((root_ / "output.txt").c_str(), "w", stdout) ||
          !freopen((root_ / "output.txt").c_str(), "a", stderr))
        _exit(127);
      const std::string exe = (app_ / "vbxclient").string();
      execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (client_ < 0) return false;
    setpgid(client_, client_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (ReadText(app_ / "console.log").find("first-paint: ") != std::string::npos) return true;
      if (waitpid(client_, nullptr, WNOHANG) == client_) {
        client_ = 0;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  std::filesystem::path root_ = std::filesystem::current_path() / ("startup_first_paint." + std::to_string(getpid()));
  std::filesystem::path app_ = root_ / "app";
  std::filesystem::path runtime_;
  pid_t client_ = 0;
};

// What the client's processes have mapped when its first page has painted: none of the libraries
// loaded at first use, libcurl's TLS library neither, although the start has the units refreshed.
TEST_F(FirstPaint, NoneOfThemIsLoadedBeforeIt) {
  ASSERT_TRUE(StartUntilFirstPaint()) << ReadText(root_ / "output.txt");
  std::vector<std::string> sonames{"libssl.so.3"};
  for (on_demand::Library* library : on_demand::Libraries()) sonames.push_back(library->soname);
  const std::vector<pid_t> tree = ProcessTree(client_);
  EXPECT_GE(tree.size(), 2u) << "no web process";
  for (pid_t pid : tree) {
    const std::string maps = ReadText("/proc/" + std::to_string(pid) + "/maps");
    const std::string name = ReadText("/proc/" + std::to_string(pid) + "/comm");
    for (const std::string& soname : sonames) EXPECT_EQ(maps.find("/" + soname), std::string::npos) << soname << " in " << name;
  }
}

// The network process has loaded nothing for a proxy of the system's or for GSettings when the first
// page has painted: the layer gives WebKit its own proxy, so GIO's default proxy resolver (libproxy,
// GNOME's settings) and the dconf backend it would read them through are never asked.
TEST_F(FirstPaint, TheNetworkProcessLoadsNoSystemProxyOrSettings) {
  ASSERT_TRUE(StartUntilFirstPaint()) << ReadText(root_ / "output.txt");
  bool network = false;
  for (pid_t pid : ProcessTree(client_)) {
    if (ReadText("/proc/" + std::to_string(pid) + "/comm").rfind("WebKitNetwork", 0) != 0) continue;
    network = true;
    const std::string maps = ReadText("/proc/" + std::to_string(pid) + "/maps");
    for (const char* file : {"/libproxy.so", "/libgiolibproxy.so", "/libgiognomeproxy.so", "/libdconfsettings.so",
                             "/dconf/user", "/gschemas.compiled"})
      EXPECT_EQ(maps.find(file), std::string::npos) << file << " in the network process";
  }
  EXPECT_TRUE(network) << "no network process";
}

// Every function of every table is in the library as installed.
TEST(StartupLibrariesTest, EveryTableBinds) {
  for (on_demand::Library* library : on_demand::Libraries()) {
    EXPECT_TRUE(on_demand::Load(*library)) << library->soname << ": " << library->error;
    EXPECT_TRUE(Loaded(library->soname)) << library->soname;
  }
}

struct Call {
  const char* soname;
  std::function<void()> call;
};

// One library's calls each, with the answers only the library itself gives.
TEST(StartupLibrariesTest, EachLibrarysCallsGoThrough) {
  const std::filesystem::path folder = std::filesystem::current_path() / "startup_libraries";
  std::filesystem::create_directories(folder);
  const std::string wav = (folder / "tone.wav").string();
  const std::vector<Call> calls = {
      {"libcrypto.so.3",
       [] {
         unsigned char digest[EVP_MAX_MD_SIZE];
         unsigned int size = 0;
         EVP_MD_CTX* context = EVP_MD_CTX_new();
         ASSERT_NE(context, nullptr);
         EXPECT_EQ(EVP_DigestInit_ex(context, EVP_md5(), nullptr), 1);
         EXPECT_EQ(EVP_DigestUpdate(context, "abc", 3), 1);
         EXPECT_EQ(EVP_DigestFinal_ex(context, digest, &size), 1);
         EVP_MD_CTX_free(context);
         ASSERT_EQ(size, 16u);
         EXPECT_EQ(digest[0], 0x90);
         EXPECT_EQ(digest[15], 0x72);
       }},
      {"libsndfile.so.1",
       [&] {
         SF_INFO info{};
         info.samplerate = 16000;
         info.channels = 1;
         info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
         SNDFILE* out = sf_open(wav.c_str(), SFM_WRITE, &info);
         ASSERT_NE(out, nullptr);
         const float samples[4] = {0.0f, 0.5f, -0.5f, 0.25f};
         EXPECT_EQ(sf_writef_float(out, samples, 4), 4);
         EXPECT_EQ(sf_close(out), 0);
         SF_INFO read_info{};
         SNDFILE* in = sf_open(wav.c_str(), SFM_READ, &read_info);
         ASSERT_NE(in, nullptr);
         EXPECT_EQ(read_info.frames, 4);
         EXPECT_EQ(read_info.samplerate, 16000);
         float back[4] = {};
         EXPECT_EQ(sf_readf_float(in, back, 4), 4);
         EXPECT_FLOAT_EQ(back[1], 0.5f);
         EXPECT_FLOAT_EQ(back[3], 0.25f);
         sf_close(in);
       }},
      {"libsamplerate.so.0",
       [] {
         EXPECT_EQ(src_is_valid_ratio(2.0), 1);
         EXPECT_EQ(src_is_valid_ratio(1000.0), 0);
         EXPECT_NE(src_strerror(0), nullptr);
       }},
      {"libportaudio.so.2", [] { EXPECT_STREQ(Pa_GetErrorText(paNoError), "Success"); }},
      {"libjack.so.0",
       [] {
         jack_set_error_function(+[](const char*) {});
         jack_set_info_function(+[](const char*) {});
       }},
      {"libmp3lame.so.0",
       [] {
         lame_global_flags* lame = lame_init();
         ASSERT_NE(lame, nullptr);
         EXPECT_EQ(lame_set_in_samplerate(lame, 16000), 0);
         EXPECT_EQ(lame_set_num_channels(lame, 1), 0);
         EXPECT_EQ(lame_init_params(lame), 0);
         std::vector<unsigned char> mp3(8192);
         std::vector<short> pcm(1152, 1000);
         EXPECT_GE(lame_encode_buffer(lame, pcm.data(), nullptr, int(pcm.size()), mp3.data(), int(mp3.size())), 0);
         EXPECT_GT(lame_encode_flush(lame, mp3.data(), int(mp3.size())), 0);
         lame_close(lame);
       }},
      {"libmad.so.0",
       [] {
         mad_stream stream;
         mad_stream_init(&stream);
         EXPECT_EQ(stream.error, MAD_ERROR_NONE);
         mad_stream_finish(&stream);
       }},
      {"libmagic.so.1",
       [] {
         magic_t magic = magic_open(MAGIC_NONE);
         ASSERT_NE(magic, nullptr);
         EXPECT_EQ(magic_error(magic), nullptr);
         magic_close(magic);
       }},
      {"libuuid.so.1",
       [] {
         uuid_t id;
         uuid_generate_random(id);
         char text[37];
         uuid_unparse_lower(id, text);
         EXPECT_EQ(std::string(text).size(), 36u);
         EXPECT_EQ(text[14], '4');
       }},
      {"libpugixml.so.1",
       [] {
         pugi::xml_document document;
         const char xml[] = "<unit n=\"7\"><title>Lesson</title></unit>";
         ASSERT_TRUE(document.load_buffer(xml, sizeof(xml) - 1));
         EXPECT_STREQ(document.child("unit").child("title").child_value(), "Lesson");
         EXPECT_EQ(document.child("unit").attribute("n").as_int(), 7);
       }},
      {"libtag.so.1",
       [&] {
         TagLib::MPEG::File file((folder / "absent.mp3").c_str(), true, TagLib::AudioProperties::Average);
         EXPECT_FALSE(file.isValid());
       }},
      {"libmuparser.so.2",
       [] {
         std::unique_ptr<mu::ParserBase> parser = std::make_unique<mu::Parser>();
         double x = 1.5;
         parser->DefineVar("x", &x);
         parser->SetExpr("x * 2 + 1");
         EXPECT_EQ(parser->Eval(), 4.0);
       }},
      {"libminizip.so.1", [&] { EXPECT_EQ(unzOpen(wav.c_str()), nullptr); }},
      {"libOpenGL.so.0", [] { EXPECT_EQ(glGetString(kGlVersion), nullptr) << "no context is current"; }},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.soname);
    call.call();
    EXPECT_TRUE(Loaded(call.soname));
  }
  std::filesystem::remove_all(folder);
}

size_t Append(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// libcurl's variadic options each reach it with their type (a file's address, so nothing
// listens); its set-up ran at the load.
TEST(StartupLibrariesTest, CurlTakesEveryArgumentType) {
  const std::filesystem::path file = std::filesystem::current_path() / "startup_libraries_curl.txt";
  std::ofstream(file) << "abcdefgh";
  curl_slist* headers = curl_slist_append(nullptr, "X-Tag: seven");
  ASSERT_NE(headers, nullptr);
  EXPECT_TRUE(Loaded("libcurl.so.4"));
  CURL* handle = curl_easy_init();
  ASSERT_NE(handle, nullptr);
  // The address escapes every byte of the path but the unreserved ones and "/" (a blank, UTF-8).
  std::string url = "file://";
  for (const unsigned char c : file.string()) {
    if (std::isalnum(c) || std::strchr("/-._~", c) != nullptr) {
      url.push_back(static_cast<char>(c));
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      url += escaped;
    }
  }
  std::string body;
  EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_URL, url.c_str()), CURLE_OK);                // pointer
  EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers), CURLE_OK);             // list
  EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, curl_off_t{3}), CURLE_OK);  // off_t
  EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Append), CURLE_OK);          // function
  EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_NOBODY, 0L), CURLE_OK);                      // long
  EXPECT_EQ(curl_easy_perform(handle), CURLE_OK);
  EXPECT_EQ(body, "defgh");
  curl_off_t size = 0;
  EXPECT_EQ(curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &size), CURLE_OK);
  EXPECT_EQ(size, 5);

  EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_NOBODY, 1L), CURLE_OK);
  body.clear();
  EXPECT_EQ(curl_easy_perform(handle), CURLE_OK);
  EXPECT_EQ(body, "") << "the long reached libcurl";
  curl_easy_reset(handle);
  EXPECT_EQ(curl_easy_perform(handle), CURLE_URL_MALFORMAT) << "the reset reached libcurl";
  EXPECT_STRNE(curl_easy_strerror(CURLE_URL_MALFORMAT), curl_easy_strerror(CURLE_OK));
  curl_easy_cleanup(handle);
  curl_slist_free_all(headers);
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info, nullptr);
  EXPECT_NE(info->version, nullptr);
  std::filesystem::remove(file);
}

}  // namespace

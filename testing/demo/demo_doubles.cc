// Every double the client needs for the demo road, in one program on loopback: the school
// service with the demo fixture, the object store with the demo account's bucket, both cloud
// engines (trelv with its server list, configuration file and log server; sonalo with its log
// server and HTTP-DNS). It also writes what the program folder and the capture device need:
// the local engine's model, the voice the test capture device plays and the sample unit
// package the demo task downloads, and the demo site's settings "demo_site.js" (the demo account,
// with --auto the road walked by itself), which the sample pages read from the application folder
// and which goes again when the doubles stop: only against the doubles do they log in by themselves.
//   vbx_demo_doubles --app DIR --state DIR [--auto]
// Writes DIR(state)/doubles.env ("NAME=value" lines, the addresses) once every double listens;
// on SIGINT or SIGTERM stops them and writes what they received into the state folder:
// requests.log (the school service's requests), objects/<bucket>/<key> (the stored objects),
// evaluations.log (the cloud evaluations) and problems.log (what the client sent wrong).
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/path/path.h"
#include "platform/whole_file/whole_file.h"
#include "testing/alsa_devices/alsa_devices.h"
#include "testing/demo/demo_unit.h"
#include "testing/fixtures/files.h"
#include "testing/object_store/object_store.h"
#include "testing/school_service/school_service.h"
#include "testing/sonalo_cloud/sonalo_cloud.h"
#include "testing/trelv_cloud/trelv_cloud.h"

namespace {

namespace fs = std::filesystem;

// A name that stays inside the folder it is joined to.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string RequestLine(const school_service::RecordedRequest& r) {
  std::string line = r.method + " " + r.path;
  for (const auto& [key, value] : r.params) line += " " + key + "=" + value;
  if (!r.decrypted.empty()) line += " decrypted=" + r.decrypted;
  for (const auto& part : r.parts) line += " part:" + part.name + "=" + std::to_string(part.content.size());
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return line + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::string app, state;
  bool automatic = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--auto") == 0) automatic = true;
    else if (std::strcmp(argv[i], "--app") == 0 && i + 1 < argc) app = argv[++i];
    else if (std::strcmp(argv[i], "--state") == 0 && i + 1 < argc) state = argv[++i];
  }
  if (app.empty() || state.empty()) {
    std::fprintf(stderr, "usage: vbx_demo_doubles --app DIR --state DIR [--auto]\n");
    return 2;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any server thread starts

  std::error_code ec;
  fs::create_directories(state, ec);
  const demo_unit::Files files = demo_unit::Write(app, state);
  if (!files.ok) {
    std::fprintf(stderr, "cannot write the demo unit into %s\n", app.c_str());
    return 1;
  }
  // The capture device plays the generated voice reading the unit's sentence.
  vbx_fixtures::AlsaDevices devices(path::Join(state, "alsa"));
  fs::create_directories(path::Join(state, "alsa"), ec);
  devices.AddCapture("default", 16000, files.voice);
  // Its playback side takes what the pages play, into alsa/played.raw.
  devices.AddPlayback(16000);
  if (!devices.Install(200, 1)) {
    std::fprintf(stderr, "cannot write the capture device\n");
    return 1;
  }

  object_store::ObjectStore store;
  store.AddAccount(demo_unit::kOssAccessId, demo_unit::kOssAccessKey);
  store.AddBucket(demo_unit::kOssBucket);
  trelv_cloud::Server trelv;
  sonalo_cloud::Server sonalo;
  sonalo_cloud::LogServer sonalo_log;
  sonalo_cloud::HttpDns sonalo_dns;
  sonalo.AddListener();
  school_service::SchoolService service;
  service.fixture().downloads[demo_unit::kPackageName] = files.package;
  // The demo account's bucket is the object store's; without a resource host of its own the
  // unit packages come from the school service.
  service.fixture().users[0].ossInfo =
      std::string(demo_unit::kOssAccessId) + "@" + demo_unit::kOssAccessKey + "@" + demo_unit::kOssBucket;
  if (!store.Start() || !service.Start("127.0.0.1", 0)) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
    return 1;
  }
  const std::string base = service.BaseUrl();
  const std::string env =
      "ServerUrl=" + base + "\nApiUrl=" + base + "\nActUrl=" + base + "\nStudyLogUrl=" + base +
      "\nLegacyListServerUrl=" + base + "\nUnitResourceServer=" + base + "\nEventHost=" + base +
      "\nLegacyEventHost=" + base + "\nPromotionHost=" + base + "\nSsoHost=" + base +
      "\nOssEndpointHost=http://" + store.Endpoint() + "\nOssBaseUrl=http://" + std::string(demo_unit::kOssBucket) + "." +
      store.Endpoint() + "/\nSonaloAppKey=test-app\nSonaloSecretKey=test-secret\nSonaloServer=" + sonalo.Url() +
      "\nTRELV_SERVER=" + trelv.WsUrl() + "\nTRELV_SERVER_LIST=" + trelv.WsUrl() + "\nTRELV_SDK_CFG_ADDR=" +
      trelv.HttpUrl() + "/sdk.cfg\nTRELV_LOG_SERVER=" + trelv.HttpUrl() + "/bus\nSONALO_LOG_SERVER=" +
      sonalo_log.Url() + "\nSONALO_HTTPDNS=127.0.0.1:" + std::to_string(sonalo_dns.Port()) +
      "\nALSA_CONFIG_PATH=" + devices.alsa_config_path() + "\nJACK_NO_START_SERVER=1\n";
  const std::string site_file = path::Join(app, "demo_site.js");
  const std::string site = "window.demoAccount = {user: 'student', password: 'secret1'};\n" +
                           std::string(automatic ? "window.demoAuto = true;\n" : "");
  if (!vbx_fixtures::WriteFile(site_file, site)) {
    std::fprintf(stderr, "cannot write %s\n", site_file.c_str());
    return 1;
  }
  // Written whole: a reader never sees half of it.
  const std::string env_file = path::Join(state, "doubles.env");
  if (!whole_file::WriteBytes(path::FsPath::FromSystem(env_file), env.data(), env.size())) {
    std::fprintf(stderr, "cannot write %s\n", env_file.c_str());
    return 1;
  }
  std::printf("%s", env.c_str());
  std::fflush(stdout);

  int received = 0;
  sigwait(&signals, &received);
  std::remove(path::ToFs(site_file).c_str());
  service.Stop();
  store.Stop();
  trelv.Stop();
  sonalo.Stop();

  std::string requests, problems, evaluations;
  for (const auto& r : service.Requests()) requests += RequestLine(r);
  for (const auto& r : service.Downloads()) requests += "GET " + r.path + "\n";
  for (const std::string& p : service.Problems()) problems += p + "\n";
  for (const auto& e : trelv.Evaluations())
    evaluations += "trelv " + e.start_json + (e.problems.empty() ? "" : " problems") + "\n";
  for (const auto& e : sonalo.Evaluations())
    evaluations += "sonalo " + e.core_type + " " + e.ref_text + (e.problems.empty() ? "" : " problems") + "\n";
  for (const auto& r : store.Requests()) {
    if (r.method != "PUT" || r.status != 200 || !IsPlainName(r.bucket) || !IsPlainName(r.key)) continue;
    const auto object = store.Object(r.bucket, r.key);
    const std::string folder = path::Join(state, {"objects", r.bucket});
    fs::create_directories(folder, ec);
    if (object) vbx_fixtures::WriteFile(path::Join(folder, r.key), *object);
  }
  vbx_fixtures::WriteFile(path::Join(state, "requests.log"), requests);
  vbx_fixtures::WriteFile(path::Join(state, "problems.log"), problems);
  vbx_fixtures::WriteFile(path::Join(state, "evaluations.log"), evaluations);
  return 0;
}

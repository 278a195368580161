// The page server's byte ranges as an HTTP client sees them: a loopback adaptor on
// 127.0.0.1 (port 0) hands each request to a VbxSchemeHandler, and the curl program asks.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "vbxclient/voxbee/pages/page_server.h"
#include "vbxclient/voxbee/pages/tests/test_folder.h"

namespace {

class NoopCallback : public embed::ResourceCallback {
 public:
  void Continue() override {}
  void Cancel() override {}
};

// Serves "/<path>" as "vbxapp://webapps/<path>" through one handler per connection: a
// minimal HTTP/1.1 server on 127.0.0.1 (one request per connection, then close).
class Adaptor {
 public:
  explicit Adaptor(path::FsPath app_dir) : app_dir_(std::move(app_dir)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listener_, 8) != 0) return;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      for (int client; (client = accept(listener_, nullptr, nullptr)) >= 0;) {
        Serve(client);
        close(client);
      }
    });
  }
  ~Adaptor() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }

 private:
  void Serve(int client) {
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && read(client, &c, 1) == 1) head += c;
    size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return;
    auto request = embed::Request::Create();
    request->SetURL("vbxapp://webapps" + head.substr(sp1 + 1, sp2 - sp1 - 1));
    if (size_t at = head.find("\r\nRange: "); at != std::string::npos) {
      size_t from = at + 9;
      request->SetHeaderByName("Range", head.substr(from, head.find("\r\n", from) - from), true);
    }
    auto handler = embed::MakeRef<VbxSchemeHandler>(app_dir_);
    auto callback = embed::MakeRef<NoopCallback>();
    std::string out;
    if (!handler->ProcessRequest(request, callback)) {
      out = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else {
      auto response = embed::Response::Create();
      int64_t length = 0;
      std::string redirect;
      handler->GetResponseHeaders(response, length, redirect);
      std::string body;
      char buffer[4096];
      int n = 0;
      while (handler->ReadResponse(buffer, sizeof buffer, n, callback)) body.append(buffer, size_t(n));
      out = "HTTP/1.1 " + std::to_string(response->GetStatus()) + " " + response->GetStatusText() + "\r\n";
      out += "Content-Type: " + response->GetMimeType() + "\r\n";
      for (const auto& [name, value] : response->GetHeaderMap())
        if (name != "Content-Length") out += name + ": " + value + "\r\n";
      out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
    for (size_t sent = 0; sent < out.size();) {
      ssize_t k = write(client, out.data() + sent, out.size() - sent);
      if (k <= 0) break;
      sent += size_t(k);
    }
  }

  path::FsPath app_dir_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// curl's response head and body.
std::string Curl(const std::string& args) {
  // --noproxy: the loopback address never goes through a proxy of the environment.
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(("curl -s --noproxy '*' -D - " + args + " 2>/dev/null").c_str(), "r"), pclose);
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  return out;
}

TEST(CurlRange, RangesOverLoopback) {
  if (std::system("curl --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no curl program";
  // A folder name GBK lacks: the handler must be given the bytes of the folder, not its text.
  TestFolder dir("curlrange J\u00f6rg\u4dae");
  std::string bytes(1000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('A' + i % 26);
  dir.Write("media/a.mp3", bytes);
  Adaptor adaptor(path::FsPath::FromSystem(dir.fs() + "/"));
  const std::string url = "http://127.0.0.1:" + std::to_string(adaptor.port()) + "/media/a.mp3";

  std::string partial = Curl("-r 100-199 " + url);
  EXPECT_NE(partial.find("HTTP/1.1 206"), std::string::npos) << partial;
  EXPECT_NE(partial.find("Content-Range: bytes 100-199/1000"), std::string::npos) << partial;
  EXPECT_NE(partial.find("Accept-Ranges: bytes"), std::string::npos) << partial;
  EXPECT_TRUE(partial.ends_with("\r\n\r\n" + bytes.substr(100, 100))) << partial;

  std::string whole = Curl(url);
  EXPECT_NE(whole.find("Content-Range: bytes 0-999/1000"), std::string::npos) << whole;
  EXPECT_TRUE(whole.ends_with("\r\n\r\n" + bytes)) << whole.size();

  std::string refused = Curl("-r 1000- " + url);
  EXPECT_NE(refused.find("HTTP/1.1 416"), std::string::npos) << refused;
  EXPECT_TRUE(refused.ends_with("\r\n\r\n")) << refused;
}

}  // namespace

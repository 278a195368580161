// The extension's libcurl loaded at the first call: every argument type reaches libcurl.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <thread>

namespace {

// libcurl's write callback: it must return the number of bytes it was given, since any other
// number makes libcurl abort the transfer.
size_t Append(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// RTLD_NOLOAD yields a handle only for a library already in the process, so asking does not load
// it.
bool CurlLoaded() { return dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD) != nullptr; }

// Every libcurl call of the extension goes through the loader: the web process starts without
// libcurl and its libraries.
TEST(CurlOnDemandTest, TheExtensionLoadsWithoutLibcurl) {
  // RTLD_NOW binds every symbol at once, so a direct dependency on libcurl shows here or in the
  // next check.
  void* extension = dlopen(VBX_RENDERER_EXTENSION, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(extension, nullptr) << dlerror();
  EXPECT_FALSE(CurlLoaded());
}

TEST(CurlOnDemandTest, LoadsAtTheFirstCallAndForwardsEveryArgumentType) {
  EXPECT_FALSE(CurlLoaded()) << "not loaded with the program";
  httplib::Server server;
  // Echoes the header and the body, so one answer proves that both the list and the size arrived.
  server.Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(request.get_header_value("X-Tag") + ":" + request.body, "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread thread([&] { server.listen_after_bind(); });

  // The first libcurl call of the process, and so the one that loads the library.
  curl_slist* headers = curl_slist_append(nullptr, "X-Tag: seven");
  ASSERT_NE(headers, nullptr);
  EXPECT_TRUE(CurlLoaded());
  CURL* handle = curl_easy_init();
  ASSERT_NE(handle, nullptr);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/echo";
  std::string body;
  EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_URL, url.c_str()), CURLE_OK);            // pointer
  EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers), CURLE_OK);         // list
  EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "abcdef"), CURLE_OK);
  // The size cuts "abcdef" to its first three bytes, which is why the echoed body is "abc".
  EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{3}), CURLE_OK);  // off_t
  EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Append), CURLE_OK);      // function
  EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_TIMEOUT, 20L), CURLE_OK);                // long
  EXPECT_EQ(curl_easy_perform(handle), CURLE_OK);
  EXPECT_EQ(body, "seven:abc");
  long status = 0;
  EXPECT_EQ(curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status), CURLE_OK);
  EXPECT_EQ(status, 200);

  // A reset handle has no URL, so the next transfer fails before it connects.
  curl_easy_reset(handle);
  EXPECT_EQ(curl_easy_perform(handle), CURLE_URL_MALFORMAT) << "the reset reached libcurl";
  EXPECT_STRNE(curl_easy_strerror(CURLE_URL_MALFORMAT), curl_easy_strerror(CURLE_OK));
  curl_easy_cleanup(handle);
  // libcurl does not copy the header list, so it is freed after the last use of the handle.
  curl_slist_free_all(headers);
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info, nullptr);
  EXPECT_NE(info->version, nullptr);
  EXPECT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
  curl_global_cleanup();
  // Stopping the server ends the listening call in the thread; the join would wait for ever
  // without it.
  server.stop();
  thread.join();
}

}  // namespace

#include "vbxclient/voxbee/pages/page_server.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <utility>
#include <vector>

#include "embed/api/threads.h"
#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "platform/registry/registry.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/render_thread.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/runner/pages.h"
#include "vbxclient/voxbee/runner/unit_layout.h"
#include "vbxclient/voxbee/runner/unit_maps.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/log_helper.h"

namespace {

constexpr char kWebAppsUrl[] = "http://webapps/";

// A page reads no unit folder before the start's refresh of the downloaded units is done.
void AwaitUnits() { runner::RefreshUnitsAtStart(); }

// Whether the mapped file lies in the folder's unit_zip_dl.
bool InUnitFolder(const PageFile& file, const path::FsPath& folder) {
  std::string_view rest(file.fs_path.str());
  if (!rest.starts_with(folder.str())) return false;
  rest.remove_prefix(folder.str().size());
  while (rest.starts_with(path::kSeparator)) rest.remove_prefix(1);
  const std::string_view units(unit_layout::kUnitZipFolder);
  return rest.starts_with(units) && (rest.size() == units.size() || rest[units.size()] == path::kSeparator);
}

// The real location of an existing path, links resolved; "" when it cannot be resolved.
std::string RealPath(const std::string& p) {
  char* resolved = realpath(p.c_str(), nullptr);
  if (!resolved) return {};
  std::string out(resolved);
  std::free(resolved);
  return out;
}

bool IsSameOrBelow(std::string p, std::string root) {
  if (p.empty() || root.empty()) return false;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p == root || p.starts_with(root == "/" ? root : root + '/');
}

// True when full_path, written out without "." and "..", is the folder or lies below it.
bool WrittenBelow(const path::FsPath& full_path, const path::FsPath& folder) {
  return IsSameOrBelow(full_path.fs().lexically_normal().string(), folder.fs().lexically_normal().string());
}

// True when the real location of an existing full_path (links resolved) is the folder or
// lies below it.
bool LiesBelow(const path::FsPath& full_path, const path::FsPath& folder) {
  return IsSameOrBelow(RealPath(full_path.str()), RealPath(folder.str()));
}

// atoi's reading of a decimal number (blanks and a sign first, digits until the first other
// character), held in the 32-bit range instead of overflowing.
int64_t ReadDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t(INT_MAX) + 1);
  value = negative ? -value : value;
  return std::clamp<int64_t>(value, INT_MIN, INT_MAX);
}

int64_t StreamLength(embed::StreamReader& stream) {
  stream.Seek(0, SEEK_END);
  int64_t length = stream.Tell();
  stream.Seek(0, SEEK_SET);
  return length < 0 ? 0 : length;
}

embed::RefPtr<embed::ResourceHandler> NotFoundHandler() {
  return embed::MakeRef<embed::StreamResourceHandler>(404, "Not Found", "text/html", embed::HeaderMap{},
                                                      embed::StreamReader::CreateForData("", 0));
}

}  // namespace

std::string GetMimeTypeForPath(const std::string& url) {
  std::string text = url.substr(0, url.find_first_of("?#"));
  size_t dot = text.rfind('.');
  if (dot == std::string::npos) return "text/html";
  std::string mime = embed::GetMimeType(std::string_view(text).substr(dot + 1));
  return mime.empty() ? "text/html" : mime;
}

PageFile MapUrlToFile(const std::string& url, const path::FsPath& folder) {
  PageFile out;
  embed::UrlParts parts;
  if (folder.empty() || !embed::ParseUrl(url, parts) || parts.path.empty()) return out;
  std::string decoded = kit::PercentDecodeBytes(parts.path);
  out.query = parts.query;
  size_t dot = parts.path.rfind('.');
  out.is_template = dot != std::string::npos && parts.path.substr(dot + 1) == "tpl";
  if (decoded.find('\0') != std::string::npos) {
    out.kind = PageFile::Kind::kOutside;
    return out;
  }
  // The engine escapes an address's UTF-8 bytes; stored pages may escape GBK. Each reading
  // that is well-formed is a candidate, the UTF-8 one first; the first whose file is there wins.
  std::vector<path::FsPath> readings;
  if (codepage::WideToUtf8(codepage::Utf8ToWide(decoded)) == decoded) {
    std::string utf8 = decoded;
    std::replace(utf8.begin(), utf8.end(), '\\', path::kSeparator);
    readings.push_back(path::JoinFs(folder, utf8));
  }
  if (path::FsPath gbk = path::Join(folder, decoded); readings.empty() || !(readings[0] == gbk))
    readings.push_back(std::move(gbk));
  for (const path::FsPath& file : readings) {
    if (!WrittenBelow(file, folder)) {
      out.kind = PageFile::Kind::kOutside;
      return out;
    }
  }
  struct stat st {};
  const auto found = std::find_if(readings.begin(), readings.end(),
                                  [&](const path::FsPath& file) { return stat(file.c_str(), &st) == 0; });
  if (found == readings.end()) return out;
  out.fs_path = *found;
  // An installed copy's application folder reaches the program's pages through a link into
  // the program folder: a real location in its pages is one of ours too.
  if (!LiesBelow(out.fs_path, folder) && !LiesBelow(out.fs_path, path::Join(path::ProgramFolder(), "web"))) {
    out.kind = PageFile::Kind::kOutside;
    return out;
  }
  out.kind = PageFile::Kind::kFile;
  out.is_directory = S_ISDIR(st.st_mode);
  return out;
}

embed::RefPtr<embed::StreamReader> RenderTemplateStream(const path::FsPath& template_path, const std::string& query) {
  std::string html;
  // The load-error pages print their texts as markup: those come from the client's own call
  // (ShowLoadErrorPage), never from a request's query.
  const std::string name = template_path.fs().filename().string();
  const bool client_only = name == "load_error.tpl" || name == "load_error_sso.tpl";
  try {
    html = runner::RenderPage(template_path, client_only ? "" : query);
  } catch (const tmpl::syntax_ex& e) {
    VBX_LOG("template %s: %s (%s line %d)", path::FromFs(template_path).c_str(), e.what(), e.file.c_str(), e.line);
    html.clear();
  } catch (const std::exception& e) {
    VBX_LOG("template %s: %s", path::FromFs(template_path).c_str(), e.what());
    html.clear();
  } catch (const char* e) {
    VBX_LOG("template %s: %s", path::FromFs(template_path).c_str(), e ? e : "");
    html.clear();
  } catch (...) {
    VBX_LOG("template %s: unknown error", path::FromFs(template_path).c_str());
    html.clear();
  }
  return embed::StreamReader::CreateForData(html.data(), html.size());
}

VbxSchemeHandler::VbxSchemeHandler() : app_folder_(runner::AppFolder()) {}

void VbxSchemeHandler::ParseRange(const std::string& value) {
  if (value.find(',') != std::string::npos) {
    range_valid_ = false;
    return;
  }
  std::string_view rest = value;
  if (rest.starts_with("bytes=")) rest.remove_prefix(6);
  size_t dash = rest.find('-');
  if (dash == std::string_view::npos) {
    range_valid_ = false;
    return;
  }
  range_start_ = ReadDecimal(rest.substr(0, dash));
  std::string_view last = rest.substr(dash + 1);
  if (!last.empty()) range_end_ = ReadDecimal(last) + 1;
}

bool VbxSchemeHandler::ProcessRequest(embed::RefPtr<embed::Request> request,
                                      embed::RefPtr<embed::ResourceCallback> callback) {
  const std::string url = request->GetURL();
  std::lock_guard lock(lock_);
  PageFile file = MapUrlToFile(url, app_folder_);
  if (file.kind == PageFile::Kind::kNone) return false;
  if (file.kind == PageFile::Kind::kOutside) {
    VBX_LOG("refused a path outside the application folder: %s", url.c_str());
    refused_ = true;
    mime_type_ = "text/html";
    callback->Continue();
    return true;
  }
  if (file.is_template) {
    // Rendered on a render thread; the response head waits for the page.
    mime_type_ = "text/html";
    embed::RefPtr<VbxSchemeHandler> self(this);
    PostRender([self, callback, path = file.fs_path, query = file.query] {
      AwaitUnits();
      embed::RefPtr<embed::StreamReader> page = self->RenderTemplate(path, query);
      {
        std::lock_guard lock(self->lock_);
        self->stream_reader_ = page;
        self->total_length_ = StreamLength(*page);
      }
      callback->Continue();
    });
    return true;
  } else {
    if (InUnitFolder(file, app_folder_)) AwaitUnits();
    mime_type_ = GetMimeTypeForPath(url);
    if (mime_type_.starts_with("video/") || mime_type_.starts_with("audio/")) {
      is_media_ = true;
      range_valid_ = true;
      embed::HeaderMap headers = request->GetHeaderMap();
      // Exactly "Range": the header map compares names without case, so check the spelling.
      for (auto [it, end] = headers.equal_range("Range"); it != end; ++it) {
        if (it->first != "Range") continue;
        ParseRange(it->second);
        break;
      }
      if (!file.is_directory) stream_reader_ = embed::StreamReader::CreateForFile(file.fs_path.str());
      if (!stream_reader_) return false;
      total_length_ = StreamLength(*stream_reader_);
      if (range_end_ == 0) range_end_ = total_length_;
      if (range_valid_ && (range_start_ >= range_end_ || range_end_ > total_length_)) range_valid_ = false;
      if (range_valid_) {
        offset_ = range_start_;
        stream_reader_->Seek(offset_, SEEK_SET);
      }
    } else if (!file.is_directory) {
      stream_reader_ = embed::StreamReader::CreateForFile(file.fs_path.str());
    }
  }
  if (total_length_ == 0 && stream_reader_) total_length_ = StreamLength(*stream_reader_);
  callback->Continue();
  return true;
}

void VbxSchemeHandler::GetResponseHeaders(embed::RefPtr<embed::Response> response, int64_t& response_length,
                                          std::string& redirect_url) {
  redirect_url.clear();
  response->SetMimeType(mime_type_);
  if (refused_) {
    response->SetStatus(404);
    response->SetStatusText("Not Found");
    response_length = 0;
    return;
  }
  if (!is_media_) {
    response->SetStatus(200);
    response_length = total_length_;
    return;
  }
  embed::HeaderMap headers = response->GetHeaderMap();
  headers.emplace("Accept-Ranges", "bytes");
  if (range_valid_) {
    response->SetStatus(206);
    response->SetStatusText("Partial Content");
    headers.emplace("Content-Range", "bytes " + std::to_string(range_start_) + "-" + std::to_string(range_end_ - 1) +
                                         "/" + std::to_string(total_length_));
    headers.emplace("Content-Length", std::to_string(range_end_ - range_start_));
    response_length = range_end_ - range_start_;
  } else {
    response->SetStatus(416);
    response->SetStatusText("Requested Range Not Satisfiable");
    headers.emplace("Content-Range", "bytes */" + std::to_string(total_length_));
    headers.emplace("Content-Length", "0");
    response_length = 0;
  }
  response->SetHeaderMap(std::move(headers));
}

bool VbxSchemeHandler::ReadResponse(void* data_out, int bytes_to_read, int& bytes_read,
                                    embed::RefPtr<embed::ResourceCallback>) {
  bytes_read = 0;
  std::lock_guard lock(lock_);
  // A refused path and an unsatisfiable range carry no body.
  if (refused_ || (is_media_ && !range_valid_) || !stream_reader_) return false;
  int64_t end = is_media_ ? range_end_ : total_length_;
  if (offset_ >= end || bytes_to_read <= 0) return false;
  size_t want = size_t(std::min<int64_t>(bytes_to_read, end - offset_));
  size_t got = stream_reader_->Read(data_out, 1, want);
  if (got == 0) return false;  // the file ended early
  offset_ += int64_t(got);
  bytes_read = int(got);
  return true;
}

embed::RefPtr<embed::ResourceHandler> VbxSchemeHandlerFactory::Create(embed::RefPtr<embed::Browser>,
                                                                      embed::RefPtr<embed::Frame>, const std::string&,
                                                                      embed::RefPtr<embed::Request>) {
  return embed::MakeRef<VbxSchemeHandler>();
}

void RegisterVbxSchemeHandlerFactory() {
  embed::RegisterSchemeHandlerFactory("vbxapp", "webapps", embed::MakeRef<VbxSchemeHandlerFactory>());
}

WebAppsResourceProvider::WebAppsResourceProvider(std::string url_path, path::FsPath resource_folder)
    : url_path_(std::move(url_path)), resource_folder_(std::move(resource_folder)) {}

bool WebAppsResourceProvider::OnRequest(embed::RefPtr<embed::ResourceManager::ProviderRequest> request) {
  const std::string& url = request->url();
  if (!url.starts_with(url_path_)) return false;
  PageFile file = MapUrlToFile(url, resource_folder_);
  embed::RefPtr<embed::ResourceHandler> handler;
  if (file.kind == PageFile::Kind::kOutside) {
    VBX_LOG("refused a path outside the application folder: %s", url.c_str());
    handler = NotFoundHandler();
  } else if (file.kind == PageFile::Kind::kFile && file.is_template) {
    // Rendered on a render thread; the request is answered from there.
    PostRender([request, path = file.fs_path, query = file.query] {
      AwaitUnits();
      request->Continue(embed::MakeRef<embed::StreamResourceHandler>("text/html", RenderTemplateStream(path, query)));
    });
    return true;
  } else if (file.kind == PageFile::Kind::kFile && !file.is_directory) {
    if (InUnitFolder(file, resource_folder_)) AwaitUnits();
    std::string mime = request->mime_type_resolver() ? request->mime_type_resolver()(url)
                                                     : embed::ResourceManager::DefaultMimeType(url);
    if (auto stream = embed::StreamReader::CreateForFile(file.fs_path.str()))
      handler = embed::MakeRef<embed::StreamResourceHandler>(mime, stream);
  }
  request->Continue(handler);
  return true;
}

std::string FilterSsoUrl(const std::string& url, const std::string& sso_base) {
  if (sso_base.empty() || !url.starts_with(sso_base)) return url;
  // The host must end where the base ends ("http://sso.host.other/" is another server).
  if (url.size() > sso_base.size() && std::string_view("/?#:").find(url[sso_base.size()]) == std::string_view::npos)
    return url;
  embed::UrlParts parts;
  if (!embed::ParseUrl(url, parts)) return url;
  const std::string& q = parts.query;
  bool has_token = q.find("code=") != std::string::npos || q.find("Token=") != std::string::npos;
  if (!has_token || (parts.path != "/new_download.html" && parts.path != "/vbxGate/page/cphome/gdCpLogin")) return url;
  static const std::regex kPair("([\\w+%]+)=([^&]*)", std::regex::ECMAScript);
  for (auto it = std::sregex_iterator(q.begin(), q.end(), kPair); it != std::sregex_iterator(); ++it) {
    std::string key = (*it)[1].str();
    if (key != "code" && key != "Token") continue;
    runner::SetXxtToken((*it)[2].str());
    break;
  }
  return std::string(kWebAppsUrl) + "web/sso_success.html";
}

std::string SsoUrlFilter(const std::string& url) {
  static const std::string base = "http://" + ReadSsoHostSetting();
  return base.size() > 7 ? FilterSsoUrl(url, base) : url;
}

void ConfigureResourceManager(embed::RefPtr<embed::ResourceManager> manager) {
  if (!embed::CurrentlyOn(embed::ThreadId::kIO) &&
      embed::PostTask(embed::ThreadId::kIO, [manager] { ConfigureResourceManager(manager); }))
    return;
  manager->SetUrlFilter(&SsoUrlFilter);
  manager->AddProvider(new WebAppsResourceProvider(kWebAppsUrl, runner::AppFolder()), 0, "");
}

// The frame of every .tpl page: a handler knows one family of templates, reads what its page
// needs and fills the template. The page factory picks the class by the template's file name.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/path/path.h"

class PageHandler {
 public:
  explicit PageHandler(path::FsPath template_path) : template_path(std::move(template_path)) {}
  virtual ~PageHandler() = default;
  PageHandler(const PageHandler&) = delete;
  PageHandler& operator=(const PageHandler&) = delete;

  // The complete HTML of the page for the URL's query text (undecoded). Template errors
  // come out as the template engine's exceptions.
  virtual std::string Render(const std::string& query) = 0;

  // Pairs "name=value" of the query split at "&" and "="; empty pieces and parts are dropped,
  // a piece of other than two parts is ignored, the first occurrence of a name wins and
  // nothing is decoded.
  static std::map<std::string, std::string> ParseQueryString(std::string_view query);

  const path::FsPath template_path;
};

// Makes one handler of a class for a template path.
using PageMaker = std::unique_ptr<PageHandler> (*)(const path::FsPath& template_path);

template <class T>
std::unique_ptr<PageHandler> MakePage(const path::FsPath& template_path) {
  return std::make_unique<T>(template_path);
}

// A page handler class: its name and its maker. A null maker marks a class whose page is not
// available yet; the factory gives no handler for it and the page server serves an empty page.
struct PageClass {
  std::string_view name;
  PageMaker make;
};

// Every page handler class.
std::span<const PageClass> PageClasses();

// The class that serves a template file name (the part after the last "\" or "/"), or null.
// Names compare exactly, case included.
const PageClass* FindPageClass(std::string_view file_name);

// A new handler for the template, or null when the file does not exist, no class serves its
// name or the class is not available yet.
std::unique_ptr<PageHandler> CreatePageHandler(const path::FsPath& template_path);

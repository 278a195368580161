// The browser process's one configuration object: the command line, the main address and
// the background colour, the folders, the browser settings, and the root window manager it
// creates with the browser and deletes at shut-down.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "embed/api/app.h"
#include "platform/path/path.h"
#include "vbxclient/browser/command_line.h"
#include "vbxclient/browser/osr_renderer.h"

class RootWindowManager;

class MainContext {
 public:
  MainContext();
  virtual ~MainContext();
  MainContext(const MainContext&) = delete;
  MainContext& operator=(const MainContext&) = delete;
  static MainContext* Get();

  // "console.log" in the application folder.
  virtual path::FsPath GetConsoleLogPath() = 0;
  // The user's documents folder joined with the file name; "" when there is none.
  virtual std::string GetDownloadPath(const std::string& file_name) = 0;
  // The current folder with a trailing separator; "" when it cannot be read.
  virtual std::string GetCurrentFolder() = 0;
  // The application folder (path::AppFolder); cached.
  virtual path::FsPath GetProgramFolder() = 0;
  virtual std::string GetMainUrl() = 0;
  virtual uint32_t GetBackgroundColour() = 0;
  virtual void PopulateBrowserSettings(embed::BrowserSettings& settings) = 0;
  // The off-screen frame renderer's settings from the switches and the background colour.
  virtual void PopulateOsrSettings(OsrRendererSettings& settings) = 0;
  virtual RootWindowManager* GetRootWindowManager() = 0;
};

class MainContextImpl : public MainContext {
 public:
  MainContextImpl(CommandLine* command_line, bool terminate_when_all_windows_closed);
  ~MainContextImpl() override;

  path::FsPath GetConsoleLogPath() override;
  std::string GetDownloadPath(const std::string& file_name) override;
  std::string GetCurrentFolder() override;
  path::FsPath GetProgramFolder() override;
  std::string GetMainUrl() override { return main_url_; }
  uint32_t GetBackgroundColour() override { return background_colour_; }
  void PopulateBrowserSettings(embed::BrowserSettings& settings) override;
  void PopulateOsrSettings(OsrRendererSettings& settings) override;
  RootWindowManager* GetRootWindowManager() override { return root_window_manager_.get(); }

  // Fills the browser's settings; the runner's application folder must be known.
  void PopulateSettings(embed::Settings& settings);
  // Initialises the browser and creates the root window manager; false changes nothing.
  bool Initialize(const embed::Settings& settings, embed::RefPtr<embed::App> application);
  // Deletes the root window manager and shuts the browser down.
  void Shutdown();

 private:
  CommandLine* command_line_;
  const bool terminate_when_all_windows_closed_;
  bool initialized_ = false;
  bool shutdown_ = false;
  const std::string main_url_ = "http://webapps/web/index.html";
  path::FsPath program_folder_;
  uint32_t background_colour_ = 0xFFFFFFFF;
  std::unique_ptr<RootWindowManager> root_window_manager_;
};

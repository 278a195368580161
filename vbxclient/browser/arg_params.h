// The start-up token of the command line, and its hand-over from a second instance to the
// first through the window message 349.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Names of the single-instance lock and of the root windows a second start looks for.
inline constexpr char kSingleInstanceName[] = "Voxbee-{BE407B8F-2726-44FB-92F5-F305620263DD}";
inline constexpr char kMainWindowClass[] = "VBXCLIENT";
inline constexpr char kMainWindowTitle[] = "Voxbee";
inline constexpr char kCompanionWindowClass[] = "VBXEXAMPROTECT";
inline constexpr char kCompanionWindowTitle[] = "VbxExamProtect-OSS";

// The window-message codes of the client.
inline constexpr unsigned kCopyDataToken = 349;
inline constexpr unsigned kCopyDataRootWindowDestroyed = 2025;
inline constexpr unsigned kCopyDataCrashed = 2026;

// The token of the arguments after the program: only with exactly one argument, the value of
// its first pair named "token" (pairs "name=value" joined by "&", names of letters, digits,
// "_", "+" and "%"), taken as it stands. Empty otherwise.
std::wstring ParseStartupToken(const std::vector<std::string>& arguments);

// The record of code 349: the token as UTF-16 (little-endian) with its terminating NUL.
std::string EncodeTokenRecord(std::wstring_view token);
// The text of a record read up to its first NUL, never past its size.
std::wstring DecodeTokenRecord(std::string_view record);

class ArgParams {
 public:
  // Parses the arguments and publishes the instance.
  explicit ArgParams(const std::vector<std::string>& arguments);
  ~ArgParams();
  ArgParams(const ArgParams&) = delete;
  ArgParams& operator=(const ArgParams&) = delete;

  // A copy of the published instance's token; empty when none exists.
  static std::wstring GetToken();

  // Hands the token to the first instance's window (code 349, waiting at most 15 s); an
  // empty token is not sent. False when no window of the first instance answers.
  bool ForwardTokenToFirstInstance() const;

 private:
  std::wstring token_;
};

// Sends a record-less code (2025, 2026) to the companion's window, waiting at most 5 s;
// nothing happens when the companion is not running.
void NotifyCompanion(unsigned code);

#include "vbxclient/voxbee/util/machine_id.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/machine/machine.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

// The scramble tables. Changing any of them changes every identifier.
constexpr char kPadding[] = "FTK6H77UGPF3QOK0Z6IV";
constexpr char kKey[] = "0kOq4itr69D0Ai5S5Cde";
constexpr unsigned char kIndex[20] = {1, 0, 9, 6, 3, 4, 7, 5, 5, 7, 8, 6, 2, 8, 3, 0, 1, 9, 2, 4};
constexpr char kMask[] = "SQNSDVNBBMZVQSDNLGMQ";
constexpr char kFallback[] = "ABCDEFGHIJKLFBDHJLCE";  // each + 14 is still a letter
static_assert(sizeof kPadding == 21 && sizeof kKey == 21 && sizeof kMask == 21 && sizeof kFallback == 21);

bool IsAsciiAlnum(signed char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

struct TextField {
  size_t offset, length;
};
constexpr TextField kTextFields[] = {{machine::kSerialOffset, machine::kSerialLength},
                                     {machine::kFirmwareOffset, machine::kFirmwareLength},
                                     {machine::kModelOffset, machine::kModelLength}};

}  // namespace

std::string ScrambleMachineIdPart(std::string_view text) {
  std::string t(text);
  Trim(t);
  if (t.size() < 20) t += kPadding;
  unsigned char x[20];
  for (int i = 0; i < 20; ++i) x[i] = static_cast<unsigned char>(t[i] ^ kKey[i]);
  std::string out;
  out.reserve(23);
  for (int p = 0; p < 20; ++p) {
    signed char c = static_cast<signed char>(x[kIndex[p]] ^ kKey[p] ^ kMask[p]);
    if (!IsAsciiAlnum(c)) c = static_cast<signed char>(kFallback[p] + p % 15);
    out.push_back(static_cast<char>(c));
    if (p == 4 || p == 9 || p == 14) out.push_back('-');
  }
  return ToUpperAscii(out);
}

std::string GetCpuIdText() {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", machine::CpuSignature());
  return text;
}

void FixIdentifyTextFields(unsigned char data[kIdentifySize]) {
  for (const TextField& f : kTextFields) {
    unsigned char* p = data + f.offset;
    for (size_t i = 0; i + 1 < f.length; i += 2) std::swap(p[i], p[i + 1]);
    for (size_t i = f.length; i > 0 && p[i - 1] == ' '; --i) p[i - 1] = 0;
  }
}

std::string SerialFromIdentify(const unsigned char data[kIdentifySize]) {
  const char* p = reinterpret_cast<const char*>(data + machine::kSerialOffset);
  std::string serial(p, strnlen(p, machine::kSerialLength));
  Trim(serial);
  return serial;
}

bool ReadDriveIdentity(int drive, unsigned char out[kIdentifySize]) {
  machine::IdentifyData data;
  if (!machine::ReadIdentifyData(drive, data)) return false;
  std::memcpy(out, data.data(), kIdentifySize);
  FixIdentifyTextFields(out);
  return true;
}

std::string GetDiskSerialText() {
  unsigned char data[kIdentifySize];
  for (int drive = 0; drive < 4; ++drive) {
    if (ReadDriveIdentity(drive, data)) return SerialFromIdentify(data);
  }
  return "";
}

std::string GetMachineId() {
  static std::once_flag once;
  static std::string id;
  std::call_once(once, [] { id = ScrambleMachineIdPart(GetCpuIdText()) + "-" + ScrambleMachineIdPart(GetDiskSerialText()); });
  return id;
}

#include "platform/machine/machine.h"

#include <cpuid.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/hdreg.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace machine {
namespace {

bool IsPhysicalDiskName(const std::string& n) {
  auto starts = [&](const char* p) { return n.rfind(p, 0) == 0; };
  if (starts("nvme")) return n.find('n', 4) != std::string::npos && n.find('c') == std::string::npos;
  return starts("sd") || starts("hd") || starts("vd") || starts("xvd");
}

std::optional<std::string> ReadSysText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string TrimBlanks(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n\0", std::string_view::npos, 5);
  return std::string(s.substr(b, e - b + 1));
}

void SwapTextFields(IdentifyData& d) {
  for (auto [off, len] : {std::pair{kSerialOffset, kSerialLength}, std::pair{kFirmwareOffset, kFirmwareLength},
                          std::pair{kModelOffset, kModelLength}}) {
    for (size_t i = off; i + 1 < off + len; i += 2) std::swap(d[i], d[i + 1]);
  }
}

bool AtaPassThroughIdentify(int fd, IdentifyData& out) {
  unsigned char cdb[16] = {};
  cdb[0] = 0x85;         // ATA PASS-THROUGH (16)
  cdb[1] = 4 << 1;       // PIO data-in
  cdb[2] = 0x0E;         // from the device, length in blocks, taken from the sector count
  cdb[6] = 1;            // one block
  cdb[14] = 0xEC;        // IDENTIFY DEVICE
  unsigned char sense[32] = {};
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.dxfer_direction = SG_DXFER_FROM_DEV;
  io.cmd_len = sizeof cdb;
  io.cmdp = cdb;
  io.dxfer_len = kIdentifySize;
  io.dxferp = out.data();
  io.mx_sb_len = sizeof sense;
  io.sbp = sense;
  io.timeout = 3000;
  out.fill(0);
  if (ioctl(fd, SG_IO, &io) != 0) return false;
  if (io.status != 0 || io.host_status != 0 || io.driver_status != 0) return false;
  return std::any_of(out.begin(), out.end(), [](uint8_t b) { return b != 0; });
}

bool HdioIdentify(int fd, IdentifyData& out) {
  out.fill(0);
  if (ioctl(fd, HDIO_GET_IDENTITY, out.data()) != 0) return false;
  // This request hands the text fields over in reading order; turn them back.
  SwapTextFields(out);
  return true;
}

std::optional<std::string> SysfsSerial(const std::string& disk) {
  const std::string base = "/sys/block/" + disk;
  for (const char* f : {"/device/serial", "/serial"}) {
    if (auto s = ReadSysText(base + f)) {
      std::string t = TrimBlanks(*s);
      if (!t.empty()) return t;
    }
  }
  if (auto page = ReadSysText(base + "/device/vpd_pg80")) return ParseUnitSerialPage(*page);
  return std::nullopt;
}

}  // namespace

uint32_t CpuSignature() {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return 0;
  return eax;
}

std::vector<std::string> PhysicalDisks() {
  std::vector<std::string> disks;
  DIR* dir = opendir("/sys/block");
  if (dir == nullptr) return disks;
  while (dirent* e = readdir(dir)) {
    std::string n = e->d_name;
    if (IsPhysicalDiskName(n)) disks.push_back(n);
  }
  closedir(dir);
  // Shorter names first, so that sdb comes before sdaa as the system numbers them.
  std::sort(disks.begin(), disks.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return disks;
}

bool ReadIdentifyData(int drive, IdentifyData& out) {
  std::vector<std::string> disks = PhysicalDisks();
  if (drive < 0 || static_cast<size_t>(drive) >= disks.size()) return false;
  const std::string& disk = disks[static_cast<size_t>(drive)];
  int fd = open(("/dev/" + disk).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    bool ok = AtaPassThroughIdentify(fd, out) || HdioIdentify(fd, out);
    close(fd);
    if (ok) return true;
  }
  auto serial = SysfsSerial(disk);
  if (!serial) return false;
  out.fill(0);
  PutAtaText(*serial, out.data() + kSerialOffset, kSerialLength);
  return true;
}

void PutAtaText(std::string_view text, uint8_t* field, size_t length) {
  std::memset(field, ' ', length);
  std::memcpy(field, text.data(), std::min(text.size(), length));
  for (size_t i = 0; i + 1 < length; i += 2) std::swap(field[i], field[i + 1]);
}

std::optional<std::string> ParseUnitSerialPage(std::string_view page) {
  if (page.size() < 4 || static_cast<uint8_t>(page[1]) != 0x80) return std::nullopt;
  size_t len = (static_cast<size_t>(static_cast<uint8_t>(page[2])) << 8) | static_cast<uint8_t>(page[3]);
  std::string serial = TrimBlanks(page.substr(4, len));
  if (serial.empty()) return std::nullopt;
  return serial;
}

}  // namespace machine

// Hardware facts the machine identifier is made of: the processor signature and the ATA
// IDENTIFY DEVICE data of the physical disks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

// EAX of CPUID leaf 1 (stepping, model, family); 0 where the instruction is not there.
uint32_t CpuSignature();

inline constexpr size_t kIdentifySize = 512;
using IdentifyData = std::array<uint8_t, kIdentifySize>;

// Byte offsets and lengths of the text fields of the identify data.
inline constexpr size_t kSerialOffset = 20, kSerialLength = 20;
inline constexpr size_t kFirmwareOffset = 46, kFirmwareLength = 8;
inline constexpr size_t kModelOffset = 54, kModelLength = 40;

// The physical disks of this machine in a fixed order ("sda", "nvme0n1", ...); drive
// number n of ReadIdentifyData is entry n.
std::vector<std::string> PhysicalDisks();

// The identify data of drive number n as the drive sends it (text fields with the two bytes
// of each 16-bit word swapped): asked with ATA PASS-THROUGH (SG_IO), else HDIO_GET_IDENTITY.
// A disk that answers neither but reports its serial number in sysfs (NVMe, virtio, SCSI
// page 0x80) gets a block holding only that serial, in the same word order.
bool ReadIdentifyData(int drive, IdentifyData& out);

// Writes a text into a text field in the drive's word order, padded with blanks.
void PutAtaText(std::string_view text, uint8_t* field, size_t length);

// The serial number of a SCSI unit-serial-number page (0x80), trimmed of blanks.
std::optional<std::string> ParseUnitSerialPage(std::string_view page);

}  // namespace machine

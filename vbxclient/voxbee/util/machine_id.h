// The machine identifier the service knows this computer by: the scrambled processor
// signature and the scrambled serial number of the first disk that answers, as
// "XXXXX-XXXXX-XXXXX-XXXXX-XXXXX-XXXXX-XXXXX-XXXXX" (digits and upper-case letters).
#pragma once

#include <string>
#include <string_view>

// Built once per process (from any thread); later calls return the same text.
std::string GetMachineId();
// CPUID leaf 1 EAX as eight upper-case hexadecimal digits.
std::string GetCpuIdText();
// The serial number of the first of drives 0 to 3 that answers, trimmed; "" when none does.
std::string GetDiskSerialText();
// Four groups of five digits or upper-case letters joined by "-", made from the first ten
// bytes of the trimmed text padded to twenty.
std::string ScrambleMachineIdPart(std::string_view text);

inline constexpr size_t kIdentifySize = 512;
// The identify data of the drive with its serial, model and firmware texts in reading order
// and their trailing blanks turned into zero bytes; false when the drive does not answer.
bool ReadDriveIdentity(int drive, unsigned char out[kIdentifySize]);
// The reading-order step of ReadDriveIdentity on identify data as a drive sends them.
void FixIdentifyTextFields(unsigned char data[kIdentifySize]);
// The serial field of fixed identify data up to its first zero byte, trimmed.
std::string SerialFromIdentify(const unsigned char data[kIdentifySize]);

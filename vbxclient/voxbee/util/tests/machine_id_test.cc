#include "vbxclient/voxbee/util/machine_id.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "platform/machine/machine.h"

namespace {

void ExpectPartForm(const std::string& part) {
  ASSERT_EQ(part.size(), 23u) << part;
  for (size_t i = 0; i < part.size(); ++i) {
    if (i == 5 || i == 11 || i == 17) {
      EXPECT_EQ(part[i], '-') << part;
    } else {
      EXPECT_TRUE((part[i] >= '0' && part[i] <= '9') || (part[i] >= 'A' && part[i] <= 'Z')) << part;
    }
  }
}

// Identify data as a drive sends them: text fields with the bytes of each word swapped.
std::vector<unsigned char> DriveBlock(const std::string& serial, const std::string& firmware, const std::string& model) {
  std::vector<unsigned char> block(kIdentifySize, 0);
  block[0] = 0x40;
  machine::PutAtaText(serial, block.data() + 20, 20);
  machine::PutAtaText(firmware, block.data() + 46, 8);
  machine::PutAtaText(model, block.data() + 54, 40);
  return block;
}

TEST(MachineIdTest, IdentifierForm) {
  std::string id = GetMachineId();
  ASSERT_EQ(id.size(), 47u);
  ExpectPartForm(id.substr(0, 23));
  EXPECT_EQ(id[23], '-');
  ExpectPartForm(id.substr(24));
  EXPECT_EQ(id.substr(0, 23), ScrambleMachineIdPart(GetCpuIdText()));
  EXPECT_EQ(id.substr(24), ScrambleMachineIdPart(GetDiskSerialText()));
}

TEST(MachineIdTest, BuiltOnceForAllThreads) {
  std::vector<std::string> ids(8);
  std::vector<std::thread> threads;
  for (auto& id : ids) threads.emplace_back([&id] { id = GetMachineId(); });
  for (auto& t : threads) t.join();
  for (const auto& id : ids) EXPECT_EQ(id, ids[0]);
}

TEST(MachineIdTest, CpuText) {
  std::string cpu = GetCpuIdText();
  ASSERT_EQ(cpu.size(), 8u);
  EXPECT_EQ(cpu.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST(MachineIdTest, ScrambleUsesTheTrimmedFirstTenBytes) {
  const std::string inputs[] = {"", "WD-WCC4E1234567", "000306A9", "\xD6\xD0\xCE\xC4", std::string(30, 'z')};
  for (const auto& in : inputs) ExpectPartForm(ScrambleMachineIdPart(in));
  EXPECT_EQ(ScrambleMachineIdPart("  WD-WCC4E1234567 \t"), ScrambleMachineIdPart("WD-WCC4E1234567"));
  EXPECT_EQ(ScrambleMachineIdPart("S3Z1NB0K123456A"), ScrambleMachineIdPart("S3Z1NB0K12ZZZZZZZZZZZ"));
  // Each of the first ten bytes counts.
  for (size_t pos = 0; pos < 10; ++pos) {
    std::set<std::string> parts;
    for (char c : std::string("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ")) {
      std::string serial = "S3Z1NB0K12";
      serial[pos] = c;
      parts.insert(ScrambleMachineIdPart(serial));
    }
    EXPECT_GT(parts.size(), 10u) << pos;
  }
  // The identifier of a machine stays the same from release to release.
  EXPECT_EQ(ScrambleMachineIdPart(""), ScrambleMachineIdPart("   "));
  EXPECT_EQ(ScrambleMachineIdPart("000306A9"), "8CLG2-KQOQS-NSOJ3-HKIV0");
  EXPECT_EQ(ScrambleMachineIdPart(""), "ALHA7-CMNQS-OWRK6-KFMFH");
}

TEST(MachineIdTest, RecordedIdentifyBlocks) {
  struct Case {
    std::string serial, serial_text;
  };
  const Case cases[] = {
      {"     WD-WCC4E1234567", "WD-WCC4E1234567"},  // serial right-aligned with leading blanks
      {"S3Z1NB0K123456A", "S3Z1NB0K123456A"},
      {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},  // the whole field
      {"", ""},
  };
  for (const Case& c : cases) {
    auto block = DriveBlock(c.serial, "01.01A01", "Samsung SSD 860 EVO 500GB");
    FixIdentifyTextFields(block.data());
    EXPECT_EQ(SerialFromIdentify(block.data()), c.serial_text);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data() + 46), 8), "01.01A01");
    std::string model(reinterpret_cast<char*>(block.data() + 54), 40);
    EXPECT_EQ(model, std::string("Samsung SSD 860 EVO 500GB") + std::string(15, '\0'));
    EXPECT_EQ(block[0], 0x40);
  }
}

}  // namespace

#include "platform/machine/machine.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(MachineTest, CpuSignatureIsThere) {
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_NE(machine::CpuSignature(), 0u);
#endif
}

TEST(MachineTest, AtaTextIsWordSwappedAndBlankPadded) {
  uint8_t field[10];
  machine::PutAtaText("ABCDE", field, sizeof field);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(field), sizeof field), "BADC E    ");
  machine::PutAtaText("0123456789AB", field, sizeof field);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(field), sizeof field), "1032547698");
}

TEST(MachineTest, UnitSerialPage) {
  EXPECT_EQ(machine::ParseUnitSerialPage(std::string("\x00\x80\x00\x08  S3Z1 \x00", 12)), "S3Z1");
  EXPECT_EQ(machine::ParseUnitSerialPage(std::string("\x00\x80\x00\x04    ", 8)), std::nullopt);
  EXPECT_EQ(machine::ParseUnitSerialPage(std::string("\x00\x83\x00\x02" "ab", 6)), std::nullopt);
  EXPECT_EQ(machine::ParseUnitSerialPage("ab"), std::nullopt);
  // A length beyond the page is cut to what is there.
  EXPECT_EQ(machine::ParseUnitSerialPage(std::string("\x00\x80\x00\x40XY", 6)), "XY");
}

TEST(MachineTest, DrivesOutsideTheListDoNotAnswer) {
  machine::IdentifyData d;
  EXPECT_FALSE(machine::ReadIdentifyData(-1, d));
  EXPECT_FALSE(machine::ReadIdentifyData(static_cast<int>(machine::PhysicalDisks().size()), d));
  for (const std::string& disk : machine::PhysicalDisks()) {
    EXPECT_EQ(disk.find("loop"), std::string::npos);
    EXPECT_EQ(disk.find("dm-"), std::string::npos);
  }
}

}  // namespace

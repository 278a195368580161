// The device list rules over host API tables: the primary walk, the MME merge by exact or cut
// name, the mapper filter and the index the list shows.
#include "vbxclient/voxbee/audio/input_devices.h"

#include <gtest/gtest.h>

#include "platform/codepage/codepage.h"

namespace {

TEST(InputDevicesTest, PrimaryWalkListsInputDevicesWithTheirDefault) {
  // Two of the four rows are left: "speaker" has 0 channels and "lost" has index -1. The 3 after
  // the type is the default device's index, which marks "mic".
  HostApiDevices alsa{kHostApiPrimary, 3, {{1, "default", 2}, {2, "speaker", 0}, {-1, "lost", 1}, {3, "mic", 1}}};
  int type = -1;
  InputDeviceMap devices = BuildInputDevices({alsa}, &type);
  EXPECT_EQ(type, kHostApiPrimary);
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_FALSE(devices.at("default").isDefault);
  EXPECT_TRUE(devices.at("mic").isDefault);
  EXPECT_EQ(devices.at("mic").wasapiIndex, 3);
  EXPECT_EQ(devices.at("mic").mmeIndex, -1);
  EXPECT_EQ(ListedDeviceIndex(devices.at("mic")), 3);
}

TEST(InputDevicesTest, MmeEntriesMergeByNameOrCutNameAndMappersStayOut) {
  const std::string long_name = "Microphone Array (Realtek High Definition Audio)";
  // MME holds a device name in 32 characters with the NUL, so a long name arrives as its first 31,
  // here up to the space after "High".
  const std::string cut = long_name.substr(0, 31);
  const std::string mapper = codepage::Utf8ToAnsi("Microsoft \u58f0\u97f3\u6620\u5c04\u5668");
  HostApiDevices primary{kHostApiPrimary, 10, {{10, long_name, 2}, {11, "Line In", 2}}};
  // The six MME rows add one device: 20 and 21 join the primary entries, 22 to 24 are left out,
  // and 25 has no primary counterpart, so it gets its own entry.
  HostApiDevices mme{kHostApiMme, 20, {{20, cut, 2}, {21, "Line In", 2}, {22, mapper, 2}, {23, "Sound Mapper", 2},
                                       {24, "Mic - Input", 2}, {25, "USB", 1}}};
  int type = 0;
  // MME comes first in the list, yet the primary type and the primary's full name must win.
  InputDeviceMap devices = BuildInputDevices({mme, primary}, &type);
  EXPECT_EQ(type, kHostApiPrimary);
  ASSERT_EQ(devices.size(), 3u);
  const InputDeviceEntry& merged = devices.at(long_name);
  EXPECT_EQ(merged.mmeIndex, 20);
  EXPECT_EQ(merged.wasapiIndex, 10);
  EXPECT_EQ(devices.count(cut), 0u);
  EXPECT_EQ(devices.at("Line In").mmeIndex, 21);
  EXPECT_EQ(devices.at("Line In").wasapiIndex, 11);
  EXPECT_EQ(devices.at("USB").wasapiIndex, -1);
  // With no primary index (-1) the list shows the MME index instead.
  EXPECT_EQ(ListedDeviceIndex(devices.at("USB")), 25);
}

TEST(InputDevicesTest, OnlyMmeDevicesGiveTheMmeType) {
  int type = 0;
  InputDeviceMap devices = BuildInputDevices({{kHostApiMme, -1, {{4, "mic", 1}}}}, &type);
  EXPECT_EQ(type, kHostApiMme);
  EXPECT_EQ(devices.size(), 1u);
  devices = BuildInputDevices({}, &type);
  EXPECT_EQ(type, kHostApiMme);
  EXPECT_TRUE(devices.empty());
  // An entry with neither index has nothing to show and gives -1.
  EXPECT_EQ(ListedDeviceIndex(InputDeviceEntry{}), -1);
}

}  // namespace

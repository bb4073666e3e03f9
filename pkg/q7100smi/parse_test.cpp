/*
 * Feeds literal report text to ParseDevices and checks the resulting map: which lines count, where
 * a value ends, which of two values for a field stays and in what order the indices come. No tool
 * is run and each test brings its own input. The last test calls IndexOrder directly, since the
 * map relies on it both to sort indices and to tell them apart.
 */
#include "pkg/q7100smi/parse.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vxu::q7100smi {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// The layout the tool prints for --showuniqueid --showbus --showproductname --showserial.
constexpr std::string_view twoDevices =
    "========================== QO System Management Interface ==========================\n"
    "============================== Unique ID ==============================\n"
    "VXU[0]\t\t: Unique ID: 0x5a17e0c09e3779b1\n"
    "VXU[1]\t\t: Unique ID: 0x5a17e0c13c6ef362\n"
    "============================== PCI Bus ID ==============================\n"
    "VXU[0]\t\t: PCI Bus: 0000:03:00.0\n"
    "VXU[1]\t\t: PCI Bus: 0000:04:00.0\n"
    "============================== Product Info ==============================\n"
    "VXU[0]\t\t: Card Series: \t\tQ7100 Compute Accelerator\n"
    "VXU[0]\t\t: Card Vendor: \t\tTarvex Systems\n"
    "VXU[1]\t\t: Card Series: \t\tQ7100 Compute Accelerator\n"
    "VXU[1]\t\t: Card Vendor: \t\tTarvex Systems\n"
    "============================== Serial Number ==============================\n"
    "VXU[0]\t\t: Serial Number: Q71SN00030000\n"
    "VXU[1]\t\t: Serial Number: Q71SN00040001\n"
    "================================ End of QO SMI Log ================================\n";

TEST(ParseDevices, ReadsEveryFieldOfEveryDevice) {
  const Devices devices = ParseDevices(twoDevices);
  ASSERT_EQ(devices.size(), 2u);
  const DeviceInfo& second = devices.at("1");
  EXPECT_EQ(second.uniqueId, "0x5a17e0c13c6ef362");
  EXPECT_EQ(second.pciBusId, "0000:04:00.0");
  EXPECT_EQ(second.cardSeries, "Q7100 Compute Accelerator");
  EXPECT_EQ(second.cardVendor, "Tarvex Systems");
  EXPECT_EQ(second.serialNumber, "Q71SN00040001");
  EXPECT_EQ(second.GetName(), "Q7100 Compute Accelerator Tarvex Systems");
  EXPECT_EQ(second.GetUUID(), second.uniqueId);
  EXPECT_EQ(second.GetPCIBusID(), second.pciBusId);
}

// Both card fields stay empty, and GetName still joins them with its blank, so the name is one
// space rather than an empty string.
TEST(ParseDevices, DeviceWithoutProductLinesHasABlankName) {
  const Devices devices = ParseDevices(
      "VXU[0] : Unique ID: 0xab\n"
      "VXU[0] : PCI Bus: 0000:03:00.0\n");
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices.at("0").GetName(), " ");
  EXPECT_EQ(devices.at("0").serialNumber, "");
}

// The tag's letters are not part of the key: VXU[3] and KPX[3] both give index 3, so the second
// line overwrites the serial number of the first.
TEST(ParseDevices, LaterLineOfAnIndexWins) {
  const Devices devices = ParseDevices(
      "VXU[3] : Serial Number: FIRST\n"
      "KPX[3] : Serial Number: SECOND\n");
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices.at("3").serialNumber, "SECOND");
}

// The serial number's word pattern ends at the hyphen, and the bus pattern ends at the blank
// before the parenthesis. The card series takes the rest of its line, so inner and trailing blanks
// are kept.
TEST(ParseDevices, ValuesStopWhereTheirPatternStops) {
  const Devices devices = ParseDevices(
      "VXU[0] : Serial Number: AB12-CD34 trailing\n"
      "VXU[0] : PCI Bus: 0000:03:00.0 (bridge)\n"
      "VXU[0] : Card Series: Q7100   Compute  Accelerator \n");
  const DeviceInfo& device = devices.at("0");
  EXPECT_EQ(device.serialNumber, "AB12");
  EXPECT_EQ(device.pciBusId, "0000:03:00.0");
  EXPECT_EQ(device.cardSeries, "Q7100   Compute  Accelerator ");
}

// The entries break the pattern in different ways: an unknown tag, an index that is not digits,
// lower case, a label without a value, a tag and label on separate lines, a label before its tag.
// If blanks could cross a line end, VXU[2] would take "next" as its id.
TEST(ParseDevices, IgnoresLinesOfOtherForms) {
  const Devices devices = ParseDevices(
      "GPU[0] : Unique ID: 0x1\n"
      "VXU[x] : Unique ID: 0x2\n"
      "vxu[1] : Unique ID: 0x3\n"
      "VXU[2] : Unique ID:\n"
      "next line text\n"
      "VXU[4]\n"
      ": Unique ID: 0x5\n"
      "Unique ID: 0x6 VXU[7]\n"
      "VXU[8] : PCI Bus: \t\n");
  EXPECT_TRUE(devices.empty());
  EXPECT_TRUE(ParseDevices("").empty());
  EXPECT_TRUE(ParseDevices("qo-smi: error: no devices found\n").empty());
}

// Compared as plain text, 10 would come before 2.
TEST(ParseDevices, IndicesComeInNumericOrder) {
  const Devices devices = ParseDevices(
      "VXU[10] : Unique ID: 0xa\n"
      "VXU[2] : Unique ID: 0x2\n"
      "VXU[1] : Unique ID: 0x1\n");
  std::vector<std::string> indices;
  for (const auto& [index, device] : devices)
    indices.push_back(index);
  EXPECT_THAT(indices, ElementsAre("1", "2", "10"));
}

TEST(IndexOrder, ComparesByValueThenText) {
  const IndexOrder less;
  EXPECT_TRUE(less("9", "10"));
  EXPECT_FALSE(less("10", "9"));
  // Leading zeros are dropped first, so 007 compares as 7 against 8.
  EXPECT_TRUE(less("007", "8"));
  // Same value, different text: both kept, in a fixed order.
  EXPECT_TRUE(less("01", "1") != less("1", "01"));
  EXPECT_FALSE(less("3", "3"));
}

}  // namespace
}  // namespace vxu::q7100smi

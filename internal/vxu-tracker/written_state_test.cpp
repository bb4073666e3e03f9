/*
 * Holds the fast state reader to two promises: text from the encoder is accepted and loses
 * nothing, and other text is either read to the same state as the general reader gives or
 * declined. States are compared by encoding them again and comparing the texts. The last table
 * lists forms that must be declined, from broken JSON to valid JSON that the encoder wouldn't
 * write.
 */
#include "internal/vxu-tracker/written_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vxu::vxutracker {
namespace {

// A state that fills every top-level member and adds values at the edges of what the reader
// accepts, for the round trip below.
TrackerState manyDevices() {
  TrackerState data;
  data.Enabled = true;
  for (int index = 0; index < 16; ++index) {
    data.VXUsStatus[index] =
        DeviceStatus{.UUID = "0xABC" + std::to_string(index), .PartitionType = "spx_nps1"};
    data.VXUsInfo[index] =
        qovxu::DeviceInfo{.DrmDevices = {"/dev/dri/card" + std::to_string(index),
                                         "/dev/dri/renderD" + std::to_string(128 + index)},
                          .PartitionType = "spx_nps1"};
  }
  // Replaces the whole entry from the loop, so its UUID and partition type are back at their
  // defaults; the repeated "a" shows that container ids keep duplicates and order.
  data.VXUsStatus[3] = DeviceStatus{.Accessibility = -7, .ContainerIds = {"a", "b", "a"}};
  data.VXUsStatus[12].Accessibility = ExclusiveAccess;
  // A negative key, and a number of 18 digits, the most that the reader takes; the sign isn't
  // counted.
  data.VXUsStatus[-1] = DeviceStatus{.Accessibility = -999999999999999999};
  // The largest key that fits a 32-bit int, with an info whose members are all empty.
  data.VXUsInfo[2147483647] = qovxu::DeviceInfo{};
  data.Containers["a"] = ContainerRuntime{.Runtime = "/usr/sbin/runc", .Root = "/run/runc"};
  data.Containers["b"] = ContainerRuntime{.Runtime = "/usr/bin/crun"};
  return data;
}

TEST(ReadWrittenState, ReadsWhatTheWriterWrites) {
  // The default state covers empty members, the other one filled members.
  for (const TrackerState& data : {TrackerState{}, manyDevices()}) {
    const std::string text = EncodeVXUTrackerData(data);
    const auto read = ReadWrittenState(text);
    ASSERT_TRUE(read) << text;
    // Equal texts mean that no member was dropped or changed on the way, as far as the encoder
    // writes it.
    EXPECT_EQ(EncodeVXUTrackerData(*read), text);
  }
}

// White space between tokens and text after the object are accepted as the general reader
// accepts them, and give its state.
TEST(ReadWrittenState, AcceptedTextReadsAsTheGeneralReaderReadsIt) {
  // The cases include all four JSON blanks, "-0" as a number, which reads as 0, members in another
  // order than usual, and a space and "~", the first and last printable ASCII characters. In the
  // text with two objects, reading ends at the first closing brace, so enabled stays false.
  for (const char* text : {
           " \t\r\n{ \"enabled\" : true , \"vxusInfo\" : { \"0\" : { } } }\n}garbage",
           R"({"vxusStatus":{"-5":{"accessibility":-0,"containerIds":[]},"7":{}}})",
           R"({"vxusInfo":{"1":{"PartitionType":"cpx_nps4","DrmDevices":["/a","~ !"]}}})",
           R"({"enabled":false}{"enabled":true})",
           R"({"containers":{"b":{"root":"/r","runtime":"/x"},"a":{}},"enabled":true})",
           "{}",
       }) {
    const auto read = ReadWrittenState(text);
    ASSERT_TRUE(read) << text;
    // The general reader supplies the expected state, so no case needs one spelled out.
    const auto general = DecodeVXUTrackerDataInAnyForm(text);
    ASSERT_TRUE(general) << general.error().Text();
    EXPECT_EQ(EncodeVXUTrackerData(*read), EncodeVXUTrackerData(*general)) << text;
  }
}

// Each of these is read differently by the general reader (leniently, or last member winning) or
// rejected by it with its own error text, so the written form must not take it.
TEST(ReadWrittenState, DeclinesEverythingOutsideTheWrittenForm) {
  // Some of these fail on one narrow rule. The key "03" parses as 3 but is written back as "3",
  // and "-0" comes back as "0", so neither matches its own text. 2147483648 is one above the
  // largest 32-bit int. 1234567890123456789 would fit 64 bits but has 19 digits, one over the
  // limit. For 1.0 the integer reader takes the 1, and the point is then neither a comma nor a
  // closing brace.
  for (const std::string text : {
           "",
           "   ",
           "null",
           "[]",
           "\xEF\xBB\xBF{}",
           "{",
           R"({"enabled":tru)",
           "{,}",
           R"({"enabled":true,})",
           R"({"enabled":null})",
           R"({"enabled":1})",
           R"({"enabled":true,"enabled":false})",
           R"({"other":1})",
           R"({"Enabled":true})",
           R"({"vxusStatus":null})",
           R"({"vxusStatus":[]})",
           R"({"vxusStatus":{"3":null}})",
           R"({"vxusStatus":{"+3":{}}})",
           R"({"vxusStatus":{"03":{}}})",
           R"({"vxusStatus":{"-0":{}}})",
           R"({"vxusStatus":{" 3":{}}})",
           R"({"vxusStatus":{"2147483648":{}}})",
           R"({"vxusStatus":{"3":{},"3":{}}})",
           R"({"vxusStatus":{"3":{"uuid":"a","uuid":"b"}}})",
           R"({"vxusStatus":{"3":{"uuid":null}}})",
           R"({"vxusStatus":{"3":{"uuid":5}}})",
           R"({"vxusStatus":{"3":{"uuid":"a\"b"}}})",
           R"({"vxusStatus":{"3":{"uuid":"\u0041"}}})",
           "{\"vxusStatus\":{\"3\":{\"uuid\":\"\xC3\xA9\"}}}",
           "{\"vxusStatus\":{\"3\":{\"uuid\":\"\xFF\"}}}",
           "{\"vxusStatus\":{\"3\":{\"uuid\":\"a\tb\"}}}",
           "{\"vxusStatus\":{\"3\":{\"uuid\":\"\x7F\"}}}",
           R"({"vxusStatus":{"3":{"accessibility":01}}})",
           R"({"vxusStatus":{"3":{"accessibility":1.0}}})",
           R"({"vxusStatus":{"3":{"accessibility":1e2}}})",
           R"({"vxusStatus":{"3":{"accessibility":-}}})",
           R"({"vxusStatus":{"3":{"accessibility":+1}}})",
           R"({"vxusStatus":{"3":{"accessibility":1234567890123456789}}})",
           R"({"vxusStatus":{"3":{"accessibility":true}}})",
           R"({"vxusStatus":{"3":{"containerIds":[null]}}})",
           R"({"vxusStatus":{"3":{"containerIds":["a",]}}})",
           R"({"vxusStatus":{"3":{"containerIds":"a"}}})",
           R"({"vxusStatus":{"3":{"other":[]}}})",
           R"({"vxusInfo":{"1":{"DrmDevices":[],"DrmDevices":[]}}})",
           R"({"vxusInfo":{"1":{"PartitionType":"x"}})",
           R"({"enabled":true "vxusInfo":{}})",
           R"({"containers":{"a":{},"a":{}}})",
           R"({"containers":{"a":null}})",
           R"({"containers":{"a":{"runtime":"x","runtime":"y"}}})",
           R"({"containers":{"a":{"pid":1}}})",
           R"({"containers":[]})",
       }) {
    // The message prints the text, since the loop goes on after a failure and the line number
    // alone wouldn't tell which case it was.
    EXPECT_FALSE(ReadWrittenState(text)) << text;
  }
}

}  // namespace
}  // namespace vxu::vxutracker

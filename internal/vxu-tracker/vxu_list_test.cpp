/*
 * Turns device list texts into indices, invalid items and invalid ranges on fake hosts, and
 * compares each outcome with the expected one. The grammar is covered by a table run on four
 * devices; the later tests alter a fake host first, for its unique ids or its failures, and then
 * parse through the same helper. The last test calls the decimal reader directly.
 */
#include "internal/vxu-tracker/vxu_list.h"

#include <gtest/gtest.h>

#include "internal/vxu-tracker/decimal.h"
#include "internal/vxu-tracker/testing_host.h"

namespace vxu::vxutracker {
namespace {

using testing::DevicesOf;
using testing::HostWith;

// Goes through the overload without a message sink, so whatever the parser says lands on standard
// output. The host is const here: a test has to set its failures and unique ids through its own
// pointer before calling.
Result<ParsedVXUsList> parseOn(std::shared_ptr<const testing::FakeHost> host,
                               std::string_view text) {
  return ParseVXUsListFrom(DevicesOf(std::move(host)), text);
}

struct ListCase {
  std::string text;
  // Lists that a case doesn't name stay empty, so each case also asserts that nothing else was
  // reported.
  ParsedVXUsList want;
};

class ParseVXUsList : public ::testing::TestWithParam<ListCase> {};

TEST_P(ParseVXUsList, OnFourDevices) {
  const auto parsed = parseOn(HostWith(4), GetParam().text);
  // Stops the test here on an error result, before the lines below dereference it.
  ASSERT_TRUE(parsed) << parsed.error().Text();
  EXPECT_EQ(parsed->valid, GetParam().want.valid);
  EXPECT_EQ(parsed->invalidItems, GetParam().want.invalidItems);
  EXPECT_EQ(parsed->invalidRanges, GetParam().want.invalidRanges);
}

// On four devices "2-5" splits into valid 2 and 3 and the single items "4" and "5". Blanks aren't
// trimmed, so " 1" is invalid, and a trailing comma yields an empty item. "-1" counts as a range
// without its low end, not as a negative index.
INSTANTIATE_TEST_SUITE_P(
    Grammar, ParseVXUsList,
    ::testing::Values(
        ListCase{"1,3", {.valid = {1, 3}}}, ListCase{"3,1", {.valid = {1, 3}}},
        ListCase{"1,1", {.valid = {1, 1}}}, ListCase{"0-2,1", {.valid = {0, 1, 1, 2}}},
        ListCase{"+2", {.valid = {2}}},
        ListCase{"2-5", {.valid = {2, 3}, .invalidItems = {"4", "5"}}},
        ListCase{"5", {.invalidItems = {"5"}}},
        ListCase{"3-1,-1,1-,a-b,1--2", {.invalidRanges = {"3-1", "-1", "1-", "a-b", "1--2"}}},
        ListCase{"x, 1,", {.invalidItems = {"x", " 1", ""}}},
        ListCase{"all", {.valid = {0, 1, 2, 3}}}, ListCase{"ALL", {.valid = {0, 1, 2, 3}}},
        ListCase{"aLL", {.invalidItems = {"aLL"}}},
        // unique ids: any case, with or without "0x"; leading zeros name another id
        ListCase{"0x1002", {.valid = {2}}}, ListCase{"0X1003", {.valid = {3}}},
        ListCase{"0x01002", {.invalidItems = {"0x01002"}}},
        ListCase{"000001001", {.invalidItems = {"000001001"}}},
        // nine decimal digits are a unique id, not an index
        ListCase{"123456789", {.invalidItems = {"123456789"}}},
        ListCase{"99999999999999999999", {.invalidItems = {"99999999999999999999"}}}));

TEST(ParseVXUsListUniqueIds, UpperCaseWithoutPrefixFindsTheDevice) {
  auto host = HostWith(1);
  // Both keys are lower case while the input is upper case, so a match needs the case folded. Each
  // text resolves to device 0, hence 0 twice.
  host->uniqueIds = {{"0xabcdef0123", {0}}, {"abcdef0123", {0}}};
  const auto parsed = parseOn(host, "ABCDEF0123,0xABCDEF0123");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->valid, (std::vector<int>{0, 0}));
}

TEST(ParseVXUsListUniqueIds, MissingMapIsReportedAndParsingGoesOn) {
  auto host = HostWith(2);
  host->uniqueIdsFail = true;
  ::testing::internal::CaptureStdout();
  const auto parsed = parseOn(host, "1,0x1000");
  // Ends the capture before any ASSERT can return early, so that output doesn't stay redirected
  // for later tests.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Failed to get UUID to VXU Id mappings: no unique ids");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->valid, std::vector<int>{1});
  EXPECT_EQ(parsed->invalidItems, std::vector<std::string>{"0x1000"});
}

TEST(ParseVXUsListHosts, AllOnAHostWithoutDevicesIsEmpty) {
  const auto parsed = parseOn(HostWith(0), "all");
  ASSERT_TRUE(parsed);
  // Success with nothing in any of the three lists, not an error.
  EXPECT_EQ(*parsed, ParsedVXUsList{});
}

TEST(ParseVXUsListHosts, FailedEnumerationIsAnError) {
  auto host = HostWith(2);
  host->enumerationFails = true;
  const auto parsed = parseOn(host, "0");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().Text(), "Failed to get VXU info, Error: no such file or directory");
}

TEST(ParseVXUsListRanges, WidestRangeReportsABoundedNumberOfMembers) {
  const auto parsed = parseOn(HostWith(4), "0-9223372036854775807");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->valid, (std::vector<int>{0, 1, 2, 3}));
  // Indices 0 to 3 exist, so the single items run from 4 to 67, which is 64 of them, and the
  // remainder adds one more.
  ASSERT_EQ(parsed->invalidItems.size(), MaxReportedRangeMembers + 1);
  EXPECT_EQ(parsed->invalidItems.front(), "4");
  EXPECT_EQ(parsed->invalidItems[MaxReportedRangeMembers - 1], "67");
  EXPECT_EQ(parsed->invalidItems.back(), "68-9223372036854775807");
}

TEST(ParseVXUsListRanges, RangeJustOverTheBoundIsReportedMemberByMember) {
  // The range is 4-68: 65 members, one over the bound. The remainder is a single number and must
  // read "68", not "68-68".
  const std::string last = std::to_string(4 + MaxReportedRangeMembers);
  const auto parsed = parseOn(HostWith(4), "4-" + last);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->invalidItems.size(), MaxReportedRangeMembers + 1);
  EXPECT_EQ(parsed->invalidItems.back(), last);
}

TEST(ParseVXUsListRanges, TopOfTheIntegersEndsWithoutOverflow) {
  // Stepping past the upper end would overflow a signed 64-bit integer, so the walk has to stop on
  // the last member itself.
  const auto parsed = parseOn(HostWith(4), "9223372036854775806-9223372036854775807");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->invalidItems,
            (std::vector<std::string>{"9223372036854775806", "9223372036854775807"}));
}

TEST(ParseDecimal, SignsDigitsAndLimits) {
  EXPECT_EQ(ParseDecimal("+7"), 7);
  // The magnitude of INT64_MIN is one more than INT64_MAX, so reading the digits as a positive
  // number and negating it would fail here.
  EXPECT_EQ(ParseDecimal("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(ParseDecimal("9223372036854775807"), INT64_MAX);
  for (const char* bad :
       {"", "+", "-", "+-1", "--1", " 1", "1 ", "1a", "0x1", "9223372036854775808"}) {
    EXPECT_EQ(ParseDecimal(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace vxu::vxutracker

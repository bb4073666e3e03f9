/*
 * Checks which kind of device set NewVisibleDevices chooses, through the list it returns, and
 * which identifiers the result accepts.
 */
#include "internal/config/image/visible_devices.h"

#include <gtest/gtest.h>

namespace vxu::config::image {
namespace {

using List = std::vector<std::string>;

// Order matters: "0", "all", "none" is every device, while "1", "none", "all" is none. The empty
// text counts as special only as a whole identifier; inside "0,,1" it is kept as a piece.
TEST(NewVisibleDevices, FirstSpecialIdentifierDecidesTheKind) {
  const std::pair<List, List> cases[] = {
      {{"all"}, {"all"}},
      {{"0", "all", "none"}, {"all"}},
      {{"none"}, {""}},
      {{"1", "none", "all"}, {""}},
      {{""}, {}},
      {{"0", "void"}, {}},
      {{}, {}},
      {{"0,1", "2"}, {"0", "1", "2"}},
      {{"0,,1"}, {"0", "", "1"}},
      // A repeated identifier stands at its last position only.
      {{"a", "b", "a"}, {"", "b", "a"}},
  };
  for (const auto& [ids, expected] : cases) {
    EXPECT_EQ(NewVisibleDevices(ids)->List(), expected) << ::testing::PrintToString(ids);
  }
}

TEST(NewVisibleDevices, HasNeverAcceptsTheEmptyIdentifier) {
  const auto everything = NewVisibleDevices({"all"});
  EXPECT_TRUE(everything->Has("7"));
  EXPECT_FALSE(everything->Has(""));
  for (const List& ids : {List{"none"}, List{"void"}}) {
    EXPECT_FALSE(NewVisibleDevices(ids)->Has("0"));
  }
  // Splitting stores an empty piece between the commas, and Has must still refuse it.
  const auto some = NewVisibleDevices({"0,,2"});
  EXPECT_TRUE(some->Has("0"));
  EXPECT_TRUE(some->Has("2"));
  EXPECT_FALSE(some->Has("1"));
  EXPECT_FALSE(some->Has(""));
}

}  // namespace
}  // namespace vxu::config::image

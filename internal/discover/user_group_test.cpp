/*
 * Checks the group look-up at two levels: the parser runs on literal database texts, while the
 * discoverer and GetGid read the machine's own /etc/group. The tests that read the real file count
 * on an entry root with ID 0 and on there being no group called no-such-group-here.
 */
#include "internal/discover/user_group.h"

#include <gtest/gtest.h>

#include "internal/base/gofmt.h"
#include "internal/logger/recorder.h"

namespace vxu::discover {
namespace {

TEST(UserGroup, KnownGroupsInOrderUnknownSkippedDuplicatesKept) {
  auto logger = std::make_shared<logger::Recorder>();
  const auto discoverer = NewUserGroupDiscover(logger, {"root", "no-such-group-here", "root"});
  // Names are resolved one by one, so root given twice yields 0 twice, and the failed name between
  // them leaves no placeholder.
  EXPECT_EQ(*discoverer->AdditionalGIDs(), (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(
      logger->Messages(logger::Level::Warn),
      std::vector<std::string>{
          "Failed to get group id: no-such-group-here, group: unknown group no-such-group-here"});
}

TEST(GetGid, ReadsTheGroupFile) {
  EXPECT_EQ(*GetGid("root"), 0u);
  EXPECT_EQ(GetGid("no-such-group-here").error().Text(), "group: unknown group no-such-group-here");
}

TEST(GidInGroupDatabase, FindsTheFirstEntryOfTheName) {
  const struct {
    std::string database;
    std::string name;
    // One text column serves both outcomes: a found ID is compared in decimal, a failure by its
    // message. The last two cases sit on the edge of uint32_t: 4294967295 still fits, 4294967296
    // is out of range and is reported as invalid.
    std::string want;  // the ID, or the error text
  } cases[] = {
      {"root:x:0:\nvideo:x:44:alice,bob\n", "video", "44"},
      {"video:x:44\n", "video", "44"},                // no member field
      {"  video:x:44:  \r\n", "video", "44"},         // white space around the line
      {"video:x:44:\nvideo:x:45:\n", "video", "44"},  // the first one counts
      {"# video:x:1:\n+video:x:2:\n-video\nvideo:x:3:", "video", "3"},  // comments, NIS lines
      {"+video:x:2:\n", "+video", "group: unknown group +video"},       // even for such a name
      {"videos:x:44:\nvid:x:45:\n", "video", "group: unknown group video"},
      {"video:x\n", "video", "group: unknown group video"},  // too few fields
      {"", "video", "group: unknown group video"},
      {":x:7:\n", "", "group: unknown group "},
      {"video:x:4x:\n", "video", "group: invalid gid \"4x\" of group video"},
      {"video:x:-1:\n", "video", "group: invalid gid \"-1\" of group video"},
      {"video:x::\n", "video", "group: invalid gid \"\" of group video"},
      {"video:x:4294967296:\n", "video", "group: invalid gid \"4294967296\" of group video"},
      {"video:x:4294967295:\n", "video", "4294967295"},
  };
  for (const auto& c : cases) {
    const auto got = GidInGroupDatabase(c.database, c.name);
    EXPECT_EQ(got ? std::to_string(*got) : got.error().Text(), c.want) << Quote(c.database);
  }
}

}  // namespace
}  // namespace vxu::discover

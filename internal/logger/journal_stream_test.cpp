/*
 * Checks the match on an open /dev/null, whose real device and inode come from fstat, and then
 * with values that differ slightly or are malformed.
 */
#include "internal/logger/journal_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "internal/base/unique_fd.h"

namespace vxu::logger {
namespace {

TEST(IsJournalStream, MatchesOnlyTheNamedDeviceAndInode) {
  UniqueFd fd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.Valid());
  struct stat info {};
  ASSERT_EQ(::fstat(fd.Get(), &info), 0);
  const std::string device = std::to_string(info.st_dev);
  const std::string inode = std::to_string(info.st_ino);

  EXPECT_TRUE(IsJournalStream(fd.Get(), device + ":" + inode));
  // Besides wrong numbers these cover missing, signed, padded and trailing text. The 23-digit
  // device exceeds 64 bits and must be refused, not wrapped.
  const std::vector<std::string> others = {
      device + ":" + std::to_string(info.st_ino + 1),
      std::to_string(info.st_dev + 1) + ":" + inode,
      "",
      device,
      device + ":",
      ":" + inode,
      device + ":" + inode + ":1",
      " " + device + ":" + inode,
      device + ":" + inode + "x",
      "-1:" + inode,
      "99999999999999999999999:" + inode,
  };
  for (const auto& value : others)
    EXPECT_FALSE(IsJournalStream(fd.Get(), value)) << value;
  EXPECT_FALSE(IsJournalStream(fd.Get(), std::nullopt));
  // fstat fails on -1, so even the correct value must not match.
  EXPECT_FALSE(IsJournalStream(-1, device + ":" + inode));
}

}  // namespace
}  // namespace vxu::logger

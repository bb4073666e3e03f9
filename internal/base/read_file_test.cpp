#include "internal/base/read_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vxu {
namespace {

namespace fs = std::filesystem;

TEST(ReadRegularFile, ReadsFilesAndLinksToThem) {
  const fs::path dir = fs::temp_directory_path() / ("read-file-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "file") << "content";
  fs::create_symlink("file", dir / "link");
  EXPECT_EQ(ReadRegularFile(dir / "file").value(), "content");
  EXPECT_EQ(ReadRegularFile(dir / "link").value(), "content");
  fs::remove_all(dir);
}

// None of these may block or read without bound; each error names the file.
TEST(ReadRegularFile, RefusesWhatIsNotARegularFileOrTooLarge) {
  const fs::path dir = fs::temp_directory_path() / ("read-file-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  std::ofstream(dir / "big") << std::string(100, 'x');
  const struct {
    fs::path path;
    size_t limit;
    std::string error;
  } cases[] = {
      {dir, DefaultMaxFileBytes, "read " + dir.string() + ": Is a directory"},
      {dir / "fifo", DefaultMaxFileBytes,
       "read " + (dir / "fifo").string() + ": not a regular file"},
      {dir / "zero", DefaultMaxFileBytes,
       "read " + (dir / "zero").string() + ": not a regular file"},
      {dir / "big", 99, "read " + (dir / "big").string() + ": file is larger than 99 bytes"},
      {dir / "absent", DefaultMaxFileBytes,
       "open " + (dir / "absent").string() + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    const auto got = ReadRegularFile(c.path, c.limit);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().Text(), c.error);
  }
  fs::remove_all(dir);
}

TEST(ReadStreamBounded, StopsAtTheLimit) {
  std::istringstream small("abc"), big(std::string(10, 'x'));
  EXPECT_EQ(ReadStreamBounded(small, "standard input", 3).value(), "abc");
  EXPECT_EQ(ReadStreamBounded(big, "standard input", 9).error().Text(),
            "read standard input: file is larger than 9 bytes");
}

}  // namespace
}  // namespace vxu

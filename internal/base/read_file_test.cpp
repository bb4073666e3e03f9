/*
 * Runs ReadRegularFile on real files in a temporary directory that is made for each test and
 * removed after it. The limits are a few bytes, so small files reach and pass them.
 */
#include "internal/base/read_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vxu {
namespace {

namespace fs = std::filesystem;

class ReadFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so it needs a mutable buffer; dir keeps
    // its own copy.
    std::string tmpl = (fs::temp_directory_path() / "vxu-read-file.XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string write(const std::string& name, const std::string& content) {
    const auto path = (dir / name).string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test reads it.
    std::ofstream(path) << content;
    return path;
  }
  fs::path dir;
};

TEST_F(ReadFile, ReadsARegularFileUpToTheLimit) {
  EXPECT_EQ(*ReadRegularFile(write("a", "hello"), 5), "hello");
  // A limit of 0 still admits an empty file: only content beyond the limit is refused.
  EXPECT_EQ(*ReadRegularFile(write("empty", ""), 0), "");
  fs::create_symlink(dir / "a", dir / "link");
  EXPECT_EQ(*ReadRegularFile((dir / "link").string(), 5), "hello");
}

TEST_F(ReadFile, RefusesWhatIsNotARegularFileOrTooLarge) {
  const auto fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Six bytes, one more than the limit of 5 used below.
  const auto large = write("large", "123456");
  const struct {
    std::string path;
    std::string want;
  } cases[] = {
      {dir.string(), "read " + dir.string() + ": Is a directory"},
      {fifo, "read " + fifo + ": not a regular file"},  // returns at once, no writer needed
      {"/dev/zero", "read /dev/zero: not a regular file"},
      {large, "read " + large + ": file is larger than 5 bytes"},
      {(dir / "missing").string(),
       "open " + (dir / "missing").string() + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    const auto got = ReadRegularFile(c.path, 5);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().Text(), c.want);
  }
}

}  // namespace
}  // namespace vxu

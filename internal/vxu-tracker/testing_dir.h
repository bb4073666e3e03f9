// A fresh directory for one test of the tracker's files, removed when the test ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace vxu::vxutracker::testing {

class scratchDir {
 public:
  scratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vxu-tracker.XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  scratchDir(const scratchDir&) = delete;
  scratchDir& operator=(const scratchDir&) = delete;
  ~scratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vxu::vxutracker::testing

#include "cmd/vxu-ctk/config/flags/options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "internal/base/atomic_file.h"
#include "internal/base/system_error.h"
#include "internal/base/unique_fd.h"

namespace vxu::ctk::config::flags {
namespace {

constexpr mode_t newFileMode = 0666;

// Standard output stays open for whatever the program writes next.
class StandardOutput final : public WriteCloser {
 public:
  explicit StandardOutput(std::ostream& out) : out_(out) {}
  std::ostream& Stream() override { return out_; }
  Result<> Close() override {
    out_.flush();
    return {};
  }

 private:
  std::ostream& out_;
};

class ReplacedFile final : public WriteCloser {
 public:
  explicit ReplacedFile(std::string path) : path_(std::move(path)) {}
  std::ostream& Stream() override { return content_; }
  Result<> Close() override { return WriteFileAtomic(path_, content_.str(), newFileMode); }

 private:
  std::string path_;
  std::ostringstream content_;
};

// Opening the file as a plain write would: a file that cannot be opened for writing is reported
// now, and a new one is created with the usual permission bits, but nothing is truncated.
Result<std::string> openForReplacement(const std::string& path) {
  const UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, newFileMode));
  if (!file.Valid())
    return Fail(SystemError("open", path, errno));
  // A link is written through, as a plain write would, instead of being replaced by a file.
  std::error_code err;
  const auto target = std::filesystem::canonical(path, err);
  if (err)
    return Fail(Errorf("open {}: {}", path, err.message()));
  return target.string();
}

}  // namespace

std::string Options::GetOutput() const {
  return InPlace ? Config : Output;
}

Result<> Options::Validate() const {
  if (InPlace && !Output.empty())
    return Fail(Error("cannot specify both --in-place and --output"));
  return {};
}

Result<> Options::EnsureOutputFolder() const {
  const std::string output = GetOutput();
  if (output.empty())
    return {};
  std::filesystem::path dir;
  for (const auto& element : std::filesystem::path(output).parent_path()) {
    dir /= element;
    if (::mkdir(dir.c_str(), 0755) == 0)
      continue;
    const int err = errno;
    std::error_code unknown;  // what cannot be examined is no directory to write into
    if (err == EEXIST && std::filesystem::is_directory(dir, unknown))
      continue;
    return Fail(SystemError("mkdir", dir.string(), err == EEXIST ? ENOTDIR : err));
  }
  return {};
}

Result<std::unique_ptr<WriteCloser>> Options::CreateOutput() const {
  const std::string output = GetOutput();
  if (output.empty())
    return std::make_unique<StandardOutput>(std::cout);
  auto target = openForReplacement(output);
  if (!target)
    return Fail(target.error());
  return std::make_unique<ReplacedFile>(std::move(*target));
}

Result<> Options::Write(vxu::config::Toml& tree, std::string_view saveFailure) const {
  if (auto ensured = EnsureOutputFolder(); !ensured)
    return Fail(Errorf("failed to create output directory: {}", ensured.error()));
  auto output = CreateOutput();
  if (!output)
    return Fail(Errorf("failed to open output file: {}", output.error()));
  if (auto saved = tree.Save((*output)->Stream()); !saved)
    return Fail(Errorf("{}: {}", saveFailure, saved.error()));
  if (auto closed = (*output)->Close(); !closed)
    return Fail(Errorf("{}: {}", saveFailure, closed.error()));
  return {};
}

}  // namespace vxu::ctk::config::flags

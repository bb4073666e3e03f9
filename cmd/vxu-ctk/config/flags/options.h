// The output options shared by the configuration commands: which configuration file is read and
// where the configuration they produce is written.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "internal/config/toml.h"

namespace vxu::ctk::config::flags {

// A destination for a command's output that is complete only once it is closed.
class WriteCloser {
 public:
  virtual ~WriteCloser() = default;
  virtual std::ostream& Stream() = 0;
  virtual Result<> Close() = 0;
};

struct Options {
  std::string Config;
  std::string Output;
  bool InPlace = false;

  // The file written: the configuration file itself in place, otherwise Output ("" is stdout).
  std::string GetOutput() const;
  Result<> Validate() const;
  // Creates the parent directory of the output file with all missing parents.
  Result<> EnsureOutputFolder() const;
  // Standard output, or the output file. A file is replaced whole when the output is closed, so
  // its readers never see it half written; it keeps its permission bits, and a new one gets 0666
  // reduced by the umask.
  Result<std::unique_ptr<WriteCloser>> CreateOutput() const;

  // Saves `tree` to the output; a failure of the save itself is reported as `saveFailure` followed
  // by ": " and the error.
  Result<> Write(vxu::config::Toml& tree, std::string_view saveFailure) const;
};

}  // namespace vxu::ctk::config::flags

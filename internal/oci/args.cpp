/*
 * Finds the bundle directory and the create command by scanning words with one shared flag test,
 * stepping over the word after a bare bundle flag so that it is read as a value.
 */
#include "internal/oci/args.h"

namespace vxu::oci {

bool IsBundleFlag(std::string_view arg) {
  if (!arg.starts_with('-'))
    return false;
  const size_t nameStart = arg.find_first_not_of('-');
  if (nameStart == arg.npos)
    return false;
  const auto name = arg.substr(nameStart);
  return name == "b" || name == "bundle";
}

Result<std::string> GetBundleDirFromArgs(const std::vector<std::string>& args) {
  std::string bundleDir;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const size_t equals = arg.find('=');
    // Without "=" the position is npos and the whole word is tested; for "--bundle=/x" it is 8, so
    // the test sees "--bundle" and the value starts at 9.
    if (!IsBundleFlag(arg.substr(0, equals)))
      continue;
    if (equals != arg.npos) {
      bundleDir = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      bundleDir = args[++i];
    } else {
      return Fail(Errorf("bundle option requires an argument"));
    }
  }
  return bundleDir;
}

Result<std::string> GetBundleDir(const std::vector<std::string>& args) {
  auto dir = GetBundleDirFromArgs(args);
  if (!dir)
    return Fail(Errorf("error getting bundle dir from args: {}", dir.error()));
  return dir;
}

bool HasCreateSubcommand(const std::vector<std::string>& args) {
  bool isBundleValue = false;
  for (const auto& arg : args) {
    if (isBundleValue) {
      isBundleValue = false;
      continue;
    }
    if (arg == "create")
      return true;
    // "--bundle=create" carries its own value, so the word after it is still examined.
    isBundleValue = IsBundleFlag(arg);
  }
  return false;
}

}  // namespace vxu::oci

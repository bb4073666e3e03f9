#include "internal/oci/spec_memory.h"

namespace vxu::oci {

Result<> memorySpec::Modify(const SpecModifier& modifier) {
  if (!spec_)
    return Fail(Errorf("cannot modify nil spec"));
  return modifier.Modify(*spec_);
}

std::optional<std::string> memorySpec::LookupEnv(std::string_view name) const {
  if (!spec_)
    return std::nullopt;
  const auto process = spec_->find("process");
  if (process == spec_->end() || !process->is_object())
    return std::nullopt;
  const auto env = process->find("env");
  if (env == process->end() || !env->is_array())
    return std::nullopt;
  const std::string prefix = std::string(name) + "=";
  for (const auto& entry : *env) {
    if (!entry.is_string())
      continue;
    const auto& text = entry.get_ref<const std::string&>();
    if (text.starts_with(prefix))
      return text.substr(prefix.size());
  }
  return std::nullopt;
}

std::shared_ptr<Spec> NewMemorySpec(std::shared_ptr<Specification> spec) {
  return std::make_shared<memorySpec>(std::move(spec));
}

}  // namespace vxu::oci

#include "internal/modifier/hook_remover.h"

#include <filesystem>

#include "internal/base/gofmt.h"

namespace vxu::modifier {
namespace {

// The hook as Go's "%v" prints the OCI hook record: {path [args] [env] timeout}.
std::string describeHook(const nlohmann::ordered_json& hook) {
  // A missing or non-array member gives an empty list, and entries that are not strings are shown
  // as their JSON text.
  const auto texts = [&](const char* key) {
    std::vector<std::string> values;
    if (hook.contains(key) && hook[key].is_array()) {
      for (const auto& value : hook[key])
        values.push_back(value.is_string() ? value.get<std::string>() : value.dump());
    }
    return GoList(values);
  };
  const std::string path = hook.value("path", "");
  const std::string timeout =
      hook.contains("timeout") && hook["timeout"].is_number() ? hook["timeout"].dump() : "<nil>";
  // The doubled braces print literal ones, so a hook with argument "a" and no timeout reads
  // {/usr/bin/x [a] [] <nil>}.
  return fmt::format("{{{} {} {} {}}}", path, texts("args"), texts("env"), timeout);
}

// True when the hook's program (the last element of its path) is one of the runtime hook
// programs this remover recognises.
bool isZMRContainerRuntimeHook(const nlohmann::ordered_json& hook) {
  if (!hook.is_object() || !hook.contains("path") || !hook["path"].is_string())
    return false;
  // The whole file name must match, in whatever directory: "zmr-container-toolkit-extra" is kept.
  const std::string name = std::filesystem::path(hook["path"].get<std::string>()).filename();
  return name == "zmr-container-runtime-hook" || name == "zmr-container-toolkit";
}

class ZMRContainerRuntimeHookRemover : public oci::SpecModifier {
 public:
  explicit ZMRContainerRuntimeHookRemover(std::shared_ptr<const logger::Logger> logger)
      : logger_(std::move(logger)) {}

  // An absent or differently shaped section means there is nothing to remove and counts as
  // success.
  Result<> Modify(oci::Specification& spec) const override {
    if (!spec.is_object() || !spec.contains("hooks") || !spec["hooks"].is_object())
      return {};
    auto& hooks = spec["hooks"];
    if (!hooks.contains("prestart") || !hooks["prestart"].is_array())
      return {};

    auto kept = nlohmann::ordered_json::array();
    bool removed = false;
    for (const auto& hook : hooks["prestart"]) {
      if (isZMRContainerRuntimeHook(hook)) {
        logger_->Debugf("Removing hook {}", describeHook(hook));
        removed = true;
      } else {
        kept.push_back(hook);
      }
    }
    // Without a match the specification stays untouched and nothing is logged.
    if (!removed)
      return {};
    std::vector<std::string> described;
    for (const auto& hook : kept)
      described.push_back(describeHook(hook));
    logger_->Debugf("Updating 'prestart' hooks to {}", GoList(described));
    hooks["prestart"] = std::move(kept);
    return {};
  }

 private:
  std::shared_ptr<const logger::Logger> logger_;
};

}  // namespace

std::shared_ptr<const oci::SpecModifier> NewZMRContainerRuntimeHookRemover(
    std::shared_ptr<const logger::Logger> logger) {
  return std::make_shared<ZMRContainerRuntimeHookRemover>(std::move(logger));
}

}  // namespace vxu::modifier

#include "internal/modifier/seccomp_remover.h"

namespace vxu::modifier {
namespace {

class SeccompRemover : public oci::SpecModifier {
 public:
  explicit SeccompRemover(std::shared_ptr<const logger::Logger> logger)
      : logger_(std::move(logger)) {}

  Result<> Modify(oci::Specification& spec) const override {
    if (!spec.is_object() || !spec.contains("linux") || !spec["linux"].is_object())
      return {};
    spec["linux"].erase("seccomp");
    if (spec.contains("process") && spec["process"].is_object()) {
      // An empty profile is the same as none, so the member is dropped as the record would.
      spec["process"].erase("apparmorProfile");
    }
    // Kept as written: log readers match this line.
    logger_->Info("Remove linux.seccomp in OCI spec and Process.ApparmorProfile");
    return {};
  }

 private:
  std::shared_ptr<const logger::Logger> logger_;
};

}  // namespace

std::shared_ptr<const oci::SpecModifier> NewSeccompRemover(
    std::shared_ptr<const logger::Logger> logger) {
  return std::make_shared<SeccompRemover>(std::move(logger));
}

}  // namespace vxu::modifier

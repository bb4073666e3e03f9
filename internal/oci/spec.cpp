#include "internal/oci/spec.h"

#include "internal/base/json_text.h"

namespace vxu::oci {

Result<Specification> LoadFrom(std::istream& in) {
  Specification spec;
  try {
    in >> spec;
  } catch (const nlohmann::json::exception& e) {
    return Fail(Errorf("error reading OCI specification: {}", e.what()));
  }
  // A configuration is a JSON object; anything else would be written back as something else.
  if (!spec.is_object()) {
    return Fail(Errorf("error reading OCI specification: expected a JSON object, got {}",
                       spec.type_name()));
  }
  return spec;
}

Result<> flushTo(const Specification* spec, std::ostream& out) {
  if (spec == nullptr)
    return {};
  out << DumpJson(*spec) << '\n';
  out.flush();
  if (!out)
    return Fail(Errorf("error writing OCI specification: {}", "stream write failed"));
  return {};
}

}  // namespace vxu::oci

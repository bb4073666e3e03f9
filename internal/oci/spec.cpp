#include "internal/oci/spec.h"

#include "internal/base/json_exact.h"

namespace vxu::oci {

Result<Specification> ParseSpecification(std::string_view text) {
  // A stream decoder stops after the first value, so text after it is ignored.
  auto spec = ParseJsonExact(text, {.allowTrailing = true});
  if (!spec)
    return Fail(Errorf("error reading OCI specification: {}", spec.error()));
  // A configuration is a JSON object; anything else would be written back as something else.
  if (!spec->is_object()) {
    return Fail(Errorf("error reading OCI specification: expected a JSON object, got {}",
                       spec->type_name()));
  }
  return spec;
}

std::string EncodeSpecification(const Specification& spec) {
  std::string text = DumpJsonExact(spec);
  text += '\n';
  return text;
}

}  // namespace vxu::oci

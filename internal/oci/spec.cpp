#include "internal/oci/spec.h"

#include "internal/base/json_exact.h"
#include "internal/base/read_file.h"

namespace vxu::oci {
namespace {

Error readError(const Error& cause) {
  return Errorf("error reading OCI specification: {}", cause);
}

}  // namespace

Result<Specification> ParseSpecification(std::string_view text) {
  // A stream decoder stops after the first value, so text after it is ignored.
  auto spec = ParseJsonExact(text, {.allowTrailing = true});
  if (!spec)
    return Fail(readError(spec.error()));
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

Result<Specification> LoadFrom(std::istream& in) {
  const auto text = ReadStreamBounded(in, "OCI specification");
  if (!text)
    return Fail(readError(text.error()));
  return ParseSpecification(*text);
}

Result<> flushTo(const Specification* spec, std::ostream& out) {
  if (spec == nullptr)
    return {};
  out << EncodeSpecification(*spec);
  out.flush();
  if (!out)
    return Fail(Errorf("error writing OCI specification: {}", "stream write failed"));
  return {};
}

}  // namespace vxu::oci

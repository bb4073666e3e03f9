// The OCI runtime specification of a bundle (its config.json) and the interfaces that load,
// change and write it. The specification is held as an order-keeping JSON tree read and written
// exactly (internal/base/json_exact.h), so members that the toolkit does not know survive a
// rewrite unchanged, down to the text of their numbers.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "internal/base/error.h"

namespace vxu::oci {

using Specification = nlohmann::ordered_json;

// The version of the OCI runtime specification whose configuration record the toolkit implements.
inline constexpr std::string_view SpecVersion = "1.2.1";

// A change to a specification, made in place.
class SpecModifier {
 public:
  virtual ~SpecModifier() = default;
  virtual Result<> Modify(Specification& spec) const = 0;
};

class Spec {
 public:
  virtual ~Spec() = default;
  // The held specification after (re)loading it; null when there is none.
  virtual Result<std::shared_ptr<Specification>> Load() = 0;
  virtual Result<> Flush() = 0;
  virtual Result<> Modify(const SpecModifier& modifier) = 0;
};

// Decodes one JSON object; text after it is ignored.
Result<Specification> ParseSpecification(std::string_view text);
// One line of compact JSON with "<", ">" and "&" escaped, then a line break.
std::string EncodeSpecification(const Specification& spec);

}  // namespace vxu::oci

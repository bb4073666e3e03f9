// For tests: the tree of a YAML text built from the events YamlReader gives the decoder, so that
// the reader's resolution of scalars and its refusals can be tested apart from the decoding.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "pkg/cdi/yaml_reader.h"

namespace vxu::cdi::testing {

inline nlohmann::ordered_json ToJson(const DocumentEvent& event) {
  const Scalar& s = event.scalar;
  switch (s.kind) {
    case Scalar::Kind::Boolean:
      return s.boolean;
    case Scalar::Kind::Integer:
      return s.integer;
    case Scalar::Kind::Unsigned:
      return s.unsignedInteger;
    case Scalar::Kind::Float:
      return s.real;
    case Scalar::Kind::Text:
      return std::string(event.text);
    default:
      return nullptr;
  }
}

// The tree of the first YAML document of `text`.
inline Result<nlohmann::ordered_json> YamlToJson(std::string_view text) {
  YamlReader reader(text);
  std::vector<nlohmann::ordered_json> open;
  std::vector<std::string> keys;  // of each open collection, the key whose value comes next
  std::optional<nlohmann::ordered_json> root;
  const auto add = [&](nlohmann::ordered_json value) {
    if (open.empty()) {
      root = std::move(value);
    } else if (open.back().is_array()) {
      open.back().push_back(std::move(value));
    } else {
      open.back()[keys.back()] = std::move(value);
    }
  };
  for (bool done = false; !done;) {
    const DocumentEvent& event = reader.Next();
    switch (event.type) {
      case DocumentEvent::Type::Key:
        keys.back() = event.text;
        break;
      case DocumentEvent::Type::Scalar:
        add(ToJson(event));
        break;
      case DocumentEvent::Type::ObjectStart:
      case DocumentEvent::Type::ArrayStart:
        open.push_back(event.type == DocumentEvent::Type::ObjectStart
                           ? nlohmann::ordered_json::object()
                           : nlohmann::ordered_json::array());
        keys.emplace_back();
        break;
      case DocumentEvent::Type::ObjectEnd:
      case DocumentEvent::Type::ArrayEnd: {
        nlohmann::ordered_json value = std::move(open.back());
        open.pop_back();
        keys.pop_back();
        add(std::move(value));
        break;
      }
      case DocumentEvent::Type::End:
        done = true;
        break;
    }
  }
  if (auto failed = reader.Finish())
    return Fail(*failed);
  return std::move(root).value_or(nullptr);
}

}  // namespace vxu::cdi::testing

/*
 * Decodes a container's JSON state and follows its bundle path to the specification and the root
 * directory. File and stream input both end in decodeStateText, where JSON exceptions become error
 * results, so the decoding helpers below it are free to throw. GetContainerRoot builds on
 * LoadSpec, and State keeps no copy of the specification, so each call goes back to the bundle.
 */
#include "internal/oci/state.h"

#include <iostream>
#include <sstream>

#include "internal/base/path.h"
#include "internal/base/read_file.h"
#include "internal/oci/spec_file.h"

namespace vxu::oci {
namespace {

// A member that is absent or null keeps its zero value; one of the wrong type is an error.
template <typename T>
void decodeMember(const nlohmann::json& object, const char* key, T& field) {
  const auto member = object.find(key);
  if (member == object.end() || member->is_null())
    return;
  if constexpr (std::is_same_v<T, int>) {
    // The library's get<int>() converts floats and booleans without complaint, so 1.5 would become
    // 1; this check turns such a value into an error.
    if (!member->is_number_integer()) {
      throw nlohmann::json::type_error::create(302, fmt::format("\"{}\" is not an integer", key),
                                               nullptr);
    }
  }
  field = member->get<T>();
}

State decodeState(const nlohmann::json& object) {
  // On a non-object, find() returns end(), so without this check "[]" would decode as a state with
  // every field at its default.
  if (!object.is_object()) {
    throw nlohmann::json::type_error::create(302, "the state is not a JSON object", nullptr);
  }
  State state;
  decodeMember(object, "ociVersion", state.Version);
  decodeMember(object, "id", state.ID);
  decodeMember(object, "status", state.Status);
  decodeMember(object, "pid", state.Pid);
  decodeMember(object, "bundle", state.Bundle);
  decodeMember(object, "annotations", state.Annotations);
  return state;
}

Result<State> decodeStateText(const std::string& text) {
  try {
    // As a stream decoder reads it: one value, text after it ignored.
    std::istringstream in(text);
    nlohmann::json value;
    in >> value;
    // Decoding stays inside the try block so that type errors get the same prefix as syntax
    // errors.
    return decodeState(value);
  } catch (const nlohmann::json::exception& e) {
    return Fail(Errorf("failed to decode container state: {}", e.what()));
  }
}

}  // namespace

nlohmann::ordered_json State::ToJson() const {
  // An ordered_json keeps insertion order, so the order of these assignments is the order of the
  // output.
  nlohmann::ordered_json out;
  out["ociVersion"] = Version;
  out["id"] = ID;
  out["status"] = Status;
  if (Pid != 0)
    out["pid"] = Pid;
  out["bundle"] = Bundle;
  if (!Annotations.empty())
    out["annotations"] = Annotations;
  return out;
}

Result<Specification> State::LoadSpec() const {
  const auto text = ReadRegularFile(GetSpecFilePath(Bundle));
  if (!text)
    return Fail(Errorf("failed to open OCI spec file: {}", text.error()));
  auto spec = ParseSpecification(*text);
  if (!spec)
    return Fail(Errorf("failed to load OCI spec: {}", spec.error()));
  return spec;
}

Result<std::string> State::GetContainerRoot() const {
  const auto spec = LoadSpec();
  if (!spec)
    return Fail(spec.error());
  std::string rootPath;
  const auto root = spec->find("root");
  // A missing or mistyped "root" or "path" is not an error: rootPath stays empty and the join
  // below yields the bundle directory itself.
  if (root != spec->end() && root->is_object()) {
    const auto path = root->find("path");
    if (path != root->end() && path->is_string())
      rootPath = path->get<std::string>();
  }
  // An absolute path is returned as written, while a relative one is joined: bundle "/b" and
  // "rootfs" give "/b/rootfs".
  if (rootPath.starts_with('/'))
    return rootPath;
  return JoinPath({Bundle, rootPath});
}

Result<State> LoadContainerState(const std::string& name) {
  if (name.empty() || name == "-")
    return ReadContainerState(std::cin);
  const auto text = ReadRegularFile(name);
  if (!text)
    return Fail(Errorf("failed to open file: {}", text.error()));
  return decodeStateText(*text);
}

Result<State> ReadContainerState(std::istream& in) {
  // A failed read carries the same prefix as malformed JSON, so callers see one kind of message
  // for bad input.
  const auto text = ReadStreamBounded(in, "standard input");
  if (!text)
    return Fail(Errorf("failed to decode container state: {}", text.error()));
  return decodeStateText(*text);
}

}  // namespace vxu::oci

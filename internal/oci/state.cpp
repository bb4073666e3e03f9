#include "internal/oci/state.h"

#include <iostream>
#include <sstream>

#include "internal/base/path.h"
#include "internal/base/read_file.h"
#include "internal/oci/spec_file.h"
#include "internal/oci/spec_root.h"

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

// The text of the bundle's config.json, and below the specification it holds, with the errors
// that LoadSpec and GetContainerRoot both report.
Result<std::string> readSpecFile(const std::string& bundle) {
  const std::string path = GetSpecFilePath(bundle);
  auto opened = OpenBundleSpecFile(path);
  if (!opened)
    return Fail(Errorf("failed to open OCI spec file: {}", opened.error()));
  auto text = ReadOpenedRegularFile(opened->file.Get(), path);
  if (!text)
    return Fail(Errorf("failed to open OCI spec file: {}", text.error()));
  return text;
}

Result<Specification> parseSpecText(std::string_view text) {
  auto spec = ParseSpecification(text);
  if (!spec)
    return Fail(Errorf("failed to load OCI spec: {}", spec.error()));
  return spec;
}

// A relative root path is taken under the bundle directory.
std::string underBundle(const std::string& bundle, std::string_view rootPath) {
  if (rootPath.starts_with('/'))
    return std::string(rootPath);
  return JoinPath({bundle, rootPath});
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
  const auto text = readSpecFile(Bundle);
  if (!text)
    return Fail(text.error());
  return parseSpecText(*text);
}

Result<std::string> State::GetContainerRoot() const {
  const auto text = readSpecFile(Bundle);
  if (!text)
    return Fail(text.error());
  // A hook needs nothing else of the specification: the tree is built only where the scan is not
  // sure, and then gives its exact root path or its error.
  if (const auto path = ScanRootPath(*text))
    return underBundle(Bundle, *path);
  const auto spec = parseSpecText(*text);
  if (!spec)
    return Fail(spec.error());
  return underBundle(Bundle, RootPathOf(*spec));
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

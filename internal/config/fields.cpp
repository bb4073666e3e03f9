/*
 * Builds the compile-time table that ties each configuration field to its TOML key, kind, nested
 * table and accessor, and checks a record's texts against the values their fields allow. Entries
 * come from field<&Record::Member>, which derives the kind and the accessor from the member
 * pointer. A nested table has to be defined before the one that refers to it, so configFields
 * comes last. ValuesNotAllowed walks the result recursively from there.
 */
#include "internal/config/fields.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "internal/base/gofmt.h"
#include "internal/config/config.h"
#include "internal/logger/logger.h"

namespace vxu::config {
namespace {

// Takes a member pointer type apart: for &CSVModeConfig::MountSpecPath the record is CSVModeConfig
// and the member std::string. The primary template has no body, so any other type fails to
// compile.
template <typename T>
struct MemberTraits;
template <typename Record, typename Member>
struct MemberTraits<Member Record::*> {
  using RecordType = Record;
  using MemberType = Member;
};

// The member is a template argument, so each field gets a plain function whose address fits
// FieldInfo::at. The cast is unchecked: record must point to the very type that declares the
// member.
template <auto Member>
void* memberAt(void* record) {
  using Record = typename MemberTraits<decltype(Member)>::RecordType;
  return &(static_cast<Record*>(record)->*Member);
}

template <typename T>
constexpr FieldKind kindOf() {
  if constexpr (std::is_same_v<T, bool>) {
    return FieldKind::Bool;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return FieldKind::Int;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return FieldKind::Text;
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    return FieldKind::TextList;
  } else {
    // A member of another scalar type, such as double, stops the build here. A list of another
    // element type is a class too, so it needs its own branch above.
    static_assert(std::is_class_v<T>);
    return FieldKind::Table;
  }
}

// The kind follows from the member's type, so a table entry cannot disagree with the record.
template <auto Member>
constexpr FieldInfo field(std::string_view name, std::string_view key,
                          std::span<const FieldInfo> fields = {}, AllowedValues allowed = {}) {
  // The entry holds only a span of the nested fields, so that array must have static storage, as
  // the ones below do.
  return FieldInfo{name,
                   key,
                   kindOf<typename MemberTraits<decltype(Member)>::MemberType>(),
                   fields,
                   &memberAt<Member>,
                   allowed};
}

// The runtime's modes: "auto" picks one of the others for each container.
constexpr std::string_view modes[] = {"auto", "legacy", "cdi"};

constexpr FieldInfo csvFields[] = {
    field<&CSVModeConfig::MountSpecPath>("MountSpecPath", "mount-spec-path"),
};

constexpr FieldInfo cdiFields[] = {
    field<&CDIModeConfig::SpecDirs>("SpecDirs", "spec-dirs"),
    field<&CDIModeConfig::DefaultKind>("DefaultKind", "default-kind"),
    field<&CDIModeConfig::AnnotationPrefixes>("AnnotationPrefixes", "annotation-prefixes"),
};

constexpr FieldInfo modesFields[] = {
    field<&ModesConfig::CSV>("CSV", "csv", csvFields),
    field<&ModesConfig::CDI>("CDI", "cdi", cdiFields),
};

// The log level is compared without regard to case, so "INFO" and "info" get the same answer,
// while the mode must match exactly and "Auto" is reported.
constexpr FieldInfo runtimeFields[] = {
    field<&RuntimeConfig::DebugFilePath>("DebugFilePath", "debug"),
    field<&RuntimeConfig::LogLevel>("LogLevel", "log-level", {},
                                    {.values = logger::LevelNames, .ignoreCase = true}),
    field<&RuntimeConfig::Runtimes>("Runtimes", "runtimes"),
    field<&RuntimeConfig::Mode>("Mode", "mode", {}, {.values = modes}),
    field<&RuntimeConfig::Modes>("Modes", "modes", modesFields),
};

constexpr FieldInfo ctkFields[] = {
    field<&CTKConfig::Path>("Path", "path"),
    field<&CTKConfig::CDITrackerHooks>("CDITrackerHooks", "cdi-tracker-hooks"),
};

constexpr FieldInfo devicePluginFields[] = {
    field<&DevicePluginConfig::ResourceName>("ResourceName", "resource-name"),
    field<&DevicePluginConfig::PluginDir>("PluginDir", "device-plugin-dir"),
    field<&DevicePluginConfig::Replicas>("Replicas", "replicas"),
    field<&DevicePluginConfig::Strategy>("Strategy", "strategy"),
};

// This order becomes the order of ToJson's members, so a new field goes where Config declares it.
constexpr FieldInfo configFields[] = {
    field<&Config::DisableRequire>("DisableRequire", "disable-require"),
    field<&Config::SwarmResource>("SwarmResource", "swarm-resource"),
    field<&Config::AcceptEnvvarUnprivileged>("AcceptEnvvarUnprivileged",
                                             "accept-zmr-visible-devices-envvar-when-unprivileged"),
    field<&Config::AcceptDeviceListAsVolumeMounts>("AcceptDeviceListAsVolumeMounts",
                                                   "accept-zmr-visible-devices-as-volume-mounts"),
    field<&Config::ZMRCTKConfig>("ZMRCTKConfig", "vxu-ctk", ctkFields),
    field<&Config::ZMRContainerRuntimeConfig>("ZMRContainerRuntimeConfig", "vxu-container-runtime",
                                              runtimeFields),
    field<&Config::VXUDevicePluginConfig>("VXUDevicePluginConfig", "vxu-device-plugin",
                                          devicePluginFields),
};

void collectValuesNotAllowed(std::span<const FieldInfo> fields, const void* record,
                             const std::string& prefix, std::vector<ValueNotAllowed>& found) {
  // Taken by reference because found keeps the address of field.allowed, which has to be that of
  // the static entry, not of a copy in the loop.
  for (const auto& field : fields) {
    // The empty prefix adds no dot: the top level gives "vxu-container-runtime" and the next one
    // "vxu-container-runtime.mode".
    const std::string key =
        prefix.empty() ? std::string(field.key) : prefix + "." + std::string(field.key);
    if (field.kind == FieldKind::Table) {
      // Passes on the nested record's address, since the nested accessors cast to that type and
      // not to the enclosing one.
      collectValuesNotAllowed(field.fields, field.at(const_cast<void*>(record)), key, found);
    } else if (field.kind == FieldKind::Text) {
      const auto& value = FieldOf<std::string>(field, record);
      if (!field.allowed.Allows(value))
        found.push_back({key, value, &field.allowed});
    }
  }
}

}  // namespace

std::vector<ValueNotAllowed> ValuesNotAllowed(const Config& record) {
  std::vector<ValueNotAllowed> found;
  collectValuesNotAllowed(ConfigFields(), &record, "", found);
  return found;
}

bool AllowedValues::Allows(std::string_view text) const {
  // An empty list stands for any text and needs its own answer, as any_of over nothing is false.
  if (values.empty())
    return true;
  const auto same = [&](std::string_view value) {
    return ignoreCase ? std::ranges::equal(value, text,
                                           [](unsigned char a, unsigned char b) {
                                             // tolower is undefined for negative values other than
                                             // EOF, so the characters are taken as unsigned char.
                                             return std::tolower(a) == std::tolower(b);
                                           })
                      : value == text;
  };
  return std::ranges::any_of(values, same);
}

std::string AllowedValues::Text() const {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0)
      text += i + 1 == values.size() ? " or " : ", ";
    text += Quote(values[i]);
  }
  return text;
}

std::span<const FieldInfo> ConfigFields() {
  return configFields;
}

std::string_view KindName(FieldKind kind) {
  switch (kind) {
    case FieldKind::Bool:
      return "bool";
    case FieldKind::Int:
      return "int";
    case FieldKind::Text:
      return "string";
    case FieldKind::TextList:
      return "slice";
    case FieldKind::Table:
      return "struct";
  }
  // With no default label, a compiler can warn when a new kind lacks a case; this line answers for
  // a value outside the enumeration.
  return "invalid";
}

}  // namespace vxu::config

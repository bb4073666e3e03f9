#include "internal/config/fields.h"

#include <string>
#include <type_traits>
#include <vector>

#include "internal/config/config.h"

namespace vxu::config {
namespace {

template <typename T>
struct MemberTraits;
template <typename Record, typename Member>
struct MemberTraits<Member Record::*> {
  using RecordType = Record;
  using MemberType = Member;
};

template <auto Member>
void* memberAt(void* record) {
  using Record = typename MemberTraits<decltype(Member)>::RecordType;
  return &(static_cast<Record*>(record)->*Member);
}

template <typename T>
constexpr FieldKind kindOf() {
  if constexpr (std::is_same_v<T, bool>) {
    return FieldKind::Bool;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return FieldKind::Text;
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    return FieldKind::TextList;
  } else {
    static_assert(std::is_class_v<T>);
    return FieldKind::Table;
  }
}

// The kind follows from the member's type, so a table entry cannot disagree with the record.
template <auto Member>
constexpr FieldInfo field(std::string_view name, std::string_view key,
                          std::span<const FieldInfo> fields = {}) {
  return FieldInfo{name, key, kindOf<typename MemberTraits<decltype(Member)>::MemberType>(), fields,
                   &memberAt<Member>};
}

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

constexpr FieldInfo runtimeFields[] = {
    field<&RuntimeConfig::DebugFilePath>("DebugFilePath", "debug"),
    field<&RuntimeConfig::LogLevel>("LogLevel", "log-level"),
    field<&RuntimeConfig::Runtimes>("Runtimes", "runtimes"),
    field<&RuntimeConfig::Mode>("Mode", "mode"),
    field<&RuntimeConfig::Modes>("Modes", "modes", modesFields),
};

constexpr FieldInfo ctkFields[] = {
    field<&CTKConfig::Path>("Path", "path"),
    field<&CTKConfig::CDITrackerHooks>("CDITrackerHooks", "cdi-tracker-hooks"),
};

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
};

}  // namespace

std::span<const FieldInfo> ConfigFields() {
  return configFields;
}

std::string_view KindName(FieldKind kind) {
  switch (kind) {
    case FieldKind::Bool:
      return "bool";
    case FieldKind::Text:
      return "string";
    case FieldKind::TextList:
      return "slice";
    case FieldKind::Table:
      return "struct";
  }
  return "invalid";
}

}  // namespace vxu::config

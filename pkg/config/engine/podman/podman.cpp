/*
 * Edits Podman's configuration through the INI document and stores values as TOML text. New loads
 * and parses the file, AddRuntime, RemoveRuntime and Set change the document in memory, and Save
 * writes it out. Text goes in through TomlString and comes out through `unquoted`, since the
 * document itself keeps values raw.
 */
#include "pkg/config/engine/podman/podman.h"

#include <fmt/format.h>

#include "pkg/config/engine/config.h"
#include "pkg/config/engine/config_file.h"
#include "pkg/config/engine/toml.h"

namespace vxu::engine::podman {
namespace {

// Already TOML text, so it is stored as it is; TomlString would turn the array into one string.
constexpr const char* defaultCapabilities =
    R"(["NET_RAW", "CHOWN", "DAC_OVERRIDE", "FOWNER", "FSETID", "KILL", "NET_BIND_SERVICE", )"
    R"("SETFCAP", "SETGID", "SETPCAP", "SETUID", "SYS_CHROOT"])";
constexpr const char* defaultSysctls = R"(["net.ipv4.ping_group_range=0 0"])";

// The text a TOML value holds when it is a string, otherwise the value's text as it stands.
std::string unquoted(const std::string& value) {
  // Parsing copes with more than the quotes: `"crun" # the fast one` gives crun. A value that TOML
  // cannot read comes back unchanged.
  auto parsed = ParseToml("value = " + value);
  if (!parsed)
    return value;
  const auto* text = parsed->get("value")->as_string();
  return text ? text->get() : value;
}

}  // namespace

Config::Config(File file) : file_(std::move(file)) {}

void Config::addBaseSettings() {
  auto& containers = file_.GetSection("containers");
  containers.Set("default_capabilities", defaultCapabilities);
  containers.Set("default_sysctls", defaultSysctls);
  containers.Set("log_driver", TomlString("k8s-file"));
  // `containers` must not be used from here on, as adding a section can move the others.
  auto& engine = file_.GetSection("engine");
  engine.Set("events_logger", TomlString("file"));
  engine.Set("runtime", TomlString("runc"));
  for (const char* empty : {"engine.runtimes", "engine.volume_plugins", "farms", "machine"})
    file_.GetSection(empty);
  file_.GetSection("network").Set("network_backend", TomlString("cni"));
  for (const char* empty : {"secrets", "secrets.opts"})
    file_.GetSection(empty);
}

Result<> Config::AddRuntime(const std::string&, const std::string&, bool setAsDefault,
                            const std::vector<nlohmann::json>&) {
  // Has to come before the default is set: the base settings write runc as the runtime, which the
  // next step can then replace. The lookup itself adds the section engine when it is missing,
  // ahead of containers.
  if (file_.GetSection("engine").Value("runtime").empty())
    addBaseSettings();
  if (setAsDefault)
    file_.GetSection("engine").Set("runtime", TomlString(defaultRuntimePath));
  return {};
}

std::string Config::DefaultRuntime() const {
  const auto* engine = file_.FindSection("engine");
  return engine ? unquoted(engine->Value("runtime")) : "";
}

Result<> Config::RemoveRuntime(const std::string&) {
  if (!file_.GetSection("engine").Value("runtime").empty())
    file_.DeleteSection("engine.runtimes");
  return {};
}

Result<int64_t> Config::Save(const std::string& path) const {
  return engine::Config{path}.Write(file_.String());
}

Result<> Config::Set(const std::string& key, const nlohmann::json& value) {
  // A value of another type is not treated as a failure: the caller still gets success.
  if (!value.is_string()) {
    // Kept as written: administrators' scripts may match this output line.
    if (notice_)
      notice_(fmt::format("key {} value is not string", key));
    return {};
  }
  file_.GetSection("engine").Set(key, TomlString(value.get<std::string>()));
  return {};
}

Result<std::shared_ptr<Config>> New(const Options& options) {
  auto loaded = LoadOptionalConfig<Config>(
      // Kept as written ("," here, ";" for Docker): log readers match each engine's text.
      options, "Config file does not exist, using empty config",
      [](const std::string& content) -> Result<File> {
        auto file = File::Parse(content, loadOptions);
        if (!file)
          return Fail(Errorf("unable to read config: {}", file.error()));
        return file;
      });
  if (loaded)
    (*loaded)->SetNoticeSink(options.notice);
  return loaded;
}

}  // namespace vxu::engine::podman

#include "pkg/config/engine/podman/podman.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "pkg/config/engine/config.h"
#include "pkg/config/engine/config_file.h"
#include "pkg/config/engine/toml.h"

namespace vxu::engine::podman {
namespace {

constexpr std::string_view runtimesSection = "engine.runtimes";
// Older releases of this toolkit made Podman's default runtime this path rather than a name.
constexpr const char* installedRuntimePath = "/usr/bin/vxu-container-runtime";
// Keys without a value are allowed, and quotes around values are kept.
constexpr LoadOptions loadOptions{.AllowBooleanKeys = true, .PreserveSurroundedQuote = true};

// The TOML value of a value's text; null when the text is not one.
std::optional<toml::table> parsedValue(const std::string& value) {
  auto parsed = ParseToml("value = " + value);
  if (!parsed)
    return std::nullopt;
  return std::move(*parsed);
}

// A runtime's name as a key of engine.runtimes: bare when TOML allows it, else quoted.
std::string runtimeKey(const std::string& name) {
  const bool bare = !name.empty() && std::ranges::all_of(name, [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_';
  });
  return bare ? name : TomlString(name);
}

// The text a TOML value holds when it is a string, otherwise the value's text as it stands.
std::string unquoted(const std::string& value) {
  const auto parsed = parsedValue(value);
  if (!parsed)
    return value;
  const auto* text = parsed->get("value")->as_string();
  return text ? text->get() : value;
}

}  // namespace

Config::Config(File file) : file_(std::move(file)) {}

Result<> Config::AddRuntime(const std::string& name, const std::string& path, bool setAsDefault,
                            const std::vector<nlohmann::json>&) {
  // A second table of that name would make the file one that Podman refuses.
  if (const auto* engine = file_.FindSection("engine"); engine && engine->HasKey("runtimes"))
    return Fail(Error("section engine holds runtimes as a key; write them as [engine.runtimes]"));
  if (setAsDefault)
    file_.GetSection("engine").Set("runtime", TomlString(name));
  file_.GetSection(runtimesSection).Set(runtimeKey(name), "[" + TomlString(path) + "]");
  return {};
}

std::string Config::DefaultRuntime() const {
  const auto* engine = file_.FindSection("engine");
  return engine ? unquoted(engine->Value("runtime")) : "";
}

std::vector<std::string> Config::runtimePaths(const std::string& name) const {
  const auto* runtimes = file_.FindSection(runtimesSection);
  if (!runtimes || !runtimes->HasKey(runtimeKey(name)))
    return {};
  const auto parsed = parsedValue(runtimes->Value(runtimeKey(name)));
  const auto* list = parsed ? parsed->get_as<toml::array>("value") : nullptr;
  std::vector<std::string> paths;
  if (list) {
    for (const auto& entry : *list) {
      if (const auto* text = entry.as_string())
        paths.push_back(text->get());
    }
  }
  return paths;
}

bool Config::HasRuntime(const std::string& name) const {
  const auto* runtimes = file_.FindSection(runtimesSection);
  return runtimes && runtimes->HasKey(runtimeKey(name));
}

std::string Config::RuntimePath(const std::string& name) const {
  const auto paths = runtimePaths(name);
  return paths.empty() ? "" : paths.front();
}

Result<> Config::RemoveRuntime(const std::string& name) {
  auto paths = runtimePaths(name);
  paths.insert(paths.end(), {name, installedRuntimePath});
  if (std::ranges::find(paths, DefaultRuntime()) != paths.end())
    file_.GetSection("engine").Delete("runtime");
  if (auto* runtimes = file_.FindSection(runtimesSection);
      runtimes && runtimes->HasKey(runtimeKey(name))) {
    runtimes->Delete(runtimeKey(name));
    if (runtimes->Empty())
      file_.DeleteSection(runtimesSection);
  }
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

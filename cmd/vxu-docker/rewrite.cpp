#include "cmd/vxu-docker/rewrite.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>

namespace vxu::docker {
namespace {

std::vector<std::string> splitAll(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string_view::npos;
       at = text.find(separator, start)) {
    parts.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.emplace_back(text.substr(start));
  return parts;
}

std::string joinAll(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0)
      joined += separator;
    joined += parts[i];
  }
  return joined;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// One record of comma-separated fields read the way the client reads a "--mount" value: a field
// that starts with a double quote runs to the closing quote ("" inside is one quote), and a line
// break outside quotes ends the record (the client ignores what follows it).
std::vector<std::string> readCsvRecord(std::string_view text) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  bool fieldStart = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        fields.back() += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    if (c == '"' && fieldStart) {
      quoted = true;
      fieldStart = false;
    } else if (c == ',') {
      fields.emplace_back();
      fieldStart = true;
    } else if (c == '\n') {
      break;
    } else {
      fields.back() += c;
      fieldStart = false;
    }
  }
  if (!fields.back().empty() && fields.back().back() == '\r')
    fields.back().pop_back();
  return fields;
}

std::string writeCsvField(const std::string& field) {
  const bool needsQuotes = field.find_first_of(",\"\r\n") != std::string::npos ||
                           (!field.empty() && std::isspace(static_cast<unsigned char>(field[0])));
  if (!needsQuotes)
    return field;
  std::string out = "\"";
  for (char c : field) {
    if (c == '"')
      out += '"';
    out += c;
  }
  return out + "\"";
}

std::string fieldKey(const std::string& field) {
  return lower(field.substr(0, field.find('=')));
}

std::string fieldValue(const std::string& field) {
  const size_t at = field.find('=');
  return at == std::string::npos ? "" : field.substr(at + 1);
}

// The value of the last field with one of the keys (the client lets a later field win).
std::optional<std::string> lastValue(const std::vector<std::string>& fields,
                                     std::initializer_list<std::string_view> keys) {
  std::optional<std::string> value;
  for (const auto& field : fields) {
    const std::string key = fieldKey(field);
    if (std::find(keys.begin(), keys.end(), key) != keys.end())
      value = fieldValue(field);
  }
  return value;
}

// Single-letter switches of the run command that take no value, so that "-itv V" names "-v".
constexpr std::string_view kValuelessShortSwitches = "ditPq";

struct VolumeOption {
  std::string prefix;           // what stands before the value in the same element
  std::optional<size_t> value;  // offset of the value in the element; absent: the next element
  bool isMount = false;
};

std::optional<VolumeOption> shortVolumeOption(const std::string& argument) {
  if (argument.size() < 2 || argument[0] != '-' || argument[1] == '-')
    return std::nullopt;
  size_t at = 1;
  while (at < argument.size() && kValuelessShortSwitches.find(argument[at]) != std::string::npos) {
    ++at;
  }
  if (at >= argument.size() || argument[at] != 'v')
    return std::nullopt;
  const size_t rest = at + 1;
  if (rest == argument.size())
    return VolumeOption{argument, std::nullopt};
  const size_t value = argument[rest] == '=' ? rest + 1 : rest;
  return VolumeOption{argument.substr(0, value), value};
}

std::optional<VolumeOption> longVolumeOption(const std::string& argument) {
  for (const std::string_view name : {"--volume", "--mount"}) {
    const bool isMount = name == "--mount";
    if (argument == name)
      return VolumeOption{argument, std::nullopt, isMount};
    if (argument.starts_with(name) && argument.size() > name.size() &&
        argument[name.size()] == '=') {
      return VolumeOption{argument.substr(0, name.size() + 1), name.size() + 1, isMount};
    }
  }
  return std::nullopt;
}

std::optional<VolumeOption> volumeOption(const std::string& argument) {
  if (auto option = longVolumeOption(argument))
    return option;
  return shortVolumeOption(argument);
}

}  // namespace

bool IsWritableByRealUser(const std::string& hostPath) {
  return ::access(hostPath.c_str(), W_OK) == 0;
}

std::string RewriteVolume(std::string_view volume, const WritableCheck& writable) {
  std::vector<std::string> parts = splitAll(volume, ':');
  if (parts.size() < 2 || writable(parts[0]))
    return std::string(volume);
  if (parts.size() == 3) {
    parts[2] = "ro";
    return joinAll(parts, ":");
  }
  return std::string(volume) + ":ro";
}

std::string RewriteMount(std::string_view mount, const WritableCheck& writable) {
  std::vector<std::string> fields = readCsvRecord(mount);
  if (lower(lastValue(fields, {"type"}).value_or("")) != "bind")
    return std::string(mount);
  const auto source = lastValue(fields, {"source", "src"});
  if (source && writable(*source))
    return std::string(mount);
  std::erase_if(fields, [](const std::string& field) {
    const std::string key = fieldKey(field);
    return key == "readonly" || key == "ro";
  });
  fields.emplace_back("readonly");
  std::vector<std::string> written;
  for (const auto& field : fields)
    written.push_back(writeCsvField(field));
  return joinAll(written, ",");
}

std::vector<std::string> RewriteArguments(const std::vector<std::string>& arguments,
                                          const WritableCheck& writable) {
  if (std::find(arguments.begin(), arguments.end(), "run") == arguments.end())
    return arguments;
  std::vector<std::string> rewritten;
  rewritten.reserve(arguments.size());
  for (size_t i = 0; i < arguments.size(); ++i) {
    const auto option = volumeOption(arguments[i]);
    if (!option || (!option->value && i + 1 == arguments.size())) {
      rewritten.push_back(arguments[i]);
      continue;
    }
    const auto rewrite = [&](std::string_view value) {
      return option->isMount ? RewriteMount(value, writable) : RewriteVolume(value, writable);
    };
    if (option->value) {
      rewritten.push_back(option->prefix +
                          rewrite(std::string_view(arguments[i]).substr(*option->value)));
    } else {
      rewritten.push_back(arguments[i]);
      rewritten.push_back(rewrite(arguments[++i]));
    }
  }
  return rewritten;
}

std::string KeptClientPath(std::string_view invokedName) {
  const size_t slash = invokedName.rfind('/');
  if (slash == std::string_view::npos)
    return "s" + std::string(invokedName);
  return std::string(invokedName.substr(0, slash + 1)) + "s" +
         std::string(invokedName.substr(slash + 1));
}

}  // namespace vxu::docker

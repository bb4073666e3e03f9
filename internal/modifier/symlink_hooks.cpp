#include "internal/modifier/symlink_hooks.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "internal/base/path.h"

namespace vxu::modifier {
namespace {

using oci::Specification;

// The number of arguments before the first --link of a create-symlinks hook that has only --link
// options ("<program> hook create-symlinks" for vxu-ctk, "<program> create-symlinks" for the hook
// program); nullopt for any other hook.
std::optional<size_t> linksStart(const Specification& hook) {
  if (!hook.is_object() || !hook.contains("path") || !hook["path"].is_string())
    return std::nullopt;
  const bool onlyKnownMembers = std::ranges::all_of(hook.items(), [](const auto& member) {
    return member.key() == "path" || member.key() == "args" || member.key() == "env" ||
           member.key() == "timeout";
  });
  const auto args = hook.find("args");
  if (!onlyKnownMembers || args == hook.end() || !args->is_array())
    return std::nullopt;
  const auto is = [&](size_t i, std::string_view text) {
    return i < args->size() && (*args)[i].is_string() &&
           (*args)[i].get_ref<const std::string&>() == text;
  };
  std::optional<size_t> start;
  if (is(1, "create-symlinks"))
    start = 2;
  else if (is(1, "hook") && is(2, "create-symlinks"))
    start = 3;
  if (!start || (args->size() - *start) % 2 != 0)
    return std::nullopt;
  for (size_t i = *start; i < args->size(); i += 2) {
    if (!is(i, "--link") || !(*args)[i + 1].is_string())
      return std::nullopt;
  }
  return start;
}

bool sameMember(const Specification& a, const Specification& b, const char* key) {
  const bool inA = a.contains(key);
  return inA == b.contains(key) && (!inA || a[key] == b[key]);
}

// Whether `next` can be folded into `into`: the same program, arguments before the links,
// environment and timeout.
bool mergeable(const Specification& into, const Specification& next) {
  const auto intoStart = linksStart(into);
  const auto nextStart = linksStart(next);
  if (!intoStart || intoStart != nextStart || into["path"] != next["path"])
    return false;
  const auto& a = into["args"];
  const auto& b = next["args"];
  return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(*intoStart), b.begin()) &&
         sameMember(into, next, "env") && sameMember(into, next, "timeout");
}

// The paths in the container that the links of such a hook make, as the hook program compares
// them: it makes each path once per run, so a later hook that names one of them again (to replace
// the link) must stay a run of its own.
std::set<std::string> linkPaths(const Specification& hook) {
  std::set<std::string> paths;
  const auto& args = hook["args"];
  for (size_t i = *linksStart(hook) + 1; i < args.size(); i += 2) {
    const std::string_view link = args[i].get_ref<const std::string&>();
    const size_t separator = link.find("::");
    if (separator != std::string_view::npos &&
        link.find("::", separator + 2) == std::string_view::npos) {
      paths.insert(CleanPath("/" + std::string(link.substr(separator + 2))));
    }
  }
  return paths;
}

class SymlinkHookMerger : public oci::SpecModifier {
 public:
  Result<> Modify(Specification& spec) const override {
    if (!spec.contains("hooks") || !spec["hooks"].is_object())
      return {};
    auto& hooks = spec["hooks"];
    if (!hooks.contains("createContainer") || !hooks["createContainer"].is_array())
      return {};
    auto& list = hooks["createContainer"];
    bool any = false;
    for (size_t i = 1; i < list.size() && !any; ++i)
      any = mergeable(list[i - 1], list[i]);
    if (!any)
      return {};
    Specification merged = Specification::array();
    std::set<std::string> mergedPaths;  // those of the last hook of `merged`, when it is one
    for (auto& hook : list) {
      if (!merged.empty() && mergeable(merged.back(), hook)) {
        auto paths = linkPaths(hook);
        if (std::ranges::none_of(paths,
                                 [&](const auto& path) { return mergedPaths.contains(path); })) {
          auto& args = merged.back()["args"];
          const auto start = static_cast<std::ptrdiff_t>(*linksStart(hook));
          args.insert(args.end(), hook["args"].begin() + start, hook["args"].end());
          mergedPaths.merge(paths);
          continue;
        }
      }
      mergedPaths = linksStart(hook) ? linkPaths(hook) : std::set<std::string>{};
      merged.push_back(std::move(hook));
    }
    list = std::move(merged);
    return {};
  }
};

}  // namespace

std::shared_ptr<const oci::SpecModifier> NewSymlinkHookMerger() {
  return std::make_shared<const SymlinkHookMerger>();
}

}  // namespace vxu::modifier

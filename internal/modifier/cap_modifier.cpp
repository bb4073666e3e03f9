/*
 * Edits the capability sets of a container specification in place. For each set, Modify reads the
 * present names, appends the additions, takes out the removals and writes the result back. A
 * specification without a process or capabilities object is left unchanged and counts as success.
 */
#include "internal/modifier/cap_modifier.h"

#include <algorithm>
#include <set>

namespace vxu::modifier {
namespace {

// Keeps the first occurrence of every name, in order.
std::vector<std::string> uniqueCaps(const std::vector<std::string>& caps) {
  std::set<std::string> seen;
  std::vector<std::string> unique;
  for (const auto& cap : caps) {
    // insert reports false for a name already seen, so a repeat is skipped.
    if (seen.insert(cap).second)
      unique.push_back(cap);
  }
  return unique;
}

std::vector<std::string> removeCaps(std::vector<std::string> caps,
                                    const std::vector<std::string>& toRemove) {
  std::erase_if(caps, [&](const std::string& cap) {
    return std::ranges::find(toRemove, cap) != toRemove.end();
  });
  return caps;
}

std::vector<std::string> namesOf(const nlohmann::ordered_json& list) {
  std::vector<std::string> names;
  // Anything but an array reads as an empty list, and entries that are not strings are dropped.
  if (!list.is_array())
    return names;
  for (const auto& name : list) {
    if (name.is_string())
      names.push_back(name.get<std::string>());
  }
  return names;
}

class CapModifier : public oci::SpecModifier {
 public:
  CapModifier(std::shared_ptr<const logger::Logger> logger, std::vector<std::string> toAdd,
              std::vector<std::string> toRemove)
      : logger_(std::move(logger)),
        toAddCaps_(std::move(toAdd)),
        toRemoveCaps_(std::move(toRemove)) {}

  Result<> Modify(oci::Specification& spec) const override {
    // contains comes before the index, because indexing a missing key of a mutable JSON object
    // would add it.
    if (!spec.is_object() || !spec.contains("process") || !spec["process"].is_object())
      return {};
    auto& process = spec["process"];
    if (!process.contains("capabilities") || !process["capabilities"].is_object())
      return {};
    auto& capabilities = process["capabilities"];
    // Other sets, such as inheritable and ambient, stay as they are.
    for (const char* set : {"bounding", "effective", "permitted"}) {
      std::vector<std::string> caps =
          capabilities.contains(set) ? namesOf(capabilities[set]) : std::vector<std::string>{};
      // Repeats are removed only when something is added; otherwise the list keeps them.
      if (!toAddCaps_.empty()) {
        caps.insert(caps.end(), toAddCaps_.begin(), toAddCaps_.end());
        caps = uniqueCaps(caps);
      }
      // Removal comes after adding, so a name in both lists ends up absent. A set of A, B with B,
      // C added and A removed becomes B, C.
      if (!toRemoveCaps_.empty())
        caps = removeCaps(std::move(caps), toRemoveCaps_);
      // An empty result drops the key instead of leaving an empty array. In the other case a set
      // that was missing is created by the additions.
      if (caps.empty()) {
        capabilities.erase(set);
      } else {
        capabilities[set] = caps;
      }
    }
    return {};
  }

 private:
  std::shared_ptr<const logger::Logger> logger_;
  std::vector<std::string> toAddCaps_;
  std::vector<std::string> toRemoveCaps_;
};

}  // namespace

std::shared_ptr<const oci::SpecModifier> NewCapModifier(
    std::shared_ptr<const logger::Logger> logger, std::vector<std::string> toAddCaps,
    std::vector<std::string> toRemoveCaps) {
  return std::make_shared<CapModifier>(std::move(logger), std::move(toAddCaps),
                                       std::move(toRemoveCaps));
}

}  // namespace vxu::modifier

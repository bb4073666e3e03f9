// The supplementary groups that own the compute device nodes, as the host's udev rules assign them.
#pragma once

#include <string>
#include <vector>

#include "internal/base/error.h"

namespace vxu::info {

inline constexpr std::string_view UdevRulesDir = "/lib/udev/rules.d";

// "video" followed by the groups of the "kfd" subsystem; an unreadable rule file fails the whole
// list.
Result<std::vector<std::string>> GetAdditionalGroups();

// The groups that the rule files "*.rules" of `rulesDir` (in lexical order) give `subsystem`, one
// per file that assigns one, repeats kept.
Result<std::vector<std::string>> GetSubsystemGroups(
    const std::string& subsystem, const std::string& rulesDir = std::string(UdevRulesDir));

// The group assigned on the first line of the rule file that begins with the test
// SUBSYSTEM=="<subsystem>" and carries GROUP="<word>"; empty when no line does.
Result<std::string> ParseRuleFile(const std::string& path, const std::string& subsystem);

}  // namespace vxu::info

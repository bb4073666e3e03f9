/*
 * Adds notes each name the group asks about, kept or not, and Runs tests a line against those
 * names, so the group is built first.
 */
#include "internal/cli/reach.h"

#include <algorithm>

namespace vxu::cli {

bool Reach::Adds(std::string_view name) {
  asked_.emplace_back(name);
  return !only_ || *only_ == name;
}

bool Reach::Runs(std::span<const std::string> words) const {
  if (!only_ || asked_.empty())
    return true;
  const auto asked = [this](const std::string& word) {
    return std::ranges::find(asked_, word) != asked_.end();
  };
  // The emptiness test comes first because front() and begin() + 1 need at least one word.
  return !words.empty() && words.front() == *only_ && asked(words.front()) &&
         std::none_of(words.begin() + 1, words.end(), asked);
}

}  // namespace vxu::cli

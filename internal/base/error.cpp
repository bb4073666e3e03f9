/*
 * Builds immutable error nodes behind shared pointers and searches the tree they form, depth
 * first. Copies share a node, which is the identity that Is compares, not the text.
 */
#include "internal/base/error.h"

namespace vxu {

Error::Error(std::string text)
    : impl_(std::make_shared<const Impl>(Impl{std::move(text), {}, {}})) {}

Error Error::Wrap(std::string text, std::vector<Error> causes) {
  return Error(std::make_shared<const Impl>(Impl{std::move(text), std::move(causes), {}}));
}

std::optional<Error> Error::Join(std::vector<Error> members) {
  if (members.empty())
    return std::nullopt;
  std::string text;
  for (const auto& member : members) {
    if (!text.empty())
      text += '\n';
    text += member.Text();
  }
  // The members are moved only here, after the loop has read their texts.
  return Error(std::make_shared<const Impl>(Impl{std::move(text), {}, std::move(members)}));
}

bool Is(const Error& err, const Error& target) {
  if (err.SameAs(target))
    return true;
  for (const auto& cause : err.Causes()) {
    if (Is(cause, target))
      return true;
  }
  for (const auto& member : err.Members()) {
    if (Is(member, target))
      return true;
  }
  return false;
}

}  // namespace vxu

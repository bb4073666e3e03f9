// Errors as values: a text, optional wrapped causes (what a "%w" keeps inspectable) and optional
// joined members (several failures reported together, printed one per line).
#pragma once

#include <fmt/format.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vxu {

class Error {
 public:
  // A plain error with the given text and no cause.
  explicit Error(std::string text);

  const std::string& Text() const { return impl_->text; }
  const std::vector<Error>& Causes() const { return impl_->causes; }
  const std::vector<Error>& Members() const { return impl_->members; }

  // An error whose text is `text` and whose causes are `causes` (the "%w" arguments).
  static Error Wrap(std::string text, std::vector<Error> causes);
  // The joint error of the given members; nullopt when the list is empty.
  static std::optional<Error> Join(std::vector<Error> members);

  // Two errors are the same error when one was copied from the other.
  bool SameAs(const Error& other) const { return impl_ == other.impl_; }

 private:
  struct Impl {
    std::string text;
    std::vector<Error> causes;
    std::vector<Error> members;
  };
  explicit Error(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

// True when `err` is `target` or wraps or joins it, at any depth.
bool Is(const Error& err, const Error& target);

template <typename T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(Error err) {
  return std::unexpected<Error>(std::move(err));
}

// Go's fmt.Errorf with "%v" arguments: only the text survives.
template <typename... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  return Error(fmt::format(format, std::forward<Args>(args)...));
}

namespace detail {
template <typename T>
void collectCause(std::vector<Error>& causes, const T& arg) {
  if constexpr (std::is_same_v<std::decay_t<T>, Error>)
    causes.push_back(arg);
}
}  // namespace detail

// Go's fmt.Errorf with "%w" arguments: the text as formatted, and every Error argument kept as a
// cause that `Is` finds.
template <typename... Args>
Error Wrapf(fmt::format_string<Args...> format, Args&&... args) {
  std::vector<Error> causes;
  (detail::collectCause(causes, args), ...);
  return Error::Wrap(fmt::format(format, std::forward<Args>(args)...), std::move(causes));
}

}  // namespace vxu

template <>
struct fmt::formatter<vxu::Error> : fmt::formatter<std::string_view> {
  auto format(const vxu::Error& err, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(err.Text(), ctx);
  }
};
